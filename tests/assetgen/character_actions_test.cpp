// generate_image, generate_animated_3d and rig_mesh on the Meshy and fal fakes: the provider's pipeline,
// the imports that end the jobs, and the credits a failed run still costs.
#include "Animation/AnimSequence.h"
#include "Animation/Skeleton.h"
#include "AssetRegistry/AssetRegistryModule.h"
#include "EditorAssetLibrary.h"
#include "Engine/SkeletalMesh.h"
#include "Engine/StaticMesh.h"
#include "HAL/PlatformFileManager.h"
#include "ImageTestSupport.h"
#include "Misc/FileHelper.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "../assetimport/NamedPartsModel.h"

using namespace AssetGenTest;

namespace
{
	// Drives the image, character and rigging actions through the tool registry against the
	// loopback fakes, then checks the immediate reply, the ended job, the imported assets and the
	// session's credit total. Where the reply itself matters a test uses Call and then Finish,
	// which runs the virtual clock until the job has ended; elsewhere Run gives back the ended job
	// directly. Submissions returns the request bodies a fake endpoint has received so far in the
	// test, so later checks count on from earlier ones. The rig tests first need a source mesh,
	// which the helper below builds in memory as a flat strip of triangles.
	UStaticMesh* MakeCharacterMesh(const TCHAR* PackageName, int32 Triangles)
	{
		// The package name must lie under /Game/, because the fixture's TearDown discards just
		// those packages; a mesh elsewhere would still be in memory for the next test.
		UPackage* Package = CreatePackage(PackageName);
		// The object takes the last part of the package name, so /Game/Demo/SM_Hero holds SM_Hero
		// and a bare package path is enough to find it. Nothing is written to disk here:
		// RF_Standalone keeps the mesh alive although no other object refers to it.
		UStaticMesh* Mesh = NewObject<UStaticMesh>(Package, FName(*FPackageName::GetShortName(PackageName)), RF_Public | RF_Standalone);
		StandIn::FMeshGeometry Geometry;
		// A strip needs two vertices more than it has triangles. The integer division and the
		// remainder walk them in a zigzag: (0,0), (0,1), (1,0), (1,1), (2,0) and so on, so no
		// triangle has zero area.
		for (int32 Index = 0; Index < Triangles + 2; ++Index)
		{
			Geometry.Positions.Add(FVector(Index / 2, Index % 2, 0));
		}
		// Neighbouring triangles share two vertices. For 12 triangles there are 14 vertices, and
		// the last triangle uses 11, 12 and 13, which is the end of the array.
		for (int32 Index = 0; Index < Triangles; ++Index)
		{
			Geometry.Indices.Append({Index, Index + 1, Index + 2});
		}
		Mesh->SetStandInGeometry(MoveTemp(Geometry));
		return Mesh;
	}
}

class CharacterActions : public FImageFixture
{
};

// The request carries a parameter the vendor has no use for and a style that has no field of its
// own: the first must come back as a note, the second must end up in the prompt text.
TEST_F(CharacterActions, GenerateImageImportsTheMeshyPictureWithTheResolutionNote)
{
	const FTessaronActionResult Reply = Call(TEXT("generate_image"), TEXT("{\"prompt\":\"a knight\",\"resolution\":512,\"style_preset\":\"ink\"}"));
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	EXPECT_EQ(Reply.Result->GetNumberField(TEXT("estimated_credits")), 9);
	const FTessaronAsyncJob Done = Finish(Str(JobIdOf(Reply)));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	EXPECT_EQ(Utf8(Done.Result->GetStringField(TEXT("vendor"))), "meshy");
	EXPECT_EQ(Utf8(Done.Result->GetStringField(TEXT("note"))),
		"Meshy text-to-image has no resolution parameter; output size follows aspect_ratio. 'resolution' was ignored.");
	EXPECT_EQ(Done.Result->GetNumberField(TEXT("credits_spent")), 9);
	const FString Local = Done.Result->GetStringField(TEXT("local_image_path"));
	EXPECT_TRUE(Local.EndsWith(TEXT("/image.png"))) << Utf8(Local);
	EXPECT_TRUE(FPaths::FileExists(Local));
	// The session total is checked besides the job's own figure, since the job could report its
	// credits without charging them.
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 9);
	const FString AssetPath = Done.Result->GetStringField(TEXT("asset_path"));
	// The asset path is a long package name, so it is turned into a file name with the asset
	// extension to prove that the import was saved and not just held in memory.
	EXPECT_TRUE(FPaths::FileExists(FPackageName::LongPackageNameToFilename(AssetPath, FPackageName::GetAssetPackageExtension()))) << Utf8(AssetPath);
	const auto Bodies = Meshy.Submissions("text-to-image");
	ASSERT_EQ(Bodies.size(), 1u);
	// The style preset is appended to the prompt as a sentence: "a knight" with the preset "ink"
	// is sent as "a knight Style: ink."
	EXPECT_EQ(Bodies[0]["prompt"], "a knight Style: ink.");

	// The same action without a resolution must leave the note out altogether, which shows that
	// the note answers the parameter and is not a fixed text.
	const FTessaronAsyncJob Plain = Run(TEXT("generate_image"), TEXT("{\"prompt\":\"a knight\"}"));
	ASSERT_EQ(Plain.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Plain.Error);
	EXPECT_FALSE(Plain.Result->HasField(TEXT("note")));
}

TEST_F(CharacterActions, GenerateImageWhoseDownloadCannotReachTheDiskFailsClearly)
{
	// Every download goes to a file as it arrives: without room for it the job fails and says why.
	Meshy.SetFile("image.png", fake_meshy::MakePng(64, 64));
	// Declared outside the block so that the job can be examined once the limit has gone out of
	// scope.
	FTessaronAsyncJob Done;
	{
		FFileSizeLimit NoRoom(8);
		Done = Run(TEXT("generate_image"), TEXT("{\"prompt\":\"a knight\"}"));
	}
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Failed);
	EXPECT_TRUE(Done.Error.Contains(TEXT("could not be written to disk"))) << Utf8(Done.Error);
}

// Follows one character from prompt to clips. The vendor's task ids show the chain: the picture is
// task-1, the model made from it task-2 and the rig task-3.
TEST_F(CharacterActions, AnimatedCharacterRunsFiveStagesAndImportsMeshSkeletonAndClips)
{
	// The spaces around both values and the capitals in the pose are deliberate: the name must
	// come back as SK_Hero and the pose must reach the vendor as t-pose.
	const FTessaronActionResult Reply = Call(TEXT("generate_animated_3d"), TEXT("{\"prompt\":\"a hero\",\"asset_name\":\" SK_Hero \",\"pose_mode\":\" T-Pose \"}"));
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	// The estimate fits the prices seen in the other tests here: 9 for the picture, 5 for the rig
	// and 3 for one clip, which leaves 15 for the model.
	EXPECT_EQ(Reply.Result->GetNumberField(TEXT("estimated_credits")), 32);
	const FTessaronAsyncJob Done = Finish(Str(JobIdOf(Reply)));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	const TSharedPtr<FJsonObject> Result = Done.Result;
	EXPECT_EQ(Result->GetNumberField(TEXT("credits_spent")), 32);
	EXPECT_EQ(Utf8(Result->GetStringField(TEXT("asset_name"))), "SK_Hero");
	EXPECT_EQ(Utf8(Result->GetStringField(TEXT("image_to_3d_task_id"))), "task-2");
	EXPECT_EQ(Utf8(Result->GetStringField(TEXT("rig_task_id"))), "task-3");
	USkeletalMesh* Mesh = LoadObject<USkeletalMesh>(nullptr, *Result->GetStringField(TEXT("skeletal_mesh_path")));
	ASSERT_NE(Mesh, nullptr);
	USkeleton* Skeleton = LoadObject<USkeleton>(nullptr, *Result->GetStringField(TEXT("skeleton_path")));
	ASSERT_NE(Skeleton, nullptr);
	const std::vector<std::string> Basic = Strings(Result, TEXT("basic_animation_paths"));
	// The size is asserted before the entries are indexed, because a failed ASSERT leaves the test
	// while an EXPECT would go on to read past the end. Walking comes before running, an order
	// that AClipThatCouldNotBeSavedIsNamedWithWhy also relies on.
	ASSERT_EQ(Basic.size(), 2u);
	EXPECT_NE(Basic[0].find("SK_Hero_walking"), std::string::npos) << Basic[0];
	EXPECT_NE(Basic[1].find("SK_Hero_running"), std::string::npos) << Basic[1];
	for (const std::string& Clip : Basic)
	{
		UAnimSequence* Sequence = LoadObject<UAnimSequence>(nullptr, *Str(Clip));
		ASSERT_NE(Sequence, nullptr) << Clip;
		// Comparing pointers works because LoadObject gives back the object already in memory. A
		// clip bound to another skeleton, even one with equal bones, would fail here and could not
		// simply be played on this mesh.
		EXPECT_EQ(Sequence->GetSkeleton(), Skeleton);
	}
	EXPECT_GE(Strings(Result, TEXT("animation_paths")).size(), 3u);
	EXPECT_TRUE(FPaths::FileExists(Result->GetStringField(TEXT("preview_image_path"))));
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 32);
	const auto Model = Meshy.Submissions("image-to-3d");
	ASSERT_EQ(Model.size(), 1u);
	// The model is asked for by the id of the picture's task, not by an image address.
	// RefusedImageTaskIdIsRetriedOnceWithTheImageUrl covers the other way.
	EXPECT_EQ(Model[0]["input_task_id"], "task-1");
	EXPECT_EQ(Model[0]["pose_mode"], "t-pose");
	// The request named no animation, yet one is submitted with action 0, the default.
	EXPECT_EQ(Meshy.Submissions("animations")[0]["action_id"], 0);
}

// The model step first refers to the picture by task id. When the vendor answers 400, the same
// step is sent once more with the picture's address in place of the id.
TEST_F(CharacterActions, RefusedImageTaskIdIsRetriedOnceWithTheImageUrl)
{
	fake_meshy::Fault Refused;
	Refused.match = "POST /openapi/v1/image-to-3d";
	Refused.status = 400;
	Refused.body = R"({"message":"input_task_id not accepted"})";
	Refused.times = 1;
	Meshy.AddFault(Refused);
	// Without rigging the run ends after the model, so the count of model submissions is what this
	// test is about and no later stage can fail it.
	const FTessaronAsyncJob Done = Run(TEXT("generate_animated_3d"), TEXT("{\"prompt\":\"a hero\",\"auto_rig\":false}"));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	const auto Bodies = Meshy.Submissions("image-to-3d");
	// The fake records refused submissions too, hence two bodies: index 0 is the refused one and
	// index 1 the retry.
	ASSERT_EQ(Bodies.size(), 2u);
	EXPECT_FALSE(Bodies[1].contains("input_task_id"));
	EXPECT_EQ(Bodies[1]["image_url"].get<std::string>().find("/files/image.png") != std::string::npos, true) << Bodies[1].dump();

	// A second refusal is not retried again.
	Refused.times = 2;
	// With two refusals armed, a third submission would be accepted, so one retry too many would
	// show as a completed job. The expected count of 4 is the 2 bodies from the run above plus 2
	// from this one.
	Meshy.AddFault(Refused);
	const FTessaronAsyncJob Failed = Run(TEXT("generate_animated_3d"), TEXT("{\"prompt\":\"a hero\",\"auto_rig\":false}"));
	EXPECT_EQ(Failed.Status, ETessaronAsyncJobStatus::Failed);
	EXPECT_EQ(Meshy.Submissions("image-to-3d").size(), 4u);
}

// The rigging request wants metres while the action takes centimetres or a size class, so 175
// becomes 1.75. The table also shows that a class is matched without regard to case, that an
// unknown class such as "blob" falls back to 1.7, and that a target of 1 cm beside hand_prop is
// sent as 0.2 and not as 0.01.
TEST_F(CharacterActions, RigHeightComesFromTheTargetOrTheSizeClass)
{
	struct FCase
	{
		const TCHAR* Params;
		double Height;
	};
	const FCase Cases[] = {
		{TEXT("\"target_height_cm\":175"), 1.75},
		{TEXT("\"size_class\":\"VEHICLE\""), 4.0},
		{TEXT("\"size_class\":\"hand_prop\",\"target_height_cm\":1"), 0.2},
		{TEXT("\"size_class\":\"blob\""), 1.7},
	};
	for (size_t Index = 0; Index < UE_ARRAY_COUNT(Cases); ++Index)
	{
		const FTessaronAsyncJob Done = Run(TEXT("generate_animated_3d"), FString::Printf(TEXT("{\"prompt\":\"a hero\",\"import_basic_animations\":false,%s}"), Cases[Index].Params));
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
		const auto Rigs = Meshy.Submissions("rigging");
		// One rig is submitted per case and the list grows over the loop, so the entry at Index
		// belongs to the current case.
		ASSERT_EQ(Rigs.size(), Index + 1);
		// The height has been through a unit conversion and JSON, so it is compared with a
		// tolerance.
		EXPECT_NEAR(Rigs[Index]["height_meters"].get<double>(), Cases[Index].Height, 1e-6) << Utf8(Cases[Index].Params);
	}
}

// The vendor's own consumption figures differ from the estimate on purpose. What is charged must
// be what the tasks reported, including the task that failed.
TEST_F(CharacterActions, FailedRunsStillChargeTheCreditsTheirTasksReported)
{
	Meshy.SetConsumedCredits("text-to-image", 6);
	Meshy.SetConsumedCredits("image-to-3d", 20);
	Meshy.SetConsumedCredits("rigging", 5);
	Meshy.SetConsumedCredits("animations", 3);
	Meshy.FailTasks("animations", "clip rejected");
	const FTessaronAsyncJob Done = Run(TEXT("generate_animated_3d"), TEXT("{\"prompt\":\"a hero\"}"));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Failed);
	EXPECT_NE(Utf8(Done.Error).find("clip rejected"), std::string::npos) << Utf8(Done.Error);
	// 6 + 20 + 5 + 3 is 34, while the estimate for such a run is 32, so a charge made from the
	// estimate would not pass.
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 6 + 20 + 5 + 3);

	MakeCharacterMesh(TEXT("/Game/Demo/SM_Hero"), 12);
	// The clip failure set above is still armed, but rigging comes first and ends this job, so the
	// rig's 5 credits are the single addition: 34 + 5 = 39.
	Meshy.FailTasks("rigging", "not humanoid");
	const FTessaronAsyncJob Rig = Run(TEXT("rig_mesh"), TEXT("{\"asset_path\":\"/Game/Demo/SM_Hero\",\"method\":\"meshy\"}"));
	ASSERT_EQ(Rig.Status, ETessaronAsyncJobStatus::Failed);
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 34 + 5);
}

TEST_F(CharacterActions, ACharacterOrRigThatCannotBeSavedSaysSoAndLeavesNothing)
{
	// A folder name longer than a file name may be: the model imports in memory, but none of its packages can be
	// written. The job names that as its reason, not an import that brought nothing.
	MakeCharacterMesh(TEXT("/Game/Demo/SM_Unsaved"), 12);
	struct FCase
	{
		const TCHAR* Action;
		const TCHAR* Params;
		const char* Reason;
	};
	const FCase Cases[] = {
		{TEXT("generate_animated_3d"), TEXT("\"prompt\":\"a hero\""), "The character was imported but not saved: could not save "},
		{TEXT("rig_mesh"), TEXT("\"asset_path\":\"/Game/Demo/SM_Unsaved\",\"method\":\"meshy\""), "The rigged model was imported but not saved: could not save "},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Utf8(Case.Action));
		// Common file systems allow 255 bytes in one path component, so 300 characters fail when
		// the folder is to be created. The name is still a valid package path, and so the
		// parameter checks let it through.
		const FString Folder = TEXT("/Game/") + FString::ChrN(300, TEXT('c'));
		const FTessaronAsyncJob Done = Run(Case.Action, FString::Printf(TEXT("{%s,\"destination\":\"%s\"}"), Case.Params, *Folder));
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Failed);
		// rfind with position 0 matches at the start or not at all, so this is a prefix test. The
		// slash after the folder shows that the message goes on to name a package in it.
		EXPECT_EQ(Utf8(Done.Error).rfind(std::string(Case.Reason) + Utf8(Folder) + "/", 0), 0u) << Utf8(Done.Error);
		TArray<FAssetData> Left;
		// The last argument makes the search recursive, so a leftover in a subfolder would be
		// found too. The registry also knows assets that exist only in memory, which is where an
		// unsaved import would linger.
		FAssetRegistryModule::GetRegistry().GetAssetsByPath(FName(*Folder), Left, true);
		EXPECT_EQ(Left.Num(), 0);
	}
}

// A basic clip that could not be saved (the earlier clip of its name is read-only, not checked out) does not stop
// the job, which completes with the other clips; the result names the clip, its file and why, and the earlier
// clip's file stays byte for byte. A run whose clips are all saved lists them as before and names none.
TEST_F(CharacterActions, AClipThatCouldNotBeSavedIsNamedWithWhy)
{
	MakeCharacterMesh(TEXT("/Game/Demo/SM_Walker"), 12);
	struct FCase
	{
		const TCHAR* Action;
		const TCHAR* Params;
	};
	const FCase Cases[] = {
		{TEXT("generate_animated_3d"), TEXT("{\"prompt\":\"a hero\",\"asset_name\":\"SK_Walker\",\"destination\":\"/Game/ClipTests/Character\"}")},
		{TEXT("rig_mesh"), TEXT("{\"asset_path\":\"/Game/Demo/SM_Walker\",\"method\":\"meshy\",\"asset_name\":\"SK_WalkerRig\",\"destination\":\"/Game/ClipTests/Rig\"}")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Utf8(Case.Action));
		// The first run creates both clips with nothing in the way and gives the paths the second
		// run is measured against.
		const FTessaronAsyncJob First = Run(Case.Action, Case.Params);
		ASSERT_EQ(First.Status, ETessaronAsyncJobStatus::Completed) << Utf8(First.Error);
		const std::vector<std::string> Saved = Strings(First.Result, TEXT("basic_animation_paths"));
		ASSERT_EQ(Saved.size(), 2u);
		EXPECT_FALSE(First.Result->HasField(TEXT("not_imported")));
		const std::string Walking = Saved[0];
		ASSERT_NE(Walking.find("_walking"), std::string::npos) << Walking;
		// The result holds an object path, package and object name together. The object part has
		// to come off before the package name can be turned into a file name.
		const FString File = FPaths::ConvertRelativePathToFull(
			FPackageName::LongPackageNameToFilename(FPackageName::ObjectPathToPackageName(Str(Walking)), FPackageName::GetAssetPackageExtension()));
		TArray<uint8> Before;
		ASSERT_TRUE(FFileHelper::LoadFileToArray(Before, *File)) << Utf8(File);

		// The read-only flag spans the second run alone. It is cleared before the first ASSERT,
		// because a failed ASSERT returns from the test and would leave the file locked.
		FPlatformFileManager::Get().GetPlatformFile().SetReadOnly(*File, true);
		const FTessaronAsyncJob Again = Run(Case.Action, Case.Params);
		FPlatformFileManager::Get().GetPlatformFile().SetReadOnly(*File, false);
		ASSERT_EQ(Again.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Again.Error);
		// The remaining clip must have the very path it had in the first run: a repeated job
		// writes over its own assets and does not take new names.
		EXPECT_EQ(Strings(Again.Result, TEXT("basic_animation_paths")), std::vector<std::string>{Saved[1]});
		for (const std::string& Path : Strings(Again.Result, TEXT("animation_paths")))
		{
			// The wider list of clips must not mention the unsaved one either, or a caller would
			// try to load a clip that this run did not deliver.
			EXPECT_EQ(Path.find("_walking"), std::string::npos) << Path;
		}
		const TArray<TSharedPtr<FJsonValue>>* NotImported = nullptr;
		ASSERT_TRUE(Again.Result->TryGetArrayField(TEXT("not_imported"), NotImported));
		ASSERT_EQ(NotImported->Num(), 1);
		const TSharedPtr<FJsonObject> Clip = (*NotImported)[0]->AsObject();
		EXPECT_EQ(Utf8(Clip->GetStringField(TEXT("clip"))), "walking");
		EXPECT_TRUE(FPaths::FileExists(Clip->GetStringField(TEXT("file")))) << Utf8(Clip->GetStringField(TEXT("file")));
		const std::string Reason = Utf8(Clip->GetStringField(TEXT("reason")));
		EXPECT_NE(Reason.find("not saved"), std::string::npos) << Reason;
		// The reason has to name the package that refused the save, so that the user knows which
		// file to make writable.
		EXPECT_NE(Reason.find(Utf8(FPackageName::ObjectPathToPackageName(Str(Walking)))), std::string::npos) << Reason;
		TArray<uint8> After;
		ASSERT_TRUE(FFileHelper::LoadFileToArray(After, *File));
		EXPECT_EQ(After, Before);
	}
}

TEST_F(CharacterActions, ACharacterOrRigBesideAGeneratedMeshListsWhatItRenamed)
{
	// Characters and rigs land beside generated meshes, and the engine names every model's material after the name
	// inside its file ("Material0"): a character's or rig's material that a generation holds takes the next free
	// name, and the result lists it in renamed_assets, as generate_3d does; the generated mesh is kept byte for byte,
	// and the same job again lands in the same slots. With the default naming (after the asset name) nothing clashes
	// and nothing is listed; a basic clip whose name the user's asset holds is listed too.
	MakeCharacterMesh(TEXT("/Game/Demo/SM_Posed"), 12);
	// The service's rigged and animated files, each with the material every model of it names alike.
	auto WithMaterial = [](std::string Fbx)
	{
		// The material record goes in just ahead of the brace that closes the block before
		// Connections, which makes it the last entry of that block. If the generated text lost
		// that marker, rfind would return npos and insert would throw, so the test would fail
		// loudly.
		return Fbx.insert(Fbx.rfind("}\nConnections:"), "\tMaterial: 5000, \"Material::Material0\", \"\" {\n\t}\n");
	};
	// Both files are replaced before any job runs, since rig and clips are fetched separately and
	// each file can bring in the material.
	Meshy.SetFile("rigged.fbx", WithMaterial(fake_meshy::MakeAsciiFbx(24, true, { "Idle" })));
	Meshy.SetFile("animated.fbx", WithMaterial(fake_meshy::MakeAsciiFbx(24, true, { "Wave", "Walk" })));
	const std::string NotMade = "an asset this job did not make already had the name";
	struct FCase
	{
		const char* Name;
		bool bFromFile;
		const TCHAR* Action;
		const TCHAR* Params;
		// The exact rename lines expected in the result; an empty list means that nothing may be
		// reported.
		std::vector<std::string> Renames;
		// An asset the user keeps in the folder; empty: none.
		std::string HandMade;
	};
	const FCase Cases[] = {
		{ "a character", true, TEXT("generate_animated_3d"), TEXT("\"prompt\":\"a hero\",\"asset_name\":\"SK_Hero\""), { "Material0 -> Material0_1: " + NotMade } },
		{ "a character with the default naming", false, TEXT("generate_animated_3d"), TEXT("\"prompt\":\"a hero\",\"asset_name\":\"SK_Hero\""), {} },
		{ "a rig", true, TEXT("rig_mesh"), TEXT("\"asset_path\":\"/Game/Demo/SM_Posed\",\"method\":\"meshy\",\"asset_name\":\"SK_Posed\""),
			{ "Material0 -> Material0_1: " + NotMade } },
		{ "a rig with the default naming", false, TEXT("rig_mesh"), TEXT("\"asset_path\":\"/Game/Demo/SM_Posed\",\"method\":\"meshy\",\"asset_name\":\"SK_Posed\""),
			{} },
		{ "a character whose clip's name the user's asset holds", false, TEXT("generate_animated_3d"), TEXT("\"prompt\":\"a hero\",\"asset_name\":\"SK_Hero\""),
			{ "SK_Hero_walking_Walking -> SK_Hero_walking_1_Walking: " + NotMade }, "SK_Hero_walking_Walking" },
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Lives for the whole case, so the generated mesh and the job that lands beside it are
		// named under the same rule.
		const ImportTest::FAssetNamesFromFile Naming(Case.bFromFile);
		// Each case has its own folder. In a shared one the second case would meet the first one's
		// Material0_1 and the expected names would shift.
		const FString Folder = FString::Printf(TEXT("/Game/Beside%d"), Index++);
		if (!Case.HandMade.empty())
		{
			// The user's asset must be there before any job runs, and it is saved so that it has a
			// package file. It then counts among the files listed below and is held to the same
			// byte for byte check.
			ASSERT_TRUE(UEditorAssetLibrary::SaveLoadedAsset(MakeCharacterMesh(*(Folder / Str(Case.HandMade)), 2), false));
		}
		// This run takes the plain name Material0 when names come from the file, and so sets up
		// the clash.
		const FTessaronAsyncJob Mesh = Run(TEXT("generate_3d"), FString::Printf(TEXT("{\"prompt\":\"a crate\",\"destination\":\"%s\"}"), *Folder));
		ASSERT_EQ(Mesh.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Mesh.Error);
		// The "x" is a made-up asset name: a folder cannot be converted directly, so a package in
		// it is converted and its last part cut off again.
		const std::filesystem::path OnDisk = Utf8(FPaths::GetPath(FPackageName::LongPackageNameToFilename(Folder / TEXT("x"), FPackageName::GetAssetPackageExtension())));
		std::vector<std::string> Generated;
		// The list is taken before the character or rig arrives. That job's own files may change
		// when it runs again, so they must stay out of the comparison.
		for (const auto& [File, Bytes] : ImportTest::PackageFilesIn(OnDisk))
		{
			Generated.push_back(File);
		}
		// The second round shows that a job recognises its own assets: it must report Material0_1
		// again and not move on to a further free name.
		for (const char* Round : { "first", "again" })
		{
			SCOPED_TRACE(Round);
			const std::map<std::string, std::string> Before = ImportTest::PackageFilesIn(OnDisk);
			const FTessaronAsyncJob Done = Run(Case.Action, FString::Printf(TEXT("{%s,\"destination\":\"%s\"}"), Case.Params, *Folder));
			ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
			EXPECT_EQ(ImportTest::RenamesSaid(Done.Result), Case.Renames);
			const std::map<std::string, std::string> After = ImportTest::PackageFilesIn(OnDisk);
			for (const std::string& File : Generated)
			{
				// Checked with ASSERT because at() below throws on a missing key.
				ASSERT_TRUE(After.count(File)) << File;
				EXPECT_EQ(After.at(File), Before.at(File)) << File << " of the generated mesh is kept byte for byte";
			}
		}
	}
}

// Crosses the method with the two conditions for the vendor, a key and asset generation being on.
// "auto" falls back to the native rig when either is missing, while an explicit "meshy" is refused
// with the reason, and the method is matched without regard to case.
TEST_F(CharacterActions, RigMeshMethodsAsATable)
{
	MakeCharacterMesh(TEXT("/Game/Demo/SM_Crate"), 12);
	UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
	struct FCase
	{
		const TCHAR* Method;
		bool bMeshyKey;
		bool bAssetGen;
		std::string Expect;
	};
	const FCase Cases[] = {
		{TEXT("native"), true, true, "native"},
		{TEXT("auto"), false, true, "native"},
		{TEXT("auto"), true, false, "native"},
		{TEXT("AUTO"), true, true, "meshy"},
		{TEXT("Meshy"), true, true, "meshy"},
		{TEXT("meshy"), true, false, "error:rig_mesh meshy: no asset-gen provider available"},
		{TEXT("meshy"), false, true, "error:rig_mesh meshy: active asset-gen vendor is not Meshy or not configured: "},
		{TEXT("blender"), true, true, "error:method must be 'auto' | 'meshy' | 'native' (got 'blender')"},
	};
	for (const FCase& Case : Cases)
	{
		// Both settings are written for each row, so no row inherits them from the one before.
		Settings->MeshyApiKey = Case.bMeshyKey ? TEXT("msy_test_key") : TEXT("");
		Settings->bAssetGenEnabled = Case.bAssetGen;
		const FTessaronActionResult Reply = Call(TEXT("rig_mesh"),
			FString::Printf(TEXT("{\"asset_path\":\"/Game/Demo/SM_Crate\",\"method\":\"%s\",\"root_bone_name\":\"pivot\",\"destination\":\"/Game/Rigs\"}"), Case.Method));
		const std::string Label = Utf8(Case.Method) + (Case.bMeshyKey ? " keyed" : " unkeyed") + (Case.bAssetGen ? " on" : " off");
		// The "error:" mark is six characters long. substr(6) drops it, and the rest must be the
		// beginning of the message, which lets a row leave out a variable ending.
		if (Case.Expect.rfind("error:", 0) == 0)
		{
			EXPECT_FALSE(Reply.bSuccess) << Label;
			EXPECT_EQ(Utf8(Reply.ErrorMessage).rfind(Case.Expect.substr(6), 0), 0u) << Label << ": " << Utf8(Reply.ErrorMessage);
			continue;
		}
		ASSERT_TRUE(Reply.bSuccess) << Label << ": " << Utf8(Reply.ErrorMessage);
		if (Case.Expect == "native")
		{
			// The native rig finishes inside the call: there is no job to wait for, and the paths
			// stand in the reply itself.
			EXPECT_FALSE(Reply.Result->HasField(TEXT("job_id"))) << Label;
			EXPECT_EQ(Utf8(Reply.Result->GetStringField(TEXT("root_bone_name"))), "pivot");
			USkeletalMesh* Rigged = LoadObject<USkeletalMesh>(nullptr, *Reply.Result->GetStringField(TEXT("skeletal_mesh_path")));
			ASSERT_NE(Rigged, nullptr) << Label;
			EXPECT_TRUE(Reply.Result->GetStringField(TEXT("skeletal_mesh_path")).StartsWith(TEXT("/Game/Rigs/SK_Crate")));
			ASSERT_NE(Rigged->GetSkeleton(), nullptr);
			// The native rig makes a single bone, named by root_bone_name.
			EXPECT_EQ(Rigged->GetSkeleton()->GetStandInBoneNames(), TArray<FString>{TEXT("pivot")});
			continue;
		}
		EXPECT_EQ(Utf8(Reply.Result->GetStringField(TEXT("method"))), "meshy");
		EXPECT_EQ(Reply.Result->GetNumberField(TEXT("estimated_credits")), 5);
		const FTessaronAsyncJob Done = Finish(Reply.Result->GetStringField(TEXT("job_id")));
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Label << ": " << Utf8(Done.Error);
		EXPECT_NE(LoadObject<USkeletalMesh>(nullptr, *Done.Result->GetStringField(TEXT("skeletal_mesh_path"))), nullptr);
		EXPECT_EQ(Strings(Done.Result, TEXT("basic_animation_paths")).size(), 2u);
		EXPECT_TRUE(Done.Result->GetStringField(TEXT("local_model_path")).EndsWith(TEXT("rigged.fbx")));
	}
	// The mesh went to the fal store as a GLB; the Meshy rig got its public address.
	const auto Uploads = Fake.RequestsMatching("/files/upload");
	EXPECT_FALSE(Uploads.empty());
	for (const auto& Rig : Meshy.Submissions("rigging"))
	{
		EXPECT_EQ(Rig["model_url"].get<std::string>().rfind(Fake.BaseUrl(), 0), 0u) << Rig.dump();
	}
}

// One rig at 5 and two clips at 3 make an estimate of 11, and 95 + 11 = 106 passes the cap of 100.
TEST_F(CharacterActions, RigMeshChecksItsEstimateAgainstTheCapBeforeAnyJob)
{
	MakeCharacterMesh(TEXT("/Game/Demo/SM_Hero"), 12);
	GetMutableDefault<UTessaronSettings>()->AssetGenSessionCreditCap = 100;
	FTessaronAssetGenRegistry::Get().AddSpentCredits(95);
	// The registry is compared with its own earlier count, so jobs already listed there do not
	// matter.
	const int32 JobsBefore = FTessaronAsyncJobRegistry::Get().ListJobs().Num();
	const FTessaronActionResult Reply = Call(TEXT("rig_mesh"), TEXT("{\"asset_path\":\"/Game/Demo/SM_Hero\",\"method\":\"meshy\",\"animations\":[\"walk\",\"run\"]}"));
	EXPECT_FALSE(Reply.bSuccess);
	// In JSON-RPC -32603 is an internal error and -32602 stands for invalid parameters: the
	// request is well formed, the budget refuses it.
	EXPECT_EQ(Reply.ErrorCode, -32603);
	EXPECT_EQ(Utf8(Reply.ErrorMessage),
		"Would exceed session credit cap (95 already spent + estimated 11 > cap 100). Raise AssetGenSessionCreditCap or restart the editor.");
	EXPECT_EQ(FTessaronAsyncJobRegistry::Get().ListJobs().Num(), JobsBefore);
	// Nothing was uploaded, so the check also comes before the mesh is sent to the file store.
	EXPECT_TRUE(Fake.RequestsMatching("/files/upload").empty());
}

// Each row is wrong in one way and must be refused inside the call, with no job created. SM_Dense
// is one triangle above the limit and SM_Edge exactly on it.
TEST_F(CharacterActions, RefusalsComeBeforeAnyJob)
{
	MakeCharacterMesh(TEXT("/Game/Demo/SM_Dense"), 300001);
	const int32 JobsBefore = FTessaronAsyncJobRegistry::Get().ListJobs().Num();
	MakeCharacterMesh(TEXT("/Game/Demo/SM_Edge"), 300000);
	struct FCase
	{
		const TCHAR* Action;
		FString Json;
		int32 Code;
		std::string Needle;
	};
	// The needles are fragments, so wording around them may change. Two rows deserve care when
	// editing: a prompt that is an array counts as missing, and "/engine" in lower case is refused
	// like "/Engine".
	const FCase Cases[] = {
		{TEXT("generate_image"), FString::Printf(TEXT("{\"prompt\":\"%s\"}"), *FString::ChrN(801, TEXT('x'))), -32602, "(801 chars)"},
		{TEXT("generate_image"), TEXT("{\"prompt\":[\"x\"]}"), -32602, "Missing or empty required param: prompt"},
		{TEXT("generate_image"), TEXT("{\"prompt\":\"x\",\"destination\":\"/Game/../Evil\"}"), -32602, "destination"},
		{TEXT("generate_animated_3d"), TEXT("{\"prompt\":\"x\",\"pose_mode\":\"sitting\"}"), -32602, "Invalid pose_mode 'sitting' — expected 't-pose' | 'a-pose' | '' (vendor default)."},
		{TEXT("generate_animated_3d"), TEXT("{\"prompt\":\"x\",\"action_id\":-1}"), -32602, "Invalid action_id -1 — expected a non-negative integer from https://"},
		{TEXT("generate_animated_3d"), TEXT("{\"prompt\":\"x\",\"animations\":[1,2,3,4,5,6,7,8,9,10,11]}"), -32602, "(got 11)"},
		{TEXT("generate_animated_3d"), TEXT("{\"prompt\":\"x\",\"motion_mode\":\"fast\"}"), -32602, "motion_mode — expected prime | swift."},
		{TEXT("generate_animated_3d"), TEXT("{\"prompt\":\"x\",\"asset_name\":\"../x\"}"), -32602, "asset_name"},
		{TEXT("rig_mesh"), TEXT("{\"asset_path\":\"/Game/Demo/SM_Dense\",\"method\":\"meshy\"}"), -32602, "Mesh has 300001 triangles"},
		{TEXT("rig_mesh"), TEXT("{\"asset_path\":\"/Game/Demo/SM_Nope\",\"method\":\"meshy\"}"), -32602, "Failed to load asset: /Game/Demo/SM_Nope"},
		{TEXT("rig_mesh"), TEXT("{\"asset_path\":\"../../etc/passwd\",\"method\":\"native\"}"), -32602, "asset_path"},
		{TEXT("rig_mesh"), TEXT("{\"asset_path\":\"/Game/Demo/SM_Edge\",\"destination\":\"/Game/../Evil\"}"), -32602, "destination"},
		{TEXT("rig_mesh"), TEXT("{\"asset_path\":\"/Game/Demo/SM_Edge\",\"destination\":\"/engine/Characters\"}"), -32602, "/Engine is the engine's own content"},
		{TEXT("generate_images"), TEXT("{\"prompt\":\"x\",\"destination\":\"/Engine/Images\"}"), -32602, "/Engine is the engine's own content"},
	};
	for (const FCase& Case : Cases)
	{
		const FTessaronActionResult Reply = Call(Case.Action, Case.Json);
		EXPECT_FALSE(Reply.bSuccess) << Utf8(Case.Json);
		EXPECT_EQ(Reply.ErrorCode, Case.Code) << Utf8(Case.Json);
		EXPECT_NE(Utf8(Reply.ErrorMessage).find(Case.Needle), std::string::npos) << Utf8(Case.Json) << " → " << Utf8(Reply.ErrorMessage);
	}
	// Checked before the accepted call below, which does create a job.
	EXPECT_EQ(FTessaronAsyncJobRegistry::Get().ListJobs().Num(), JobsBefore);
	// Exactly the limit passes.
	const FTessaronActionResult Edge = Call(TEXT("rig_mesh"), TEXT("{\"asset_path\":\"/Game/Demo/SM_Edge\",\"method\":\"meshy\"}"));
	// Acceptance is all that is checked. The started job is left to TearDown, which waits for its
	// open requests.
	EXPECT_TRUE(Edge.bSuccess) << Utf8(Edge.ErrorMessage);
}
