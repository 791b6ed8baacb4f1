// Graph node and pin widgets with the stand-in's fixed layout.
#include "SGraphNode.h"

#include "SGraphPanel.h"
#include "StandInNodeLayout.h"

using namespace StandIn::GraphEditor;

namespace
{
	// Below this zoom the panel draws nodes without their pins.
	constexpr float LowDetailZoom = 0.5f;
}

SGraphPin::SGraphPin(UEdGraphPin* InPin)
	: GraphPinObj(InPin)
{
	check(InPin);
}

FVector2D SGraphPin::ComputeDesiredSize(float LayoutScaleMultiplier) const
{
	return FVector2D(24.0 + 8.0 * GraphPinObj->PinName.ToString().Len(), StandInHeight);
}

SGraphNode::SGraphNode(UEdGraphNode* InNode, SGraphPanel* InOwnerPanel)
	: GraphNode(InNode)
	, OwnerPanel(InOwnerPanel)
{
	check(InNode);
}

TSharedPtr<SGraphPin> SGraphNode::FindWidgetForPin(UEdGraphPin* ThePin) const
{
	for (const TSharedRef<SGraphPin>& PinWidget : PinWidgets)
	{
		if (PinWidget->GetPinObj() == ThePin)
		{
			return PinWidget;
		}
	}
	return nullptr;
}

void SGraphNode::UpdateGraphNode()
{
	PinWidgets.Reset();
	TArray<TSharedRef<SWidget>> Inputs;
	TArray<TSharedRef<SWidget>> Outputs;
	for (UEdGraphPin* Pin : GraphNode->Pins)
	{
		if (!Pin || Pin->bHidden)
		{
			continue;
		}
		TSharedRef<SGraphPin> PinWidget = MakeShared<SGraphPin>(Pin);
		SGraphPanel* Panel = OwnerPanel;
		PinWidget->SetVisibility(TAttribute<EVisibility>::CreateLambda([Pin, Panel]()
		{
			const bool bLowDetail = Panel && Panel->GetZoomAmount() < LowDetailZoom;
			return (Pin->bAdvancedView || bLowDetail) ? EVisibility::Collapsed : EVisibility::Visible;
		}));
		PinWidgets.Add(PinWidget);
		(Pin->Direction == EGPD_Output ? Outputs : Inputs).Add(PinWidget);
	}

	const double TitleWidth = 16.0 + 8.0 * GraphNode->GetName().Len();
	TSharedRef<SWidget> Title = MakeShared<SFixedSize>(FVector2D(TitleWidth, StandInTitleHeight));
	TSharedRef<SWidget> Columns = MakeShared<SColumns>(MakeShared<SStack>(HAlign_Left, MoveTemp(Inputs)), MakeShared<SStack>(HAlign_Right, MoveTemp(Outputs)), StandInColumnGap);
	ChildSlotWidget = MakeShared<SStack>(HAlign_Fill, TArray<TSharedRef<SWidget>>{ Title, Columns });
}
