// Stand-in for the engine's GraphEditor.h: SGraphEditor, the widget of a graph open in an editor tab.
#pragma once

#include "CoreMinimal.h"
#include "EdGraph/EdGraph.h"
#include "Misc/Guid.h"
#include "Widgets/SCompoundWidget.h"

class SGraphPanel;

class SGraphEditor : public SCompoundWidget
{
public:
	explicit SGraphEditor(UEdGraph* InGraph);
	~SGraphEditor() override;

	// The editor that shows the graph, or null when no open editor does.
	static TSharedPtr<SGraphEditor> FindGraphEditorForGraph(const UEdGraph* Graph);

	UEdGraph* GetCurrentGraph() const { return EdGraphObj; }
	// Null only when the editor was built without a panel (StandIn::OpenGraphEditor can do that).
	SGraphPanel* GetGraphPanel() const { return GraphPanel.Get(); }

	virtual void GetViewLocation(FVector2f& OutLocation, float& OutZoomAmount);
	virtual void SetViewLocation(const FVector2f& Location, float ZoomAmount, const FGuid& BookmarkId = FGuid());

	// Stand-in only: the zoom of every SetViewLocation, oldest first.
	const TArray<float>& GetZoomHistoryForStandIn() const { return ZoomHistory; }

	// Stand-in only: used by StandIn::OpenGraphEditor.
	void DropPanelForStandIn();

private:
	UEdGraph* EdGraphObj;
	TSharedPtr<SGraphPanel> GraphPanel;
	TArray<float> ZoomHistory;
};
