// The module's start-up: the 14 actions in order with their schemas, the prompt and the resource, and the switch.
#include "TessaronPromptRegistry.h"
#include "TessaronResourceRegistry.h"
#include "TessaronSettings.h"
#include "TessaronTestUtils.h"
#include "TessaronToolRegistry.h"
#include "TessaronSequencerActions.h"
#include "UObject/UObjectGlobals.h"

#include "Modules/ModuleManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
	using TessaronTest::Text;
	using TessaronTest::Utf8;

	// Loads the module with the switch as given and unloads it (and restores the switch) afterwards.
	class FScopedSequencerModule
	{
	public:
		// The switch has to be set before the load, as start-up decides by it what to register. A
		// constructor returns nothing, so the outcome goes into Loaded for the test to assert.
		explicit FScopedSequencerModule(bool bEnabled)
		{
			GetMutableDefault<UTessaronSettings>()->bEnableSequencer = bEnabled;
			Loaded = FModuleManager::Get().LoadModule(TEXT("TessaronSequencer")) != nullptr;
		}
		// Unloads first, then sets the switch to true whatever it was before, so the next test
		// begins with the module enabled.
		~FScopedSequencerModule()
		{
			FModuleManager::Get().UnloadModule(TEXT("TessaronSequencer"));
			GetMutableDefault<UTessaronSettings>()->bEnableSequencer = true;
		}
		bool Loaded = false;
	};

	// Looks the action up by name and returns its schema as JSON text. The fallback cannot be
	// mistaken for the "{}" of an action without parameters, so a missing action shows up as such
	// in the failed comparison.
	std::string SchemaOf(const char* Action)
	{
		for (const FTessaronActionInfo& Info : FTessaronToolRegistry::Get().GetActions(TEXT("sequencer")))
		{
			if (Utf8(Info.Action) == Action)
			{
				return Text(Info.ParamSchema);
			}
		}
		return "<not registered>";
	}
}

TEST(SequencerRegistration, ListsTheFourteenActionsInOrderWithEmptyCategories)
{
	// The registrations last only as long as this object, so it has to stay in scope while the
	// registry is read.
	FScopedSequencerModule Module(true);
	ASSERT_TRUE(Module.Loaded);
	std::vector<std::string> Names;
	for (const FTessaronActionInfo& Info : FTessaronToolRegistry::Get().GetActions(TEXT("sequencer")))
	{
		Names.push_back(Utf8(Info.Action));
		EXPECT_TRUE(Info.Category.IsEmpty()) << Utf8(Info.Action);
	}
	// Comparing whole vectors checks the names, their number and their order in one go.
	const std::vector<std::string> Expected = {"create_sequence", "add_track", "add_keyframe", "render_sequence", "get_info", "play", "pause",
		"stop", "set_playback_position", "get_playback_position", "add_binding", "add_camera_cut", "open_sequence", "close_sequence"};
	EXPECT_EQ(Names, Expected);
}

TEST(SequencerRegistration, SchemasAreExact)
{
	FScopedSequencerModule Module(true);
	struct FCase
	{
		const char* Action;
		const char* Schema;
	};
	// The schemas are compared as text, so the order of keys counts as well. A default is a string
	// even for a number ("5.0"), and a parameter without one, such as camera_name, has no default
	// key at all.
	const FCase Cases[] = {
		{"create_sequence",
			R"J({"name":{"type":"string","description":"Asset name (no extension)","required":true},)J"
			R"J("path":{"type":"string","description":"Content path, e.g. /Game/Cinematics","required":true},)J"
			R"J("duration":{"type":"number","description":"Playback duration in seconds","required":false,"default":"5.0"},)J"
			R"J("camera_name":{"type":"string","description":"Actor label of an existing camera to bind. If given and the actor doesn't exist, a CineCameraActor with that label is spawned.","required":false}})J"},
		{"add_track",
			R"J({"sequence_path":{"type":"string","description":"Content path of the Level Sequence","required":true},)J"
			R"J("actor_name":{"type":"string","description":"Actor label whose binding will receive the track (ignored for camera_cut)","required":true},)J"
			R"J("track_type":{"type":"string","description":"transform | visibility | camera_cut","required":true}})J"},
		{"play",
			R"J({"lock_camera_cut":{"type":"boolean","description":"true = lock the level viewport to the sequence's camera cuts before playing (false unlocks); omitted = leave as is","required":false}})J"},
		{"set_playback_position", R"J({"frame":{"type":"integer","description":"Target frame (display rate)","required":true}})J"},
		{"pause", "{}"},
		{"stop", "{}"},
		{"get_playback_position", "{}"},
		{"close_sequence", "{}"},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(SchemaOf(Case.Action), Case.Schema) << Case.Action;
	}
}

TEST(SequencerRegistration, RegistersThePromptAndTheResourceAndRemovesThemAtShutdown)
{
	{
		// The inner block ends the module's life before the checks that follow it, which then see
		// the registries as the unload left them.
		FScopedSequencerModule Module(true);
		EXPECT_NE(FTessaronPromptRegistry::Get().Find(TEXT("cinematic_shot_authoring")), nullptr);
		EXPECT_NE(FTessaronResourceRegistry::Get().Find(TEXT("unreal://sequencer/current")), nullptr);
	}
	EXPECT_EQ(FTessaronPromptRegistry::Get().Find(TEXT("cinematic_shot_authoring")), nullptr);
	EXPECT_EQ(FTessaronResourceRegistry::Get().Find(TEXT("unreal://sequencer/current")), nullptr);
	EXPECT_EQ(FTessaronToolRegistry::Get().GetActions(TEXT("sequencer")).Num(), 0);
}

TEST(SequencerRegistration, SwitchedOffGivesTheReasonAndNoPromptOrResource)
{
	FScopedSequencerModule Module(false);
	EXPECT_EQ(FTessaronToolRegistry::Get().GetActions(TEXT("sequencer")).Num(), 0);
	// No action is listed, yet a call by name is still answered with the reason and the setting to
	// change, so a client can tell a disabled namespace from a mistyped one.
	const FTessaronActionResult Result =
		FTessaronToolRegistry::Get().ExecuteAction(TEXT("sequencer"), TEXT("get_info"), TessaronTest::Json(R"J({"sequence_path":"/Game/X"})J"));
	EXPECT_FALSE(Result.bSuccess);
	EXPECT_EQ(Result.ErrorCode, -32601);
	EXPECT_EQ(Utf8(Result.ErrorMessage),
		"sequencer namespace disabled by user \u2014 enable in Project Settings \u2192 Plugins \u2192 Dravik \u2192 Modules \u2192 Enable Sequencer Module.");
	EXPECT_EQ(FTessaronPromptRegistry::Get().Find(TEXT("cinematic_shot_authoring")), nullptr);
	EXPECT_EQ(FTessaronResourceRegistry::Get().Find(TEXT("unreal://sequencer/current")), nullptr);
}

TEST(SequencerRegistration, RenderSequenceChecksItsRequiredParameters)
{
	// No module is loaded here and the handler is called directly, so the check is the handler's
	// own and not the registry's. The empty object lacks all four parameters, and one message
	// names them together.
	const FTessaronActionResult Result = FTessaronSequencerActions::HandleRenderSequence(TessaronTest::Json("{}"));
	EXPECT_FALSE(Result.bSuccess);
	EXPECT_EQ(Result.ErrorCode, -32602);
	EXPECT_EQ(Utf8(Result.ErrorMessage), "sequence_path, output_directory, resolution_x (>0), resolution_y (>0) are all required");
}
