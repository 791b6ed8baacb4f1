// Playback of the sequence open in the Sequencer editor.
#include "SequencerTestFixture.h"

#include <gtest/gtest.h>

using namespace SequencerTest;

// Adds to the shared fixture a helper that leaves a fresh sequence open, since the playback
// actions work on whichever one the editor has open.
class SequencerPlayback : public FSequencerTest
{
protected:
	// Creates a five-second sequence in /Game/Cin and opens it by path. The checks are EXPECT
	// because gtest's ASSERT macros return void and cannot stand in a function that returns a
	// value. Name goes into the JSON unescaped, so it must hold no quotes or backslashes.
	ULevelSequence* OpenNew(const char* Name)
	{
		ULevelSequence* Sequence = Create((std::string(R"J({"path":"/Game/Cin","duration":5,"name":")J") + Name + "\"}").c_str());
		EXPECT_NE(Sequence, nullptr);
		EXPECT_TRUE(FTessaronSequencerActions::HandleOpenSequence(Json((std::string(R"J({"sequence_path":"/Game/Cin/)J") + Name + "\"}").c_str())).bSuccess);
		return Sequence;
	}
};

TEST_F(SequencerPlayback, NothingOpenIsRefusedByEveryAction)
{
	// All five get a valid frame, so set_playback_position passes its own parameter check and
	// reaches the one for an open sequence.
	for (const TCHAR* Action : {TEXT("play"), TEXT("pause"), TEXT("stop"), TEXT("set_playback_position"), TEXT("get_playback_position")})
	{
		const FTessaronActionResult Result = Run(Action, Json(R"J({"frame":3})J"));
		EXPECT_EQ(Message(Result), "No Level Sequence is open \u2014 call open_sequence first") << Utf8(Action);
		EXPECT_EQ(Result.ErrorCode, -32603);
	}
	// Still nothing is open, yet the complaint is about the frame: the parameter is checked before
	// the editor's state.
	const FTessaronActionResult NotANumber = FTessaronSequencerActions::HandleSetPlaybackPosition(Json(R"J({"frame":"x"})J"));
	EXPECT_EQ(Message(NotANumber), "Missing 'frame'");
	EXPECT_EQ(NotANumber.ErrorCode, -32602);
}

TEST_F(SequencerPlayback, PlayKeepsOrChangesTheLock)
{
	OpenNew("P");
	struct FCase
	{
		const char* Params;
		bool bLockedAfter;
	};
	// The order matters, as each row starts from the lock the one before left: true locks, {} and
	// the non-boolean "yes" keep it, false unlocks, and null parameters keep it unlocked.
	const FCase Cases[] = {
		{R"J({"lock_camera_cut":true})J", true},
		{"{}", true},
		{R"J({"lock_camera_cut":"yes"})J", true},
		{R"J({"lock_camera_cut":false})J", false},
		{nullptr, false},
	};
	for (const FCase& Case : Cases)
	{
		const FTessaronActionResult Result = Run(TEXT("play"), Case.Params ? Json(Case.Params) : nullptr);
		ASSERT_TRUE(Result.bSuccess);
		EXPECT_EQ(Text(Result.Result), std::string(R"J({"playing":true,"sequence":"/Game/Cin/P.P","camera_cut_locked":)J") +
			(Case.bLockedAfter ? "true}" : "false}")) << (Case.Params ? Case.Params : "null");
		EXPECT_TRUE(ULevelSequenceEditorBlueprintLibrary::IsPlaying());
	}
	EXPECT_EQ(Text(Run(TEXT("pause"), nullptr).Result), R"J({"paused":true,"sequence":"/Game/Cin/P.P"})J");
	EXPECT_FALSE(ULevelSequenceEditorBlueprintLibrary::IsPlaying());
}

TEST_F(SequencerPlayback, ScrubRoundsHalfUpAndReportsTicksForTheRange)
{
	OpenNew("S");
	struct FCase
	{
		const char* Params;
		int32 Frame;
	};
	// Halves go up, not away from zero: 12.5 gives 13, -0.5 gives 0 and -2.5 gives -2. Frame
	// 100000 lies far past the sequence's 150 display frames and is not pulled back; 1e15 is held
	// at the int32 maximum.
	const FCase Cases[] = {
		{R"J({"frame":48})J", 48},
		{R"J({"frame":12.5})J", 13},
		{R"J({"frame":-0.5})J", 0},
		{R"J({"frame":-2.5})J", -2},
		{R"J({"frame":100000})J", 100000},
		{R"J({"frame":1e15})J", 2147483647},
	};
	for (const FCase& Case : Cases)
	{
		const FTessaronActionResult Set = FTessaronSequencerActions::HandleSetPlaybackPosition(Json(Case.Params));
		ASSERT_TRUE(Set.bSuccess);
		EXPECT_EQ(Set.Result->GetIntegerField(TEXT("frame")), Case.Frame) << Case.Params;
		EXPECT_EQ(StandIn::Sequencer::GetState().LastPositionParams.UpdateMethod, EUpdatePositionMethod::Jump);
		const FTessaronActionResult Get = FTessaronSequencerActions::HandleGetPlaybackPosition(nullptr);
		// The range is in ticks, 5 s x 24000 = 120000, while frame stays in display frames.
		EXPECT_EQ(Text(Get.Result), R"J({"frame":)J" + std::to_string(Case.Frame) + R"J(,"start_frame":0,"end_frame":120000,"playing":false,"sequence":"/Game/Cin/S.S"})J");
	}
}

TEST_F(SequencerPlayback, StopRewindsToTheRangeStartInDisplayFrames)
{
	ULevelSequence* Sequence = OpenNew("T");
	struct FCase
	{
		TRange<FFrameNumber> Range;
		int32 RewoundTo;
	};
	// An open lower bound has no start value to convert, so the last row expects 0.
	const FCase Cases[] = {
		{TRange<FFrameNumber>(FFrameNumber(0), FFrameNumber(120000)), 0},
		// One second in: 24000 ticks are display frame 30, not frame 24000.
		{TRange<FFrameNumber>(FFrameNumber(24000), FFrameNumber(120000)), 30},
		{TRange<FFrameNumber>(TRangeBound<FFrameNumber>::Open(), TRangeBound<FFrameNumber>::Exclusive(120000)), 0},
	};
	for (const FCase& Case : Cases)
	{
		Sequence->GetMovieScene()->SetPlaybackRange(Case.Range);
		ASSERT_TRUE(Run(TEXT("play"), nullptr).bSuccess);
		// Frame 77 is none of the rewind targets, so the position read back below shows that stop
		// moved the playhead.
		ASSERT_TRUE(FTessaronSequencerActions::HandleSetPlaybackPosition(Json(R"J({"frame":77})J")).bSuccess);
		const FTessaronActionResult Stop = Run(TEXT("stop"), nullptr);
		EXPECT_EQ(Text(Stop.Result), R"J({"stopped":true,"rewound_to":)J" + std::to_string(Case.RewoundTo) + R"J(,"sequence":"/Game/Cin/T.T"})J");
		const FTessaronActionResult Get = FTessaronSequencerActions::HandleGetPlaybackPosition(nullptr);
		EXPECT_EQ(Get.Result->GetIntegerField(TEXT("frame")), Case.RewoundTo);
		EXPECT_FALSE(Get.Result->GetBoolField(TEXT("playing")));
	}
}
