// Bindings, tracks, transform keys and camera cuts.
#include "SequencerTestFixture.h"

#include "Channels/MovieSceneDoubleChannel.h"
#include "Sections/MovieScene3DTransformSection.h"
#include "Sections/MovieSceneCameraCutSection.h"
#include "Tracks/MovieScene3DTransformTrack.h"
#include "Tracks/MovieSceneCameraCutTrack.h"
#include "Tracks/MovieSceneVisibilityTrack.h"

#include <gtest/gtest.h>

#include <string>

using namespace SequencerTest;

// Checks what the actions do to one sequence: binding actors, adding tracks, keying transforms and
// placing camera cuts. SetUp places an actor labelled Hero and creates a five-second sequence, and
// the tests send JSON that names both, either through Run with an action name or straight to a
// handler. They then read the movie scene to see that the answer matches what was stored. The
// sequence is shared within a test and not reset between cases, so several tables depend on what
// earlier rows left behind.
class SequencerTracks : public FSequencerTest
{
protected:
	// A failed ASSERT here keeps the test body from running, so the bodies can use Sequence
	// without checking it again.
	void SetUp() override
	{
		FSequencerTest::SetUp();
		// The position and the 90 degree yaw differ from the defaults, so keys that were left at
		// zero cannot pass for keys read from the actor.
		Hero = PlaceMesh(TEXT("Hero"), FVector(250, -100, 0), FRotator(0, 90, 0));
		Sequence = Create(R"J({"name":"Shot","path":"/Game/Cin","duration":5})J");
		ASSERT_NE(Sequence, nullptr);
	}

	// Needs the Sequence that SetUp made. The movie scene belongs to the sequence, so the pointer
	// is not to be deleted.
	UMovieScene* Scene() const { return Sequence->GetMovieScene(); }

	AActor* Hero = nullptr;
	ULevelSequence* Sequence = nullptr;
};

TEST_F(SequencerTracks, AddBindingIsIdempotent)
{
	const FTessaronActionResult First = Run(TEXT("add_binding"), Json(R"J({"sequence_path":"/Game/Cin/Shot","actor_name":"hero"})J"));
	ASSERT_TRUE(First.bSuccess) << Message(First);
	EXPECT_FALSE(First.Result->GetBoolField(TEXT("already_existed")));
	// The answer repeats the label as it was typed, "hero", while the possessable further down
	// carries the actor's own spelling, "Hero".
	EXPECT_EQ(Utf8(First.Result->GetStringField(TEXT("actor"))), "hero");
	const FTessaronActionResult Second = Run(TEXT("add_binding"), Json(R"J({"sequence_path":"/Game/Cin/Shot","actor_name":"Hero"})J"));
	ASSERT_TRUE(Second.bSuccess);
	EXPECT_TRUE(Second.Result->GetBoolField(TEXT("already_existed")));
	// The same GUID and a count that stays at one together show that the second call reused the
	// binding. A new GUID would detach whatever already refers to the old one.
	EXPECT_EQ(Second.Result->GetStringField(TEXT("binding_guid")), First.Result->GetStringField(TEXT("binding_guid")));
	EXPECT_EQ(Scene()->GetPossessableCount(), 1);
	EXPECT_EQ(Utf8(Scene()->GetPossessable(0).GetName()), "Hero");

	const FTessaronActionResult Missing = Run(TEXT("add_binding"), Json(R"J({"sequence_path":"/Game/Cin/Shot","actor_name":"Nobody"})J"));
	EXPECT_EQ(Message(Missing), "Actor not found: Nobody");
	EXPECT_EQ(Message(FTessaronSequencerActions::HandleAddBinding(Json(R"J({"actor_name":"Hero"})J"))), "Missing 'sequence_path'");
}

TEST_F(SequencerTracks, AddTrackKinds)
{
	struct FCase
	{
		const char* Params;
		// The GUID is known only after the call, so the expected text carries a mark that is
		// replaced before comparing.
		const char* Result; // with the binding GUID as <G>
	};
	// The rows build on each other: the second finds the track made by the first, and the last
	// finds the cut track of the fourth. Type names are matched without case and reported in lower
	// case. A camera cut belongs to the sequence, so its actor_name is ignored, whether empty or
	// unknown, and no binding_guid is returned.
	const FCase Cases[] = {
		{R"J({"sequence_path":"/Game/Cin/Shot","actor_name":"Hero","track_type":"Transform"})J",
			R"J({"track_type":"transform","already_existed":false,"binding_guid":"<G>","track_kind":"bound"})J"},
		{R"J({"sequence_path":"/Game/Cin/Shot","actor_name":"Hero","track_type":"transform"})J",
			R"J({"track_type":"transform","already_existed":true,"binding_guid":"<G>","track_kind":"bound"})J"},
		{R"J({"sequence_path":"/Game/Cin/Shot","actor_name":"Hero","track_type":"visibility"})J",
			R"J({"track_type":"visibility","already_existed":false,"binding_guid":"<G>","track_kind":"bound"})J"},
		{R"J({"sequence_path":"/Game/Cin/Shot","actor_name":"","track_type":"Camera_Cut"})J",
			R"J({"track_type":"camera_cut","track_kind":"master","already_existed":false})J"},
		{R"J({"sequence_path":"/Game/Cin/Shot","actor_name":"Nobody","track_type":"camera_cut"})J",
			R"J({"track_type":"camera_cut","track_kind":"master","already_existed":true})J"},
	};
	for (const FCase& Case : Cases)
	{
		const FTessaronActionResult Result = Run(TEXT("add_track"), Json(Case.Params));
		ASSERT_TRUE(Result.bSuccess) << Case.Params << " " << Message(Result);
		// Read after the call, because the first row is the one that creates the binding.
		const FString Guid = Scene()->GetPossessableCount() ? Scene()->GetPossessable(0).GetGuid().ToString(EGuidFormats::DigitsWithHyphens) : FString();
		EXPECT_EQ(Text(Result.Result), TessaronTest::Replace(Case.Result, "<G>", Utf8(Guid))) << Case.Params;
	}
	// Five calls leave two tracks on the one binding and one on the sequence itself; the two
	// repeats added nothing.
	EXPECT_EQ(Scene()->GetBindings()[0].GetTracks().Num(), 2);
	EXPECT_EQ(Scene()->GetTracks().Num(), 1);
}

TEST_F(SequencerTracks, RefusedTrackTypeChangesNothing)
{
	struct FCase
	{
		const char* Params;
		const char* Error;
		int32 Code;
	};
	// The rows also fix the order of the checks. An unsupported type with an empty actor_name
	// complains about the name, so that check comes first. An unknown actor is a failed lookup and
	// not a malformed request, so its code differs.
	const FCase Cases[] = {
		{R"J({"sequence_path":"/Game/Cin/Shot","actor_name":"Hero","track_type":"audio"})J",
			"Unsupported track_type: audio. Supported: transform, visibility, camera_cut.", -32602},
		{R"J({"sequence_path":"/Game/Cin/Shot","actor_name":"","track_type":"audio"})J", "actor_name is required for this track_type", -32602},
		{R"J({"sequence_path":"/Game/Cin/Shot","actor_name":"Hero","track_type":""})J", "sequence_path and track_type are required", -32602},
		{R"J({"sequence_path":"/Game/Cin/Shot","actor_name":"Nobody","track_type":"transform"})J", "Actor not found: Nobody", -32603},
	};
	for (const FCase& Case : Cases)
	{
		const FTessaronActionResult Result = Run(TEXT("add_track"), Json(Case.Params));
		EXPECT_EQ(Message(Result), Case.Error) << Case.Params;
		EXPECT_EQ(Result.ErrorCode, Case.Code) << Case.Params;
	}
	// The first row names an actor that exists. Had it been bound before the type was checked, a
	// binding would remain here after the refusal.
	EXPECT_EQ(Scene()->GetBindings().Num(), 0);
	EXPECT_EQ(Scene()->GetPossessableCount(), 0);
}

TEST_F(SequencerTracks, TimeToTickFrame)
{
	struct FCase
	{
		double Seconds;
		FFrameRate Rate;
		int32 Frame;
	};
	// Times are scaled by the rate and rounded down, not towards zero: half a frame before zero is
	// frame -1, and a third of a second at 30000/1001 is 9.99 frames, giving 9. Results outside 32
	// bits are held at the nearest end. The lowest value is written as a subtraction because
	// 2147483648 does not fit an int before the minus sign is applied.
	const FCase Cases[] = {
		{1.5, FFrameRate(24000, 1), 36000},
		{-0.5 / 24000.0, FFrameRate(24000, 1), -1},
		{0.0, FFrameRate(24000, 1), 0},
		{1.0 / 3.0, FFrameRate(30000, 1001), 9},
		// A fraction that single precision rounds to one whole frame counts as the next frame.
		{(3.0 - 1e-12) / 24000.0, FFrameRate(24000, 1), 3},
		{1e12, FFrameRate(24000, 1), 2147483647},
		{-1e12, FFrameRate(24000, 1), -2147483647 - 1},
		// Scaled past what a double holds.
		{1e305, FFrameRate(24000, 1), 2147483647},
		{-1e305, FFrameRate(24000, 1), -2147483647 - 1},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(FTessaronSequencerActions::SecondsToTickFrame(Case.Seconds, Case.Rate).Value, Case.Frame) << Case.Seconds;
	}
}

TEST_F(SequencerTracks, AddKeyframeKeysAllNineChannelsFromTheActor)
{
	// Nothing was bound beforehand. This one call has to make the binding, the track, the section
	// and the keys, and 1.5 seconds lands on frame 36000.
	const FTessaronActionResult Result =
		FTessaronSequencerActions::HandleAddKeyframe(Json(R"J({"sequence_path":"/Game/Cin/Shot","actor_name":"hero","time":1.5})J"));
	ASSERT_TRUE(Result.bSuccess) << Message(Result);
	const FString Guid = Scene()->GetPossessable(0).GetGuid().ToString(EGuidFormats::DigitsWithHyphens);
	EXPECT_EQ(Result.Result->GetIntegerField(TEXT("frame")), 36000);
	EXPECT_EQ(Result.Result->GetNumberField(TEXT("time_seconds")), 1.5);
	EXPECT_EQ(Result.Result->GetStringField(TEXT("binding_guid")), Guid);
	// The rotation goes through a quaternion, as the engine's transform keeps it: equal up to rounding.
	const double Reported[2][3] = {{250, -100, 0}, {0, 0, 90}};
	// Rotation is listed with yaw last, whereas FRotator takes pitch, yaw, roll. The actor's
	// FRotator(0, 90, 0) is therefore reported as 0, 0, 90.
	const TCHAR* Keys[2] = {TEXT("location"), TEXT("rotation")};
	for (int32 Key = 0; Key < 2; ++Key)
	{
		const TArray<TSharedPtr<FJsonValue>>& Values = Result.Result->GetArrayField(Keys[Key]);
		ASSERT_EQ(Values.Num(), 3);
		for (int32 Axis = 0; Axis < 3; ++Axis)
		{
			EXPECT_NEAR(Values[Axis]->AsNumber(), Reported[Key][Axis], 1e-9) << Key << " " << Axis;
		}
	}
	TArray<FString> Order;
	// Nothing is removed from the map, so its keys come out in the order they were added, which is
	// the order a reader of the JSON sees.
	Result.Result->Values.GetKeys(Order);
	EXPECT_EQ(Utf8(FString::Join(Order, TEXT(","))), "frame,time_seconds,binding_guid,location,rotation");

	UMovieScene3DTransformTrack* Track = Scene()->FindTrack<UMovieScene3DTransformTrack>(Scene()->GetPossessable(0).GetGuid());
	ASSERT_NE(Track, nullptr);
	ASSERT_EQ(Track->GetAllSections().Num(), 1);
	UMovieSceneSection* Section = Track->GetAllSections()[0];
	// A section made for a key covers the whole playback range, so later keys inside that range
	// can share it.
	EXPECT_TRUE(Section->GetRange() == Scene()->GetPlaybackRange());
	// The channels come in threes: location, rotation, then scale. The code below depends on that
	// order, and the expected scale of 1 is the actor's unscaled size.
	const TArrayView<FMovieSceneDoubleChannel*> Channels = Section->GetChannelProxy().GetChannels<FMovieSceneDoubleChannel>();
	ASSERT_EQ(Channels.Num(), 9);
	const double Expected[9] = {250, -100, 0, 0, 0, 90, 1, 1, 1};
	for (int32 Index = 0; Index < 9; ++Index)
	{
		ASSERT_EQ(Channels[Index]->GetNumKeys(), 1) << Index;
		// The time is a whole frame number and must match exactly; only the values are compared
		// with a tolerance.
		EXPECT_EQ(Channels[Index]->GetData().GetTimes()[0].Value, 36000);
		EXPECT_NEAR(Channels[Index]->GetData().GetValues()[0].Value, Expected[Index], 1e-9) << Index;
	}
}

TEST_F(SequencerTracks, AddKeyframeOutsideEverySectionMakesANewOne)
{
	// The only section ends (exclusively) at the frame asked for: it does not contain it.
	ASSERT_TRUE(FTessaronSequencerActions::HandleAddKeyframe(Json(R"J({"sequence_path":"/Game/Cin/Shot","actor_name":"Hero","time":0})J")).bSuccess);
	UMovieScene3DTransformTrack* Track = Scene()->FindTrack<UMovieScene3DTransformTrack>(Scene()->GetPossessable(0).GetGuid());
	// Shrinks the section to frames 0 up to 23999. One second is frame 24000, the first one it
	// does not hold.
	Track->GetAllSections()[0]->SetRange(TRange<FFrameNumber>(FFrameNumber(0), FFrameNumber(24000)));
	const FTessaronActionResult AtEnd =
		FTessaronSequencerActions::HandleAddKeyframe(Json(R"J({"sequence_path":"/Game/Cin/Shot","actor_name":"Hero","time":1})J"));
	ASSERT_TRUE(AtEnd.bSuccess);
	ASSERT_EQ(Track->GetAllSections().Num(), 2);
	// The new section takes the full playback range and does not merely continue from where the
	// old one ended.
	EXPECT_TRUE(Track->GetAllSections()[1]->GetRange() == Scene()->GetPlaybackRange());
	EXPECT_EQ(Track->GetAllSections()[1]->GetChannelProxy().GetChannels<FMovieSceneDoubleChannel>()[0]->GetData().GetTimes()[0].Value, 24000);
	// Far outside the playback range: yet another section over the range, keyed at the frame asked for.
	const FTessaronActionResult Outside =
		FTessaronSequencerActions::HandleAddKeyframe(Json(R"J({"sequence_path":"/Game/Cin/Shot","actor_name":"Hero","time":-2})J"));
	EXPECT_EQ(Outside.Result->GetIntegerField(TEXT("frame")), -48000);
	// The second section spans 0 to 120000 and does not hold -48000 either, so a third is made.
	// Its range does not cover the key, which is still stored at the frame asked for.
	EXPECT_EQ(Track->GetAllSections().Num(), 3);
}

TEST_F(SequencerTracks, AddCameraCutAcceptsAnyActor)
{
	// Hero is a plain mesh actor. No camera class is required; the actor is bound like any other
	// and the cut refers to that binding.
	const FTessaronActionResult Result =
		Run(TEXT("add_camera_cut"), Json(R"J({"sequence_path":"/Game/Cin/Shot","camera_name":"Hero","time":2})J"));
	ASSERT_TRUE(Result.bSuccess) << Message(Result);
	EXPECT_EQ(Result.Result->GetIntegerField(TEXT("frame")), 48000);
	UMovieSceneCameraCutTrack* Cuts = Scene()->FindTrack<UMovieSceneCameraCutTrack>();
	ASSERT_NE(Cuts, nullptr);
	ASSERT_EQ(Cuts->GetAllSections().Num(), 1);
	EXPECT_EQ(Cast<UMovieSceneCameraCutSection>(Cuts->GetAllSections()[0])->GetCameraBindingID().GetGuid(), Scene()->GetPossessable(0).GetGuid());
	EXPECT_EQ(Cuts->GetAllSections()[0]->GetInclusiveStartFrame().Value, 48000);

	ASSERT_TRUE(Run(TEXT("add_camera_cut"), Json(R"J({"sequence_path":"/Game/Cin/Shot","camera_name":"Hero","time":1})J")).bSuccess);
	// An earlier time adds a second section in place of moving the first one.
	EXPECT_EQ(Cuts->GetAllSections().Num(), 2);
	EXPECT_EQ(Message(Run(TEXT("add_camera_cut"), Json(R"J({"sequence_path":"/Game/Cin/Shot","camera_name":"Nope","time":1})J"))),
		"Camera actor not found: Nope");
}

TEST_F(SequencerTracks, TimesBeyondTheFrameRangeAreHeldAtItsEnds)
{
	struct FCase
	{
		const char* Action;
		const char* Params;
		int32 Frame;
	};
	// One million seconds is 2.4e10 ticks, more than ten times what a 32-bit frame number holds.
	// The request still succeeds and the answer reports the end it was held at, so a caller can
	// see the difference.
	const FCase Cases[] = {
		{"add_camera_cut", R"J({"sequence_path":"/Game/Cin/Shot","camera_name":"Hero","time":1e6})J", MAX_int32},
		{"add_camera_cut", R"J({"sequence_path":"/Game/Cin/Shot","camera_name":"Hero","time":-1e6})J", MIN_int32},
		{"add_keyframe", R"J({"sequence_path":"/Game/Cin/Shot","actor_name":"Hero","time":1e6})J", MAX_int32},
		{"add_keyframe", R"J({"sequence_path":"/Game/Cin/Shot","actor_name":"Hero","time":-1e6})J", MIN_int32},
	};
	for (const FCase& Case : Cases)
	{
		// The comparison goes through std::string so that the characters are compared and not the
		// two addresses.
		const bool bCut = std::string(Case.Action) == "add_camera_cut";
		const FTessaronActionResult Result = bCut ? Run(TEXT("add_camera_cut"), Json(Case.Params))
												  : FTessaronSequencerActions::HandleAddKeyframe(Json(Case.Params));
		ASSERT_TRUE(Result.bSuccess) << Case.Params << " " << Message(Result);
		EXPECT_EQ(Result.Result->GetIntegerField(TEXT("frame")), Case.Frame) << Case.Params;
	}
	// The cut on the last frame there is starts there; it does not wrap round to the first.
	const UMovieSceneCameraCutTrack* Cuts = Scene()->FindTrack<UMovieSceneCameraCutTrack>();
	ASSERT_NE(Cuts, nullptr);
	// The two cuts were made in table order, so index 0 is the one on the highest frame.
	ASSERT_EQ(Cuts->GetAllSections().Num(), 2);
	EXPECT_EQ(Cuts->GetAllSections()[0]->GetRange().GetLowerBoundValue().Value, MAX_int32);
	// An end reckoned as start plus one would wrap to a negative number here. The range must not
	// end before it starts.
	EXPECT_GE(Cuts->GetAllSections()[0]->GetRange().GetUpperBoundValue().Value, Cuts->GetAllSections()[0]->GetRange().GetLowerBoundValue().Value);
}
