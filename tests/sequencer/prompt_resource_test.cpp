// The cinematic_shot_authoring prompt and the unreal://sequencer/current resource.
#include "Misc/Paths.h"
#include "SequencerTestFixture.h"

#include "TessaronSequencerPrompt.h"

#include <gtest/gtest.h>

#include <string>

using namespace SequencerTest;

namespace
{
	// Renders the prompt and returns its only message as "role|text", so one string covers both.
	// Null stands for a call without arguments. With any other number of messages it returns an
	// empty string, so Messages[0] is not read out of bounds.
	std::string Render(const char* ArgumentsJson)
	{
		const FTessaronPromptResult Result = TessaronSequencerPrompt::RenderPrompt(ArgumentsJson ? Json(ArgumentsJson) : nullptr);
		EXPECT_EQ(Result.Messages.Num(), 1);
		EXPECT_EQ(Utf8(Result.Description), "End-to-end walkthrough for authoring and rendering a cinematic shot via the Dravik sequencer namespace.");
		return Result.Messages.Num() == 1 ? Utf8(Result.Messages[0].Role) + "|" + Utf8(Result.Messages[0].Text) : std::string();
	}

	bool Has(const std::string& Text, const std::string& Part)
	{
		return Text.find(Part) != std::string::npos;
	}
}

TEST(SequencerPrompt, DefaultsFillTheConfigBlock)
{
	// The expected folder is absolute and differs per machine, so it is built from the project's
	// Saved directory; the ASSERT below makes sure it has the right tail before it is searched
	// for.
	const std::string Default = Utf8(FPaths::ConvertRelativePathToFull(FPaths::ProjectSavedDir()) / TEXT("MovieRenders/Shot_001"));
	ASSERT_NE(Default.find("/Saved/MovieRenders/Shot_001"), std::string::npos);
	// The cast gives both list elements the type const char*; a bare nullptr beside a string
	// literal would leave the list without a single element type.
	for (const char* Arguments : {static_cast<const char*>(nullptr), "{}"})
	{
		const std::string Text = Render(Arguments);
		// With position 0, rfind matches only at the very start of the string.
		EXPECT_EQ(Text.rfind("user|You're going to build", 0), 0u);
		EXPECT_TRUE(Has(Text,
			"\n\nTarget config:\n"
			"  subject_actor    = MyActor\n"
			"  camera_name      = ShotCam\n"
			"  sequence_path    = /Game/Cinematics/Shot_001\n"
			"  duration_seconds = 5.00\n"
			"  output_directory = " + Default + "\n"
			"  resolution       = 1920x1080\n\n1. "))
			<< Text;
		EXPECT_TRUE(Has(Text, "render_sequence(sequence_path=\"/Game/Cinematics/Shot_001\", output_directory=\"" + Default + "\", resolution_x=1920, resolution_y=1080)"));
		EXPECT_TRUE(Has(Text, "the lookup will pick an arbitrary one."));
		EXPECT_NE(Text.back(), '\n');
	}
}

TEST(SequencerPrompt, DurationShowsTwoDecimalsEverywhere)
{
	const std::string Text = Render(R"J({"duration_seconds": 2.5})J");
	EXPECT_TRUE(Has(Text, "duration_seconds = 2.50\n"));
	EXPECT_TRUE(Has(Text, "path=\"/Game/Cinematics\", duration=2.50, camera_name=\"ShotCam\")"));
	EXPECT_TRUE(Has(Text, "actor_name=\"MyActor\", time=2.50)"));
	// 5.00 is how the default duration is shown, so finding it would mean that some step ignored
	// the argument.
	EXPECT_FALSE(Has(Text, "5.00"));
}

TEST(SequencerPrompt, ResolutionTakesOnlyPositiveNumbersRoundedAndClamped)
{
	struct FCase
	{
		const char* Arguments;
		const char* Resolution;
	};
	// An unusable value falls back to the default: -5, 0 and "wide" all give 1920. The numeric
	// string "640" is taken, 1279.5 rounds up to 1280 and 720.4 down to 720.
	const FCase Cases[] = {
		{R"J({"resolution_x": -5})J", "resolution       = 1920x1080\n"},
		{R"J({"resolution_x": 0})J", "resolution       = 1920x1080\n"},
		{R"J({"resolution_x": 1279.5})J", "resolution       = 1280x1080\n"},
		{R"J({"resolution_x": "640", "resolution_y": 720.4})J", "resolution       = 640x720\n"},
		{R"J({"resolution_x": "wide"})J", "resolution       = 1920x1080\n"},
		// Far beyond int32: held at its largest value rather than wrapped to a negative number.
		{R"J({"resolution_x": 1e12})J", "resolution       = 2147483647x1080\n"},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_TRUE(Has(Render(Case.Arguments), Case.Resolution)) << Case.Arguments;
	}
}

TEST(SequencerPrompt, EmptySequencePathLeavesTheBareShotName)
{
	// An empty path counts as given, so the default folder is not put in; the shot name still
	// follows its slash, which gives /Shot_001.
	const std::string Text = Render(R"J({"sequence_path": "", "subject_actor": "Hero"})J");
	EXPECT_TRUE(Has(Text, "  sequence_path    = /Shot_001\n"));
	EXPECT_TRUE(Has(Text, "add_binding(sequence_path=\"/Shot_001\", actor_name=\"Hero\")"));
	EXPECT_FALSE(Has(Text, "/Game/Cinematics"));
}

TEST(SequencerPrompt, DeclaresItsSevenOptionalArguments)
{
	const FTessaronPromptInfo Info = TessaronSequencerPrompt::MakePrompt();
	// ASSERT, since the loop below indexes seven arguments.
	ASSERT_EQ(Info.Arguments.Num(), 7);
	const char* Names[] = {"subject_actor", "camera_name", "sequence_path", "duration_seconds", "output_directory", "resolution_x", "resolution_y"};
	// These are the defaults as declared, not as rendered: sequence_path is the folder without the
	// shot name, 5.0 is shown as 5.00 in the text, and the output folder keeps a placeholder for
	// the project's path.
	const char* Defaults[] = {"MyActor", "ShotCam", "/Game/Cinematics", "5.0", "<project>/Saved/MovieRenders/Shot_001", "1920", "1080"};
	for (int32 Index = 0; Index < 7; ++Index)
	{
		EXPECT_EQ(Utf8(Info.Arguments[Index].Name), Names[Index]);
		EXPECT_EQ(Utf8(Info.Arguments[Index].DefaultValue), Defaults[Index]);
		EXPECT_FALSE(Info.Arguments[Index].bRequired);
	}
}

// A class of its own gives these tests their own suite name with the shared set-up.
class SequencerResource : public FSequencerTest
{
};

TEST_F(SequencerResource, NothingOpenGivesExactlyTheMessage)
{
	const FTessaronResourceContent Content = TessaronSequencerPrompt::ReadCurrentSequence();
	EXPECT_EQ(Utf8(Content.Uri), "unreal://sequencer/current");
	EXPECT_EQ(Utf8(Content.MimeType), "application/json");
	EXPECT_EQ(Utf8(Content.Text), R"J({"open":false,"message":"No Level Sequence is open in the Sequencer."})J");
}

TEST_F(SequencerResource, OpenSequenceReportsRangeInTicksAndPlayheadInDisplayFrames)
{
	// The camera_name makes create_sequence bind a camera, which is the one binding counted below.
	ULevelSequence* Sequence = Create(R"J({"name":"Shot_001","path":"/Game/Cinematics","duration":5,"camera_name":"ShotCam"})J");
	ASSERT_NE(Sequence, nullptr);
	ASSERT_TRUE(FTessaronSequencerActions::HandleOpenSequence(Json(R"J({"sequence_path":"/Game/Cinematics/Shot_001"})J")).bSuccess);
	EXPECT_EQ(Utf8(TessaronSequencerPrompt::ReadCurrentSequence().Text),
		R"J({"open":true,"path":"/Game/Cinematics/Shot_001.Shot_001","playing":false,"start_frame":0,"end_frame":120000,)J"
		R"J("current_frame":0,"binding_count":1,"master_track_count":1,"display_rate_fps":30})J");
	// 48 comes back unchanged because both sides use display frames; at 30 fps that is 1.6 s,
	// which would be 38400 in ticks.
	ASSERT_TRUE(FTessaronSequencerActions::HandleSetPlaybackPosition(Json(R"J({"frame":48})J")).bSuccess);
	EXPECT_TRUE(Has(Utf8(TessaronSequencerPrompt::ReadCurrentSequence().Text), R"J("current_frame":48,)J"));
}
