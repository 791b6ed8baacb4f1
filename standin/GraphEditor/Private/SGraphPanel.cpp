// The graph panel, the graph editor and the stand-in's list of open graph editors.
#include "GraphEditor.h"
#include "SGraphPanel.h"
#include "StandIn/GraphEditorTabs.h"

#include <mutex>

namespace
{
	std::mutex& OpenEditorsMutex()
	{
		static std::mutex Mutex;
		return Mutex;
	}

	TArray<TWeakPtr<SGraphEditor>>& OpenEditors()
	{
		static TArray<TWeakPtr<SGraphEditor>> Editors;
		return Editors;
	}
}

SGraphPanel::SGraphPanel(UEdGraph* InGraph)
	: GraphObj(InGraph)
{
}

void SGraphPanel::Update()
{
	NodeWidgets.RemoveAll([this](const TSharedRef<SGraphNode>& Widget) { return !GraphObj || !GraphObj->Nodes.Contains(Widget->GetNodeObj()); });
	if (!GraphObj)
	{
		return;
	}
	for (UEdGraphNode* Node : GraphObj->Nodes)
	{
		if (!Node)
		{
			continue;
		}
		TSharedRef<SGraphNode>* Existing = NodeWidgets.FindByPredicate([Node](const TSharedRef<SGraphNode>& Widget) { return Widget->GetNodeObj() == Node; });
		if (Existing)
		{
			(*Existing)->UpdateGraphNode();
		}
		else
		{
			TSharedRef<SGraphNode> Widget = MakeShared<SGraphNode>(Node, this);
			Widget->UpdateGraphNode();
			NodeWidgets.Add(Widget);
		}
	}
}

TSharedPtr<SGraphNode> SGraphPanel::GetNodeWidgetFromGuid(FGuid Guid) const
{
	for (const TSharedRef<SGraphNode>& Widget : NodeWidgets)
	{
		if (Widget->GetNodeObj()->NodeGuid == Guid)
		{
			return Widget;
		}
	}
	return nullptr;
}

void SGraphPanel::RestoreViewSettings(const FVector2f& InViewOffset, float InZoomAmount, const FGuid& InBookmarkGuid)
{
	ViewOffset = InViewOffset;
	ZoomAmount = InZoomAmount;
}

SGraphEditor::SGraphEditor(UEdGraph* InGraph)
	: EdGraphObj(InGraph)
	, GraphPanel(MakeShared<SGraphPanel>(InGraph))
{
	ChildSlotWidget = GraphPanel;
}

SGraphEditor::~SGraphEditor()
{
	std::lock_guard<std::mutex> Lock(OpenEditorsMutex());
	OpenEditors().RemoveAll([](const TWeakPtr<SGraphEditor>& Editor) { return !Editor.IsValid(); });
}

TSharedPtr<SGraphEditor> SGraphEditor::FindGraphEditorForGraph(const UEdGraph* Graph)
{
	std::lock_guard<std::mutex> Lock(OpenEditorsMutex());
	for (const TWeakPtr<SGraphEditor>& Weak : OpenEditors())
	{
		TSharedPtr<SGraphEditor> Editor = Weak.Pin();
		if (Editor.IsValid() && Editor->GetCurrentGraph() == Graph)
		{
			return Editor;
		}
	}
	return nullptr;
}

void SGraphEditor::GetViewLocation(FVector2f& OutLocation, float& OutZoomAmount)
{
	if (GraphPanel.IsValid())
	{
		OutLocation = GraphPanel->GetViewOffset();
		OutZoomAmount = GraphPanel->GetZoomAmount();
	}
}

void SGraphEditor::SetViewLocation(const FVector2f& Location, float ZoomAmount, const FGuid& BookmarkId)
{
	ZoomHistory.Add(ZoomAmount);
	if (GraphPanel.IsValid())
	{
		GraphPanel->RestoreViewSettings(Location, ZoomAmount, BookmarkId);
	}
}

void SGraphEditor::DropPanelForStandIn()
{
	GraphPanel.Reset();
	ChildSlotWidget.Reset();
}

namespace StandIn
{
	TSharedRef<SGraphEditor> OpenGraphEditor(UEdGraph* Graph, bool bWithPanel)
	{
		TSharedRef<SGraphEditor> Editor = MakeShared<SGraphEditor>(Graph);
		if (!bWithPanel)
		{
			Editor->DropPanelForStandIn();
		}
		std::lock_guard<std::mutex> Lock(OpenEditorsMutex());
		OpenEditors().Add(Editor);
		return Editor;
	}
}
