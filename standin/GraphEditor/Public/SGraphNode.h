// Stand-in for the engine's SGraphNode.h: the widget that draws one graph node with its pin widgets.
//
// Stand-in layout (the engine's is styled; this one is fixed so tests can predict it): a title row 32 units
// high and 16 + 8 per character of the node's name wide; below it the input pins in a left column and the
// output pins in a right column pushed against the node's right edge, one 24-unit row per pin, the columns
// at least 32 units apart. Hidden pins get no widget. Advanced pins are collapsed; so is every pin while the
// panel shows the graph below zoom 0.5 (the low-detail view draws titles only).
#pragma once

#include "CoreMinimal.h"
#include "EdGraph/EdGraphNode.h"
#include "SGraphPin.h"
#include "Widgets/SCompoundWidget.h"

class SGraphPanel;

class SGraphNode : public SCompoundWidget
{
public:
	static constexpr double StandInTitleHeight = 32.0;
	static constexpr double StandInColumnGap = 32.0;

	SGraphNode(UEdGraphNode* InNode, SGraphPanel* InOwnerPanel);

	UEdGraphNode* GetNodeObj() const { return GraphNode; }

	// The widget of the pin, or null when the node shows none for it.
	TSharedPtr<SGraphPin> FindWidgetForPin(UEdGraphPin* ThePin) const;

	// Rebuilds the widgets from the node's pins.
	void UpdateGraphNode();

private:
	UEdGraphNode* GraphNode;
	SGraphPanel* OwnerPanel;
	TArray<TSharedRef<SGraphPin>> PinWidgets;
};
