// What the active tool preset hides: tools/list, tools/call, the instructions roster and the start-up line
// leave the namespace out; /health still counts its actions.
#include "support/EndpointFixture.h"

#include "StandIn/LogCapture.h"
#include "StandIn/StringInterop.h"
#include "Http/TessaronHttpServerInternal.h"
#include "TessaronSettings.h"
#include "TessaronToolCallLog.h"
#include "TessaronToolRegistry.h"
#include "UObject/UObjectGlobals.h"

using namespace EndpointTest;

namespace
{
	// Switches the active tool preset on the settings object and compares what the server shows
	// and runs before and after. SetUp registers one action in geo and one in dravik, and the geo
	// handler counts its runs in Runs, so a refused call can be shown never to have reached it.
	// The preset lives in the shared default object of the settings class, so SetUp saves it and
	// TearDown puts it back for the tests that follow.
	class EndpointPreset : public FEndpointFixture
	{
	protected:
		void SetUp() override
		{
			FEndpointFixture::SetUp();
			Saved = GetDefault<UTessaronSettings>()->ActivePreset;
			RegisterAction(TEXT("geo"), TEXT("a"), FTessaronActionHandler::CreateLambda([this](const TSharedPtr<FJsonObject>&)
			{
				++Runs;
				return FTessaronActionResult::Success(nullptr);
			}));
			RegisterAction(TEXT("dravik"), TEXT("status"), FTessaronActionHandler::CreateLambda([](const TSharedPtr<FJsonObject>&)
			{
				return FTessaronActionResult::Success(nullptr);
			}));
		}

		void TearDown() override
		{
			GetMutableDefault<UTessaronSettings>()->ActivePreset = Saved;
			FEndpointFixture::TearDown();
		}

		std::vector<std::string> ToolNames()
		{
			std::vector<std::string> Names;
			const TSharedPtr<FJsonObject> List = Result("tools/list");
			for (const TSharedPtr<FJsonValue>& Tool : List->GetArrayField(TEXT("tools")))
			{
				Names.push_back(StandIn::ToUtf8(Tool->AsObject()->GetStringField(TEXT("name"))));
			}
			return Names;
		}

		ETessaronToolPreset Saved = ETessaronToolPreset::Full;
		int Runs = 0;
	};
}

TEST_F(EndpointPreset, HidesNamespacesOfTheMinimalPreset)
{
	// The starting preset has to expose geo, or its absence after the switch would prove nothing.
	ASSERT_TRUE(GetDefault<UTessaronSettings>()->IsNamespaceExposed(TEXT("geo")));
	// Taken from the registry while geo is still visible; /health must report this same number
	// once geo is hidden.
	const int32 Registered = FTessaronToolRegistry::Get().GetActionCount();
	const std::vector<std::string> Before = ToolNames();
	EXPECT_NE(std::find(Before.begin(), Before.end(), "geo_query"), Before.end());

	GetMutableDefault<UTessaronSettings>()->ActivePreset = ETessaronToolPreset::Minimal;
	ASSERT_FALSE(GetDefault<UTessaronSettings>()->IsNamespaceExposed(TEXT("geo")));
	ASSERT_TRUE(GetDefault<UTessaronSettings>()->IsNamespaceExposed(TEXT("dravik")));

	const std::vector<std::string> After = ToolNames();
	EXPECT_EQ(std::find(After.begin(), After.end(), "geo_query"), After.end());
	EXPECT_NE(std::find(After.begin(), After.end(), "dravik_status"), After.end());

	// The log length before the refused call. It must be the same afterwards, since a hidden tool
	// is turned away without a log entry.
	const int32 Logged = FTessaronToolCallLog::Get().GetRecent(1000).Num();
	// The odd spelling shows that the namespace is matched without case, while the message repeats
	// the caller's own spelling, GEO, in both places.
	EXPECT_EQ(ToText(CallInBatch("tools/call", R"({"name":"GEO_query","arguments":{"action":"a"}})")),
		R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Tool 'GEO_query' is hidden by the current Dravik preset (Minimal). Change Project Settings → Plugins → Dravik → Tool Presets to expose the 'GEO' namespace."}})");
	EXPECT_EQ(Runs, 0);
	EXPECT_EQ(FTessaronToolCallLog::Get().GetRecent(1000).Num(), Logged);

	FString Roster;
	int32 Total = 0;
	int32 Namespaces = 0;
	// Fills all three arguments. The totals count visible entries only and are used again below to
	// build the expected start-up line.
	BuildNamespaceRoster(Roster, Total, Namespaces);
	EXPECT_EQ(Roster.Find(TEXT("geo (")), INDEX_NONE);
	EXPECT_NE(Roster.Find(TEXT("dravik (1)")), INDEX_NONE);

	// /health counts every registered action, hidden or not.
	EXPECT_EQ(Send(EHttpServerRequestVerbs::VERB_GET, "/health").Json()->GetNumberField(TEXT("tools_registered")), Registered);

	// The capture has to exist before the restart, because the preset line is written while the
	// server starts.
	StandIn::FLogCapture Capture;
	ASSERT_TRUE(Server->Restart(Port));
	EXPECT_EQ(Capture.Count(FString::Printf(TEXT("Dravik tool preset: Minimal — %d namespaces / %d actions visible"), Namespaces, Total)), 1);
}

TEST_F(EndpointPreset, NamesEveryPresetInItsMessages)
{
	struct FCase
	{
		ETessaronToolPreset Preset;
		const char* Label;
	};
	// The last entry casts a number to the enum, and the message then falls back to the word
	// active in place of a preset name.
	const std::vector<FCase> Cases = {
		{ETessaronToolPreset::SceneBuilding, "Scene Building"},
		{ETessaronToolPreset::Gameplay, "Gameplay"},
		{ETessaronToolPreset::Minimal, "Minimal"},
		{static_cast<ETessaronToolPreset>(9), "active"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Label);
		GetMutableDefault<UTessaronSettings>()->ActivePreset = Case.Preset;
		const std::string Reply = ToText(CallInBatch("tools/call", R"({"name":"geo_query","arguments":{"action":"a"}})"));
		EXPECT_NE(Reply.find(std::string("hidden by the current Dravik preset (") + Case.Label + ")"), std::string::npos) << Reply;
	}
}
