// Stand-in for the engine's SGraphPin.h: the widget of one pin on a graph node.
#pragma once

#include "CoreMinimal.h"
#include "EdGraph/EdGraphPin.h"
#include "Widgets/SCompoundWidget.h"

class SGraphPin : public SCompoundWidget
{
public:
	// Stand-in: a pin widget is 24 units high and 24 + 8 per character of the pin's name wide.
	static constexpr double StandInHeight = 24.0;

	explicit SGraphPin(UEdGraphPin* InPin);

	UEdGraphPin* GetPinObj() const { return GraphPinObj; }
	EEdGraphPinDirection GetDirection() const { return GraphPinObj->Direction; }

protected:
	FVector2D ComputeDesiredSize(float LayoutScaleMultiplier) const override;

private:
	UEdGraphPin* GraphPinObj;
};
