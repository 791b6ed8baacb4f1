// The "measure" parameter and measuring nodes in an open graph editor.
//
// Expected sizes follow the stand-in graph editor's fixed layout (SGraphNode.h): title row 32 high and
// 16 + 8 per name character wide; pins 24 high and 24 + 8 per name character wide, inputs on the left,
// outputs against the right edge, columns at least 32 apart.
#include <gtest/gtest.h>

#include "EdGraph/EdGraph.h"
#include "Framework/Application/SlateApplication.h"
#include "GraphEditor.h"
#include "StandIn/Globals.h"
#include "StandIn/GraphEditorTabs.h"
#include "TessaronGraphMeasure.h"
#include "TessaronTestUtils.h"
#include "UObject/UObjectGlobals.h"

using namespace TessaronTest;
using namespace Tessaron::GraphMeasure;

TEST(GraphMeasure, ParseMode)
{
	struct FCase
	{
		const char* Params; // nullptr: a null parameter object
		bool bOk;
		EMode Expected;
	};
	// Text values are compared without regard to case, so "AUTO" and "True" pass. Numbers are not
	// read as booleans: 1 and 0 are both refused. A key that is present with null is refused too,
	// while a missing key or a null parameter object gives Auto.
	const FCase Cases[] = {
		{ nullptr, true, EMode::Auto },
		{ R"({})", true, EMode::Auto },
		{ R"({"measure":true})", true, EMode::Force },
		{ R"({"measure":false})", true, EMode::Off },
		{ R"({"measure":"auto"})", true, EMode::Auto },
		{ R"({"measure":"AUTO"})", true, EMode::Auto },
		{ R"({"measure":"True"})", true, EMode::Force },
		{ R"({"measure":"false"})", true, EMode::Off },
		{ R"({"measure":"maybe"})", false, EMode::Auto },
		{ R"({"measure":""})", false, EMode::Auto },
		{ R"({"measure":1})", false, EMode::Auto },
		{ R"({"measure":0})", false, EMode::Auto },
		{ R"({"measure":null})", false, EMode::Auto },
		{ R"({"measure":["auto"]})", false, EMode::Auto },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Params ? Case.Params : "null params");
		// Starts as Off so that a parser which leaves Mode unset shows up wherever Auto is
		// expected. The refused rows expect Auto as well, so ParseMode has to write the default
		// even when it returns false.
		EMode Mode = EMode::Off;
		FString Error;
		EXPECT_EQ(ParseMode(Case.Params ? Json(Case.Params) : nullptr, Mode, Error), Case.bOk);
		EXPECT_EQ(Mode, Case.Expected);
		EXPECT_EQ(Utf8(Error), Case.bOk ? "" : "'measure' must be \"auto\" (default), true or false");
	}
}

namespace
{
	// Making the graph the node's outer does not list the node; Graph->AddNode puts it into
	// Graph->Nodes. The name also sets the title width in the fixed layout: "Add" gives 16 + 3 * 8
	// = 40.
	UEdGraphNode* AddNode(UEdGraph* Graph, const TCHAR* Name)
	{
		UEdGraphNode* Node = NewObject<UEdGraphNode>(Graph, FName(Name));
		Graph->AddNode(Node);
		return Node;
	}

	// Pins take rows on their side in the order they are created, and the name sets the width: "A"
	// gives 24 + 8 = 32, "Result" gives 24 + 6 * 8 = 72.
	UEdGraphPin* AddPin(UEdGraphNode* Node, EEdGraphPinDirection Direction, const TCHAR* Name)
	{
		return Node->CreatePin(Direction, NAME_None, FName(Name));
	}

	class GraphMeasureEditor : public testing::Test
	{
	protected:
		// The hidden input is created between A and B. If it took a row, B would be measured 24
		// lower and the node would be 104 high instead of 80.
		void SetUp() override
		{
			Graph = NewObject<UEdGraph>();
			Add = AddNode(Graph, TEXT("Add"));
			A = AddPin(Add, EGPD_Input, TEXT("A"));
			Hidden = AddPin(Add, EGPD_Input, TEXT("Hidden"));
			Hidden->bHidden = true;
			Sum = AddPin(Add, EGPD_Output, TEXT("Result"));
			B = AddPin(Add, EGPD_Input, TEXT("B"));
			Lonely = AddNode(Graph, TEXT("Lonely"));
			// This pin is advanced, not hidden: its widget is expected to be collapsed, so it adds
			// neither a row nor an offset.
			AddPin(Lonely, EGPD_Input, TEXT("Advanced"))->bAdvancedView = true;
		}

		// Both flags are global to the test program, so they are put back even when a test stops
		// early; otherwise later tests would find no editor UI.
		void TearDown() override
		{
			StandIn::SetRunningCommandlet(false);
			StandIn::SetSlateApplicationInitialized(true);
		}

		UEdGraph* Graph = nullptr;
		UEdGraphNode* Add = nullptr;
		UEdGraphNode* Lonely = nullptr;
		UEdGraphPin* A = nullptr;
		UEdGraphPin* B = nullptr;
		UEdGraphPin* Hidden = nullptr;
		UEdGraphPin* Sum = nullptr;
	};
}

TEST_F(GraphMeasureEditor, MeasuresSizesAndPinAnchorsAtZoomOne)
{
	// The reference has to stay in scope for the whole test: once it is released, the graph no
	// longer counts as open.
	TSharedRef<SGraphEditor> Editor = StandIn::OpenGraphEditor(Graph);
	// At this zoom the stand-in panel draws nodes without pins, as the engine's low-detail view does.
	Editor->SetViewLocation(FVector2f(100.0f, 50.0f), 0.25f);
	EXPECT_TRUE(IsGraphOpen(Graph));

	TMap<const UEdGraphNode*, FMeasuredNode> Nodes;
	FString Error;
	// A failure has to stop the test here, because FindChecked below halts the program when an
	// entry is missing.
	ASSERT_TRUE(Measure(Graph, Nodes, Error)) << Utf8(Error);
	EXPECT_TRUE(Error.IsEmpty());
	ASSERT_EQ(Nodes.Num(), 2);

	const FMeasuredNode& AddMeasured = Nodes.FindChecked(Add);
	// Width: inputs 32 + gap 32 + output "Result" 72; height: title 32 + two input rows.
	EXPECT_EQ(AddMeasured.Size, FVector2f(136.0f, 80.0f));
	ASSERT_EQ(AddMeasured.PinOffsets.Num(), 3) << "the hidden pin has no entry";
	// The offset is relative to the node's top left corner: title 32 plus half of the 24 high row
	// is 44. B is one row lower, at 68.
	EXPECT_EQ(AddMeasured.PinOffsets.FindChecked(A), FVector2f(0.0f, 44.0f)) << "an input's left edge, middle of its row";
	EXPECT_EQ(AddMeasured.PinOffsets.FindChecked(B), FVector2f(0.0f, 68.0f));
	// Outputs count their rows from the top again, so the first output is level with A although it
	// was created after two inputs.
	EXPECT_EQ(AddMeasured.PinOffsets.FindChecked(Sum), FVector2f(136.0f, 44.0f)) << "an output's right edge";
	EXPECT_FALSE(AddMeasured.PinOffsets.Contains(Hidden));

	const FMeasuredNode& LonelyMeasured = Nodes.FindChecked(Lonely);
	// Title only: 16 + 6 * 8 = 64 wide and 32 high, with no pin row below it.
	EXPECT_EQ(LonelyMeasured.Size, FVector2f(64.0f, 32.0f));
	EXPECT_EQ(LonelyMeasured.PinOffsets.Num(), 0) << "a collapsed pin widget has no anchor";

	FVector2f Location(0.0f, 0.0f);
	float Zoom = 0.0f;
	Editor->GetViewLocation(Location, Zoom);
	EXPECT_EQ(Location, FVector2f(100.0f, 50.0f));
	EXPECT_EQ(Zoom, 0.25f);
	// The first entry is the test's own call. Measure then goes to zoom 1, where pins are drawn,
	// and returns to the caller's zoom, so the user's view ends where it was.
	EXPECT_EQ(Editor->GetZoomHistoryForStandIn(), (TArray<float>{ 0.25f, 1.0f, 0.25f }));
}

TEST_F(GraphMeasureEditor, AddsToTheCallersMapAndPicksUpNewNodes)
{
	TSharedRef<SGraphEditor> Editor = StandIn::OpenGraphEditor(Graph);
	UEdGraphNode* Elsewhere = NewObject<UEdGraphNode>();
	TMap<const UEdGraphNode*, FMeasuredNode> Nodes;
	Nodes.Add(Elsewhere, FMeasuredNode{ FVector2f(1.0f, 2.0f), {} });
	// A stale entry for a node of this graph; the wrong size shows whether Measure overwrites it
	// or skips nodes that are already in the map.
	Nodes.Add(Add, FMeasuredNode{ FVector2f(9.0f, 9.0f), {} });

	// A node added after the editor opened, and an empty slot in the node list.
	UEdGraphNode* Late = AddNode(Graph, TEXT("Late"));
	AddPin(Late, EGPD_Output, TEXT("Out"));
	Graph->Nodes.Add(nullptr);

	FString Error;
	ASSERT_TRUE(Measure(Graph, Nodes, Error)) << Utf8(Error);
	// Elsewhere, Add, Lonely and Late. The empty slot must neither crash the walk nor add an entry
	// with a null key.
	EXPECT_EQ(Nodes.Num(), 4);
	EXPECT_EQ(Nodes.FindChecked(Elsewhere).Size, FVector2f(1.0f, 2.0f)) << "other entries stay";
	EXPECT_EQ(Nodes.FindChecked(Add).Size, FVector2f(136.0f, 80.0f)) << "the node's entry is replaced";
	// Title "Late" is 48 wide; the columns 0 + 32 + 48 ("Out") are 80.
	EXPECT_EQ(Nodes.FindChecked(Late).Size, FVector2f(80.0f, 56.0f));
	EXPECT_EQ(Nodes.FindChecked(Late).PinOffsets.FindChecked(Late->Pins[0]), FVector2f(80.0f, 44.0f));
}

TEST_F(GraphMeasureEditor, RefusesGraphsThatAreNotOpen)
{
	// Another graph is open, so the lookup has to match the graph itself and may not settle for
	// whichever editor it finds first.
	UEdGraph* Other = NewObject<UEdGraph>();
	TSharedRef<SGraphEditor> OtherEditor = StandIn::OpenGraphEditor(Other);

	TMap<const UEdGraphNode*, FMeasuredNode> Nodes;
	FString Error;
	EXPECT_FALSE(IsGraphOpen(Graph));
	EXPECT_FALSE(Measure(Graph, Nodes, Error));
	EXPECT_EQ(Utf8(Error), "the graph is not open in an editor tab");
	EXPECT_EQ(Nodes.Num(), 0);
	EXPECT_EQ(OtherEditor->GetZoomHistoryForStandIn().Num(), 0) << "no view was touched";

	// An editor without a graph panel cannot be measured either.
	TSharedRef<SGraphEditor> Bare = StandIn::OpenGraphEditor(Graph, false);
	EXPECT_FALSE(Measure(Graph, Nodes, Error));
	EXPECT_EQ(Utf8(Error), "the graph is not open in an editor tab");
	EXPECT_EQ(Bare->GetZoomHistoryForStandIn().Num(), 0);

	// A null graph has its own message, so callers can tell it from a graph that is merely closed.
	EXPECT_FALSE(Measure(nullptr, Nodes, Error));
	EXPECT_EQ(Utf8(Error), "no graph");
	EXPECT_FALSE(IsGraphOpen(nullptr));
}

TEST_F(GraphMeasureEditor, ClosingTheTabClosesTheGraph)
{
	{
		// This reference keeps the editor alive; the end of the block releases it, which stands
		// for closing the tab.
		TSharedRef<SGraphEditor> Editor = StandIn::OpenGraphEditor(Graph);
		EXPECT_TRUE(IsGraphOpen(Graph));
	}
	EXPECT_FALSE(IsGraphOpen(Graph));
}

TEST_F(GraphMeasureEditor, NoEditorUIInACommandletOrWithoutSlate)
{
	TSharedRef<SGraphEditor> Editor = StandIn::OpenGraphEditor(Graph);
	// Either condition alone must be enough. The first pass runs as a commandlet with Slate
	// initialized, the second is no commandlet but has no Slate.
	for (const bool bCommandlet : { true, false })
	{
		SCOPED_TRACE(bCommandlet ? "commandlet" : "no Slate");
		StandIn::SetRunningCommandlet(bCommandlet);
		StandIn::SetSlateApplicationInitialized(bCommandlet);
		EXPECT_FALSE(HasEditorUI());
		EXPECT_FALSE(IsGraphOpen(Graph));
		TMap<const UEdGraphNode*, FMeasuredNode> Nodes;
		FString Error;
		EXPECT_FALSE(Measure(Graph, Nodes, Error));
		// The graph's editor is still held here, so this message shows that the missing UI is
		// checked before the search for an open tab.
		EXPECT_EQ(Utf8(Error), "no editor UI (commandlet or Slate not initialized)");
		EXPECT_EQ(Nodes.Num(), 0);
	}
	StandIn::SetRunningCommandlet(false);
	StandIn::SetSlateApplicationInitialized(true);
	EXPECT_TRUE(HasEditorUI());
	// The refused calls did not move the view, not even for a moment.
	EXPECT_EQ(Editor->GetZoomHistoryForStandIn().Num(), 0);
}

TEST(GraphMeasureNames, LabelsForSizeSources)
{
	EXPECT_EQ(Utf8(MeasuredName), "measured");
	EXPECT_EQ(Utf8(EstimatedName), "estimated");
}
