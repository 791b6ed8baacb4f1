// Sequence assets: the path lookup, create_sequence (with its camera), open/close and get_info.
#include "SequencerTestFixture.h"

#include "CineCameraActor.h"
#include "Engine/Level.h"
#include "Misc/PackageName.h"
#include "Tracks/MovieSceneCameraCutTrack.h"
#include "Sections/MovieSceneCameraCutSection.h"

#include <gtest/gtest.h>

#include <regex>

using namespace SequencerTest;

// Feeds JSON parameters to the sequence actions and compares both the JSON answer and the movie
// scene behind it. Create is the usual way in: it returns the new sequence or null, and fills an
// FTessaronActionResult when given one. Refusals are mostly checked from two sides, first the
// message with its code, then a lookup through LoadSequence that must find nothing. Tick counts
// rest on a resolution of 24000/1, so one second is 24000 ticks. Assets and actors made early in a
// test remain for its later steps, so the order of cases can matter.
class SequencerAssets : public FSequencerTest
{
};

TEST_F(SequencerAssets, LoadSequenceAcceptsPackageAndObjectPaths)
{
	// The one asset that the lookups below may find. Its pointer is kept so that a hit is checked
	// for identity, not just for being non-null.
	ULevelSequence* Made = Create(R"J({"name":"Shot_001","path":"/Game/Cinematics"})J");
	ASSERT_NE(Made, nullptr);
	struct FCase
	{
		const char* Path;
		bool bFound;
		const char* Error;
	};
	// Blanks and tabs around a path are trimmed, and the package path and the object path lead to
	// the same asset. A path of blanks alone has its own error, since nothing is left to name. A
	// bare asset name is not searched for: without its folder it counts as not found.
	const FCase Cases[] = {
		{"  /Game/Cinematics/Shot_001 \t", true, ""},
		{"/Game/Cinematics/Shot_001.Shot_001", true, ""},
		{"   ", false, "Empty sequence_path"},
		{"Shot_001", false, "Level sequence not found: Shot_001"},
		{"/Game/Cinematics/", false, "Level sequence not found: /Game/Cinematics/"},
		{"/Game/Cinematics/Missing", false, "Level sequence not found: /Game/Cinematics/Missing"},
	};
	for (const FCase& Case : Cases)
	{
		FString Error;
		ULevelSequence* Found = FTessaronSequencerActions::LoadSequence(WorldTest::F(Case.Path), Error);
		// Both halves of the contract are checked together: a hit leaves Error empty, a miss
		// returns null and fills it.
		EXPECT_EQ(Found, Case.bFound ? Made : nullptr) << Case.Path;
		EXPECT_EQ(Utf8(Error), Case.Error) << Case.Path;
	}
}

TEST_F(SequencerAssets, DurationBecomesTicksOfAtLeastOne)
{
	struct FCase
	{
		const char* Params;
		int32 Ticks;
		double Seconds;
	};
	// Ticks are seconds times 24000, so 2.5 gives 60000, and a missing duration falls back to 5
	// seconds, or 120000. Zero and negative durations are raised to one tick, and -1e12 shows that
	// a huge negative value does not wrap round on its way there.
	const FCase Cases[] = {
		{R"J({"name":"D0","path":"/Game/Cin","duration":0})J", 1, 0.0},
		{R"J({"name":"D1","path":"/Game/Cin","duration":-1})J", 1, -1.0},
		{R"J({"name":"D4","path":"/Game/Cin","duration":-1e12})J", 1, -1e12},
		{R"J({"name":"D2","path":"/Game/Cin","duration":2.5})J", 60000, 2.5},
		{R"J({"name":"D3","path":"/Game/Cin"})J", 120000, 5.0},
	};
	for (const FCase& Case : Cases)
	{
		FTessaronActionResult Result;
		ULevelSequence* Sequence = Create(Case.Params, &Result);
		ASSERT_NE(Sequence, nullptr) << Case.Params << " " << Message(Result);
		EXPECT_EQ(Result.Result->GetIntegerField(TEXT("duration_ticks")), Case.Ticks) << Case.Params;
		// The seconds come back as requested, not as raised: a duration of -1 reports -1.0 beside
		// a single tick.
		EXPECT_EQ(Result.Result->GetNumberField(TEXT("duration_seconds")), Case.Seconds) << Case.Params;
		EXPECT_EQ(Utf8(Result.Result->GetStringField(TEXT("tick_resolution"))), "24000/1");
		// The playback range is half open, from 0 up to but not including the tick count. That is
		// why one tick is the least: with zero ticks the range would hold no frame.
		const TRange<FFrameNumber> Range = Sequence->GetMovieScene()->GetPlaybackRange();
		EXPECT_TRUE(Range.GetLowerBound().IsInclusive());
		EXPECT_EQ(Range.GetLowerBoundValue().Value, 0);
		EXPECT_TRUE(Range.GetUpperBound().IsExclusive());
		EXPECT_EQ(Range.GetUpperBoundValue().Value, Case.Ticks);
		// None of these cases names a camera, so the field must be absent rather than present and
		// empty.
		EXPECT_FALSE(Result.Result->HasField(TEXT("camera_binding_guid")));
		// The new package is left marked as changed, so the editor knows there is something to
		// save.
		EXPECT_TRUE(Sequence->GetPackage()->IsDirty());
	}
}

TEST_F(SequencerAssets, DurationWhoseTicksOverflowIsRefusedAndLeavesNoAsset)
{
	FTessaronActionResult Result;
	// 1e9 seconds would be 2.4e13 ticks, while a frame number is a 32-bit integer ending at
	// 2147483647, about 89478 seconds at this resolution. Unlike a negative duration, this one is
	// refused instead of being adjusted.
	EXPECT_EQ(Create(R"J({"name":"Huge","path":"/Game/Cin","duration":1e9})J", &Result), nullptr);
	EXPECT_EQ(Result.ErrorCode, -32602);
	EXPECT_NE(Message(Result).find("too long"), std::string::npos) << Message(Result);
	FString Error;
	// A refusal that came after the asset was made would leave it behind in memory, and this
	// lookup would find it.
	EXPECT_EQ(FTessaronSequencerActions::LoadSequence(TEXT("/Game/Cin/Huge"), Error), nullptr);
	// The name is free again: a sound duration creates it.
	EXPECT_NE(Create(R"J({"name":"Huge","path":"/Game/Cin","duration":1})J"), nullptr);
}

TEST_F(SequencerAssets, InvalidPackagePathsAreRefusedBeforeAnythingIsMade)
{
	// One case for each way a path can be wrong: no leading slash, a step up with "..", characters
	// that a package name may not hold, and the /Script root, which is for code and not for
	// assets.
	const char* Cases[] = {
		R"J({"name":"Shot","path":"Game/Cin"})J",
		R"J({"name":"Shot","path":"/Game/../Cin"})J",
		R"J({"name":"Sh ot:1","path":"/Game/Cin"})J",
		R"J({"name":"Shot","path":"/Script/Engine"})J",
	};
	for (const char* Params : Cases)
	{
		FTessaronActionResult Result;
		EXPECT_EQ(Create(Params, &Result), nullptr) << Params;
		EXPECT_EQ(Result.ErrorCode, -32602) << Params;
		// rfind with position 0 can match only at the start, so this tests the prefix and leaves
		// the reason after it open.
		EXPECT_EQ(Message(Result).rfind("Invalid package path", 0), 0u) << Params << " " << Message(Result);
	}
}

TEST_F(SequencerAssets, TheEnginesContentIsNoPlaceForASequence)
{
	// /Engine is mounted and a valid root, but its folder belongs to the engine installation.
	for (const char* Path : { "/Engine/Cin", "/ENGINE/Cin" })
	{
		SCOPED_TRACE(Path);
		FTessaronActionResult Result;
		// The JSON is joined from pieces because the path varies. The joined string is a temporary
		// that lives until the end of the full expression, so its c_str() stays valid throughout
		// the call.
		EXPECT_EQ(Create((std::string(R"J({"name":"Shot","path":")J") + Path + R"J("})J").c_str(), &Result), nullptr);
		EXPECT_EQ(Result.ErrorCode, -32602);
		// The path is echoed as typed, /ENGINE included, while the explanation always spells the
		// root /Engine. The root is therefore compared without regard to case.
		EXPECT_EQ(Message(Result), std::string("Invalid package path '") + Path
			+ "/Shot': /Engine is the engine's own content; new assets go under /Game (the project's Content folder) or a project plug-in's content root");
		FString Error;
		EXPECT_EQ(FTessaronSequencerActions::LoadSequence(TEXT("/Engine/Cin/Shot"), Error), nullptr);
		// LoadSequence speaks for what can be loaded; this asks the package system as well whether
		// a package of that name exists.
		EXPECT_FALSE(FPackageName::DoesPackageExist(TEXT("/Engine/Cin/Shot")));
	}
}

TEST_F(SequencerAssets, NamesWithPathCharactersAreRefusedBeforeAnythingIsMade)
{
	struct FCase
	{
		const char* Params;
		const char* Error;
		// The object path the asset would answer to if the bad name were let through. Looking it
		// up afterwards shows that nothing was made under it.
		const TCHAR* WouldBe;
	};
	const FCase Cases[] = {
		// Would make an asset named "Sub/Shot" that its own package path cannot find.
		{R"J({"name":"Sub/Shot","path":"/Game/Cin"})J", "Invalid asset name 'Sub/Shot': it may not contain '/' or '.'", TEXT("/Game/Cin/Sub/Shot.Sub/Shot")},
		// Passes as the object path of /Game/Cin/Shot, but no package of that name is made.
		{R"J({"name":"Shot.Shot","path":"/Game/Cin"})J", "Invalid asset name 'Shot.Shot': it may not contain '/' or '.'", TEXT("/Game/Cin/Shot.Shot")},
	};
	for (const FCase& Case : Cases)
	{
		FTessaronActionResult Result;
		EXPECT_EQ(Create(Case.Params, &Result), nullptr) << Case.Params;
		EXPECT_EQ(Message(Result), Case.Error) << Case.Params;
		EXPECT_EQ(Result.ErrorCode, -32602) << Case.Params;
		FString Error;
		EXPECT_EQ(FTessaronSequencerActions::LoadSequence(Case.WouldBe, Error), nullptr) << Case.Params;
	}
}

TEST_F(SequencerAssets, MissingParamsAndExistingAssets)
{
	struct FCase
	{
		const char* Params;
		const char* Error;
		int32 Code;
	};
	// An empty string is treated like an absent field, and the message names the field at fault.
	// With "name" missing and "path" given, only "name" is reported.
	const FCase Cases[] = {
		{R"J({"path":"/Game/Cin"})J", "Missing 'name'", -32602},
		{R"J({"name":"","path":"/Game/Cin"})J", "Missing 'name'", -32602},
		{R"J({"name":"A"})J", "Missing 'path'", -32602},
		{R"J({"name":"A","path":""})J", "Missing 'path'", -32602},
	};
	for (const FCase& Case : Cases)
	{
		FTessaronActionResult Result;
		EXPECT_EQ(Create(Case.Params, &Result), nullptr);
		EXPECT_EQ(Message(Result), Case.Error) << Case.Params;
		EXPECT_EQ(Result.ErrorCode, Case.Code);
	}
	// A null parameter object is answered with an error of its own, before any field is read.
	EXPECT_EQ(Utf8(FTessaronSequencerActions::HandleCreateSequence(nullptr).ErrorMessage), "Missing params");
	ASSERT_NE(Create(R"J({"name":"Twice","path":"/Game/Cin"})J"), nullptr);
	FTessaronActionResult Again;
	EXPECT_EQ(Create(R"J({"name":"Twice","path":"/Game/Cin"})J", &Again), nullptr);
	EXPECT_EQ(Message(Again), "Failed to create Level Sequence at /Game/Cin/Twice");
	// The parameters were well formed and the failure came from the state of the project, hence a
	// different code from the refusals above.
	EXPECT_EQ(Again.ErrorCode, -32603);
}

TEST_F(SequencerAssets, CameraIsFoundSpawnedOrShared)
{
	AActor* Mesh = PlaceMesh(TEXT("Hero"));
	struct FCase
	{
		const char* Params;
		bool bSpawns;
	};
	// The cases must run in this order. S1 needs the mesh placed above, and S3 counts on the
	// camera that S2 spawned.
	const FCase Cases[] = {
		// An existing actor of any class is taken as the camera; labels compare without case.
		{R"J({"name":"S1","path":"/Game/Cin","camera_name":"hero"})J", false},
		{R"J({"name":"S2","path":"/Game/Cin","camera_name":"ShotCam"})J", true},
		// The second sequence finds the camera the first one spawned.
		{R"J({"name":"S3","path":"/Game/Cin","camera_name":"ShotCam"})J", false},
	};
	for (const FCase& Case : Cases)
	{
		// The count is taken just before the call, so the difference afterwards is what this one
		// call spawned: one actor for S2, none for S1 and S3.
		const int32 ActorsBefore = World()->GetCurrentLevel()->Actors.Num();
		FTessaronActionResult Result;
		ULevelSequence* Sequence = Create(Case.Params, &Result);
		ASSERT_NE(Sequence, nullptr) << Case.Params;
		EXPECT_EQ(World()->GetCurrentLevel()->Actors.Num(), ActorsBefore + (Case.bSpawns ? 1 : 0)) << Case.Params;
		const std::string Guid = Utf8(Result.Result->GetStringField(TEXT("camera_binding_guid")));
		EXPECT_TRUE(std::regex_match(Guid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))) << Guid;

		UMovieScene* MovieScene = Sequence->GetMovieScene();
		// Checked with ASSERT, like the section count below, because a wrong count makes the later
		// checks meaningless and indexing an empty list is not allowed.
		ASSERT_EQ(MovieScene->GetPossessableCount(), 1);
		UMovieSceneCameraCutTrack* Cuts = MovieScene->FindTrack<UMovieSceneCameraCutTrack>();
		ASSERT_NE(Cuts, nullptr);
		ASSERT_EQ(Cuts->GetAllSections().Num(), 1);
		const UMovieSceneCameraCutSection* Cut = Cast<UMovieSceneCameraCutSection>(Cuts->GetAllSections()[0]);
		// The answer, the possessable and the cut must agree on one GUID. A cut holding another
		// GUID would point at no camera when played.
		EXPECT_EQ(Utf8(Cut->GetCameraBindingID().GetGuid().ToString(EGuidFormats::DigitsWithHyphens)), Guid);
		// The cut spans the whole playback range, so the camera is in use from the first frame to
		// the last.
		EXPECT_TRUE(Cut->GetRange() == MovieScene->GetPlaybackRange());
	}
	// The lookup ignores case, yet the label keeps the spelling it was spawned with, ShotCam.
	AActor* Spawned = FTessaronSequencerActions::FindActorByLabel(TEXT("SHOTCAM"));
	ASSERT_NE(Spawned, nullptr);
	EXPECT_TRUE(Spawned->IsA(ACineCameraActor::StaticClass()));
	EXPECT_EQ(Utf8(Spawned->GetActorLabel()), "ShotCam");
	// Spawning changes the level, so the package that holds the actor must be marked as changed
	// too.
	EXPECT_TRUE(Spawned->GetPackage()->IsDirty());
	EXPECT_EQ(FTessaronSequencerActions::FindActorByLabel(TEXT("hero")), Mesh);
}

TEST_F(SequencerAssets, OpenCloseAndLock)
{
	ASSERT_NE(Create(R"J({"name":"Shot","path":"/Game/Cin"})J"), nullptr);
	// The lock is switched on before the first open, which does not mention it and reports it as
	// on. The second open passes false and must turn it off.
	ULevelSequenceEditorBlueprintLibrary::SetLockCameraCutToViewport(true);
	FTessaronActionResult Opened = FTessaronSequencerActions::HandleOpenSequence(Json(R"J({"sequence_path":"/Game/Cin/Shot"})J"));
	EXPECT_EQ(Text(Opened.Result), R"J({"opened":true,"path":"/Game/Cin/Shot.Shot","camera_cut_locked":true})J");
	Opened = FTessaronSequencerActions::HandleOpenSequence(Json(R"J({"sequence_path":"/Game/Cin/Shot","lock_camera_cut":false})J"));
	EXPECT_EQ(Text(Opened.Result), R"J({"opened":true,"path":"/Game/Cin/Shot.Shot","camera_cut_locked":false})J");

	EXPECT_EQ(Text(Run(TEXT("close_sequence"), nullptr).Result), R"J({"closed":true,"sequence":"/Game/Cin/Shot.Shot"})J");
	// Closing with nothing open is still answered with a result object: closed is false and a
	// message says why.
	EXPECT_EQ(Text(Run(TEXT("close_sequence"), nullptr).Result), R"J({"closed":false,"message":"No Level Sequence is open"})J");
	const FTessaronActionResult Missing = FTessaronSequencerActions::HandleOpenSequence(Json(R"J({"sequence_path":"/Game/Cin/None"})J"));
	EXPECT_EQ(Message(Missing), "Level sequence not found: /Game/Cin/None");
	EXPECT_EQ(Missing.ErrorCode, -32603);
}

TEST_F(SequencerAssets, GetInfoDescribesRangesBindingsAndTopLevelTracks)
{
	ULevelSequence* Sequence = Create(R"J({"name":"Info","path":"/Game/Cin","duration":2,"camera_name":"Cam"})J");
	ASSERT_NE(Sequence, nullptr);
	UMovieScene* MovieScene = Sequence->GetMovieScene();
	// This binding has no possessable behind it. Its reported name is empty although it was added
	// as "Orphan", so names are taken from the possessable and not from the binding.
	const FGuid Orphan = FGuid(1, 2, 3, 4);
	MovieScene->AddGivenBinding(FMovieSceneBinding(Orphan, TEXT("Orphan")));
	FTessaronActionResult Info = FTessaronSequencerActions::HandleGetInfo(Json(R"J({"sequence_path":"/Game/Cin/Info"})J"));
	ASSERT_TRUE(Info.bSuccess) << Message(Info);
	const std::string Camera = Utf8(MovieScene->GetPossessable(0).GetGuid().ToString(EGuidFormats::DigitsWithHyphens));
	// Comparing the whole text fixes the order of the fields as well as their values. Two seconds
	// give an end of 48000. The camera has no tracks of its own, since the cut track belongs to
	// the sequence and is listed under master_tracks.
	EXPECT_EQ(Text(Info.Result),
		R"J({"path":"/Game/Cin/Info.Info","tick_resolution":"24000/1","display_rate":"30/1","display_rate_decimal":30,)J"
		R"J("playback_range_ticks":{"start":0,"end":48000},"duration_seconds":2,)J"
		R"J("bindings":[{"guid":")J" + Camera + R"J(","name":"Cam","track_count":0},{"guid":")J" + Utf8(Orphan.ToString(EGuidFormats::DigitsWithHyphens)) + R"J(","name":"","track_count":0}],)J"
		R"J("master_tracks":[{"class":"MovieSceneCameraCutTrack","name":"None","section_count":1}]})J");

	// With an open upper bound there is no last frame. The end and the duration cannot be worked
	// out, so both are left out instead of being given as zero.
	MovieScene->SetPlaybackRange(TRange<FFrameNumber>(TRangeBound<FFrameNumber>::Inclusive(0), TRangeBound<FFrameNumber>::Open()));
	Info = FTessaronSequencerActions::HandleGetInfo(Json(R"J({"sequence_path":"/Game/Cin/Info"})J"));
	EXPECT_EQ(Text(Info.Result->GetObjectField(TEXT("playback_range_ticks"))), R"J({"start":0})J");
	EXPECT_FALSE(Info.Result->HasField(TEXT("duration_seconds")));
}
