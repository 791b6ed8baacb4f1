// Stand-in for the engine's SGraphPanel.h: the panel of a graph editor that holds one widget per node.
#pragma once

#include "CoreMinimal.h"
#include "EdGraph/EdGraph.h"
#include "Misc/Guid.h"
#include "SGraphNode.h"
#include "Widgets/SCompoundWidget.h"

class SGraphPanel : public SCompoundWidget
{
public:
	explicit SGraphPanel(UEdGraph* InGraph);

	UEdGraph* GetGraphObj() const { return GraphObj; }

	// Brings the node widgets in line with the graph: a widget for each node that has none, none for nodes
	// that left the graph, and every kept widget rebuilt from its node's pins.
	void Update();

	// The widget of the node with that GUID; null before Update made one.
	TSharedPtr<SGraphNode> GetNodeWidgetFromGuid(FGuid Guid) const;

	float GetZoomAmount() const { return ZoomAmount; }
	FVector2f GetViewOffset() const { return ViewOffset; }
	void RestoreViewSettings(const FVector2f& InViewOffset, float InZoomAmount, const FGuid& InBookmarkGuid = FGuid());

private:
	UEdGraph* GraphObj;
	TArray<TSharedRef<SGraphNode>> NodeWidgets;
	FVector2f ViewOffset = FVector2f(0.0f, 0.0f);
	float ZoomAmount = 1.0f;
};
