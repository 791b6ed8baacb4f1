/*
 * Reads real node sizes and pin positions from the Slate widgets of a graph that is open in an
 * editor tab. ParseMode reads the caller's wish, and HasEditorUI and IsGraphOpen tell whether
 * measuring is possible. Measure brings the view to zoom 1, lays out each node widget it finds,
 * searches it for pin widgets, and restores the view. Pin points are offsets from the node's
 * top-left corner.
 */
#include "TessaronGraphMeasure.h"

#include "CoreGlobals.h"
#include "EdGraph/EdGraph.h"
#include "Framework/Application/SlateApplication.h"
#include "GraphEditor.h"
#include "Layout/ArrangedChildren.h"
#include "SGraphNode.h"
#include "SGraphPanel.h"
#include "SGraphPin.h"

namespace Tessaron::GraphMeasure
{
	const TCHAR* const MeasuredName = TEXT("measured");
	const TCHAR* const EstimatedName = TEXT("estimated");

	namespace
	{
		struct FPinToFind
		{
			// Compared by address during the search, so it must not outlive the node widget that
			// owns the pin widget.
			const SWidget* Widget;
			const UEdGraphPin* Pin;
		};

		// Left edge for an input, right edge for an output; middle in height.
		FVector2f PinAnchor(const FGeometry& Geometry, const UEdGraphPin& Pin)
		{
			// A pin widget at (10, 40) sized 100 by 20 gives (110, 50) as an output and (10, 50)
			// as an input.
			const FVector2D TopLeft = Geometry.LocalToAbsolute(FVector2D(0.0, 0.0));
			const FVector2D BottomRight = Geometry.LocalToAbsolute(Geometry.GetLocalSize());
			const double X = Pin.Direction == EGPD_Output ? BottomRight.X : TopLeft.X;
			const double Y = TopLeft.Y + (BottomRight.Y - TopLeft.Y) * 0.5;
			return FVector2f(float(X), float(Y));
		}

		// Depth first over the visible children; true once every pin has its point.
		bool FindPinAnchors(const SWidget& Widget, const FGeometry& Geometry, const TArray<FPinToFind>& Pins, FMeasuredNode& Out)
		{
			FArrangedChildren Children(EVisibility::Visible);
			Widget.ArrangeChildren(Geometry, Children);
			for (int32 Index = 0; Index < Children.Num(); ++Index)
			{
				const FArrangedWidget& Child = Children[Index];
				const FPinToFind* Found = Pins.FindByPredicate([&Child](const FPinToFind& Entry) { return Entry.Widget == Child.GetWidgetPtr(); });
				// A matched pin widget is not searched any deeper; other widgets are.
				if (Found)
				{
					Out.PinOffsets.Add(Found->Pin, PinAnchor(Child.Geometry, *Found->Pin));
				}
				else if (FindPinAnchors(*Child.Widget, Child.Geometry, Pins, Out))
				{
					return true;
				}
				// Ends the walk as soon as the last pin is found. Pins in widgets that are not
				// visible are never reached and simply have no entry in PinOffsets.
				if (Out.PinOffsets.Num() == Pins.Num())
				{
					return true;
				}
			}
			return false;
		}

		FMeasuredNode MeasureNode(SGraphNode& NodeWidget, const UEdGraphNode& Node)
		{
			FMeasuredNode Measured;
			// The prepass computes desired sizes from the children up; without it the size read
			// next, and the arrangement built on it, could be stale.
			NodeWidget.SlatePrepass(1.0f);
			const FVector2D DesiredSize = NodeWidget.GetDesiredSize();
			Measured.Size = FVector2f(DesiredSize);

			TArray<FPinToFind> Pins;
			for (UEdGraphPin* Pin : Node.Pins)
			{
				if (!Pin || Pin->bHidden)
				{
					continue;
				}
				if (TSharedPtr<SGraphPin> PinWidget = NodeWidget.FindWidgetForPin(Pin))
				{
					Pins.Add({ PinWidget.Get(), Pin });
				}
			}
			if (Pins.Num() > 0)
			{
				// With the root at the origin and scale 1, "absolute" coordinates in the walk are
				// the offsets from the node's corner.
				const FGeometry Root = FGeometry::MakeRoot(DesiredSize, FSlateLayoutTransform(1.0f, FVector2D(0.0, 0.0)));
				FindPinAnchors(NodeWidget, Root, Pins, Measured);
			}
			return Measured;
		}
	}

	// A missing field means Auto. Booleans and the strings "auto", "true" and "false" in any case
	// are accepted; a number or other text fails, with OutMode left at Auto.
	bool ParseMode(const TSharedPtr<FJsonObject>& Params, EMode& OutMode, FString& OutError)
	{
		OutMode = EMode::Auto;
		const TSharedPtr<FJsonValue> Value = Params.IsValid() ? Params->TryGetField(TEXT("measure")) : nullptr;
		if (!Value.IsValid())
		{
			return true;
		}
		if (Value->Type == EJson::Boolean)
		{
			OutMode = Value->AsBool() ? EMode::Force : EMode::Off;
			return true;
		}
		if (Value->Type == EJson::String)
		{
			const FString Text = Value->AsString();
			if (Text.Equals(TEXT("auto"), ESearchCase::IgnoreCase))
			{
				return true;
			}
			if (Text.Equals(TEXT("true"), ESearchCase::IgnoreCase))
			{
				OutMode = EMode::Force;
				return true;
			}
			if (Text.Equals(TEXT("false"), ESearchCase::IgnoreCase))
			{
				OutMode = EMode::Off;
				return true;
			}
		}
		OutError = TEXT("'measure' must be \"auto\" (default), true or false");
		return false;
	}

	bool HasEditorUI()
	{
		return FSlateApplication::IsInitialized() && !IsRunningCommandlet();
	}

	bool IsGraphOpen(const UEdGraph* Graph)
	{
		return Graph && HasEditorUI() && SGraphEditor::FindGraphEditorForGraph(Graph).IsValid();
	}

	bool Measure(const UEdGraph* Graph, TMap<const UEdGraphNode*, FMeasuredNode>& OutNodes, FString& OutError)
	{
		if (!Graph)
		{
			OutError = TEXT("no graph");
			return false;
		}
		if (!HasEditorUI())
		{
			OutError = TEXT("no editor UI (commandlet or Slate not initialized)");
			return false;
		}
		const TSharedPtr<SGraphEditor> Editor = SGraphEditor::FindGraphEditorForGraph(Graph);
		SGraphPanel* Panel = Editor.IsValid() ? Editor->GetGraphPanel() : nullptr;
		if (!Panel)
		{
			OutError = TEXT("the graph is not open in an editor tab");
			return false;
		}

		// Below zoom 1 the panel draws simplified nodes; measure at 1 and put the user's view back after.
		FVector2f SavedLocation(0.0f, 0.0f);
		float SavedZoom = 1.0f;
		// Must come before the zoom change, and no return may be added between here and the
		// restore, or the user would be left with a moved view.
		Editor->GetViewLocation(SavedLocation, SavedZoom);
		Editor->SetViewLocation(SavedLocation, 1.0f, FGuid());
		// Brings the node widgets in line with the graph now, before they are looked up by guid.
		Panel->Update();

		for (const UEdGraphNode* Node : Graph->Nodes)
		{
			if (!Node)
			{
				continue;
			}
			const TSharedPtr<SGraphNode> NodeWidget = Panel->GetNodeWidgetFromGuid(Node->NodeGuid);
			// A node without a widget is left out while the call still succeeds, so callers must
			// check for each entry. OutNodes is not cleared first: earlier entries for other nodes
			// remain.
			if (NodeWidget.IsValid())
			{
				OutNodes.Add(Node, MeasureNode(*NodeWidget, *Node));
			}
		}

		Editor->SetViewLocation(SavedLocation, SavedZoom, FGuid());
		return true;
	}
}
