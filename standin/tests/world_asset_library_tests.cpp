// UEditorAssetLibrary by path, and the revision control recorder.
#include "world_test_helpers.h"

#include "EditorAssetLibrary.h"
#include "HAL/FileManager.h"
#include "Engine/StaticMesh.h"
#include "ISourceControlModule.h"
#include "SourceControlHelpers.h"
#include "StandIn/LogCapture.h"

#include <sys/stat.h>

using namespace WorldTest;

namespace
{
	// Drives UEditorAssetLibrary with package and object paths against real files in the test
	// project's content folder, and checks the disk as well as the objects in memory. NewMesh
	// supplies unsaved meshes, which the tests save, drop from memory, query, load and delete by
	// path. Refused saves and deletes must leave the file and the object as they were. The last
	// test scripts revision control step by step and then reads back the recorded calls, so the
	// order of its steps is itself asserted.
	class AssetLibrary : public FWorldTest
	{
	protected:
		// Names the mesh after the last segment of PackageName, so /Game/Props/SM_Crate holds an
		// object SM_Crate and the bare package path is enough to find it. Nothing reaches the disk
		// until the caller saves.
		UStaticMesh* NewMesh(const TCHAR* PackageName)
		{
			UStaticMesh* Mesh = NewObject<UStaticMesh>(CreatePackage(PackageName), FName(*FPackageName::GetShortName(PackageName)),
				(EObjectFlags)(RF_Public | RF_Standalone));
			Mesh->SetStandInGeometry(StandIn::MakeCubeGeometry());
			// SaveAsset skips clean packages by default, so without this flag the first save could
			// report success and write no file.
			Mesh->MarkPackageDirty();
			return Mesh;
		}
	};
}

TEST_F(AssetLibrary, SaveExistsListAndDeleteByPath)
{
	NewMesh(TEXT("/Game/Props/SM_Crate"));
	NewMesh(TEXT("/Game/Props/Wood/SM_Plank"));
	EXPECT_TRUE(UEditorAssetLibrary::SaveAsset(TEXT("/Game/Props/SM_Crate")));
	// The export text form, a class name with a quoted object path, has to resolve to the same
	// asset as a package path.
	EXPECT_TRUE(UEditorAssetLibrary::SaveAsset(TEXT("StaticMesh'/Game/Props/Wood/SM_Plank.SM_Plank'")));
	EXPECT_TRUE(std::filesystem::exists(ContentFile("Props/SM_Crate.uasset")));
	EXPECT_TRUE(std::filesystem::exists(ContentFile("Props/Wood/SM_Plank.uasset")));
	EXPECT_TRUE(UEditorAssetLibrary::SaveAsset(TEXT("/Game/Props/SM_Crate"))) << "a clean package counts as saved";

	// With the packages out of memory, the answers below can only come from the files.
	DiscardGamePackages();
	for (const TCHAR* Path : {TEXT("/Game/Props/SM_Crate"), TEXT("/Game/Props/SM_Crate.SM_Crate")})
	{
		EXPECT_TRUE(UEditorAssetLibrary::DoesAssetExist(Path)) << U8(Path);
	}
	EXPECT_FALSE(UEditorAssetLibrary::DoesAssetExist(TEXT("/Game/Props/SM_Missing")));
	EXPECT_EQ(FindPackage(nullptr, TEXT("/Game/Props/SM_Crate")), nullptr) << "existence is answered without loading";

	const TArray<FString> Listed = UEditorAssetLibrary::ListAssets(TEXT("/Game/Props"), true, true);
	EXPECT_TRUE(Listed.Contains(TEXT("/Game/Props/SM_Crate.SM_Crate")));
	EXPECT_TRUE(Listed.Contains(TEXT("/Game/Props/Wood/SM_Plank.SM_Plank")));
	EXPECT_TRUE(Listed.Contains(TEXT("/Game/Props/Wood/")));
	// Only SM_Crate lies directly in the folder; SM_Plank is one level down, and folders are not
	// listed unless asked for.
	EXPECT_EQ(UEditorAssetLibrary::ListAssets(TEXT("/Game/Props"), false).Num(), 1);
	EXPECT_TRUE(UEditorAssetLibrary::DoesDirectoryExist(TEXT("/Game/Props/Wood")));
	EXPECT_FALSE(UEditorAssetLibrary::DoesDirectoryExist(TEXT("/Game/Nowhere")));

	// Loaded before the delete, so that the test can see the live object become invalid along with
	// its file.
	UObject* Loaded = UEditorAssetLibrary::LoadAsset(TEXT("/Game/Props/SM_Crate"));
	ASSERT_NE(Loaded, nullptr);
	EXPECT_TRUE(UEditorAssetLibrary::DeleteAsset(TEXT("/Game/Props/SM_Crate")));
	EXPECT_FALSE(std::filesystem::exists(ContentFile("Props/SM_Crate.uasset")));
	EXPECT_FALSE(IsValid(Loaded));
	EXPECT_FALSE(UEditorAssetLibrary::DoesAssetExist(TEXT("/Game/Props/SM_Crate")));
	EXPECT_FALSE(UEditorAssetLibrary::DeleteAsset(TEXT("/Game/Props/SM_Crate"))) << "already gone";
	// A new asset may take the name again.
	EXPECT_NE(NewMesh(TEXT("/Game/Props/SM_Crate")), nullptr);
}

TEST_F(AssetLibrary, BadPathsAndReadOnlyFilesFailWithAReason)
{
	struct FCase
	{
		const TCHAR* Path;
		const TCHAR* Logged;
	};
	const FCase Cases[] = {
		{TEXT("/Game/Bad Name"), TEXT("spaces")},
		{TEXT("Props/SM_Crate"), TEXT("should start with a '/'")},
		{TEXT("/Nowhere/SM_Crate"), TEXT("does not start with a valid root")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(U8(Case.Path));
		// A new capture for each path keeps an earlier message from satisfying a later case. It
		// spans all three calls, so it shows that the reason was logged at least once, not by each
		// call.
		StandIn::FLogCapture Log;
		EXPECT_FALSE(UEditorAssetLibrary::SaveAsset(Case.Path));
		EXPECT_FALSE(UEditorAssetLibrary::DoesAssetExist(Case.Path));
		EXPECT_EQ(UEditorAssetLibrary::LoadAsset(Case.Path), nullptr);
		EXPECT_TRUE(Log.Contains(Case.Logged));
	}

	UStaticMesh* Mesh = NewMesh(TEXT("/Game/Props/SM_Locked"));
	ASSERT_TRUE(UEditorAssetLibrary::SaveLoadedAsset(Mesh));
	const std::string File = ContentFile("Props/SM_Locked.uasset");
	ASSERT_EQ(chmod(File.c_str(), 0444), 0);
	// Dirtied again, because a clean package would count as saved and the read-only file would
	// never be tried.
	Mesh->MarkPackageDirty();
	EXPECT_FALSE(UEditorAssetLibrary::SaveLoadedAsset(Mesh));
	// The change is still unsaved, so the failed save must not clear the flag.
	EXPECT_TRUE(Mesh->GetPackage()->IsDirty());
	EXPECT_FALSE(UEditorAssetLibrary::DeleteAsset(TEXT("/Game/Props/SM_Locked")));
	EXPECT_TRUE(std::filesystem::exists(File));
	EXPECT_TRUE(IsValid(Mesh));
}

TEST_F(AssetLibrary, RevisionControlAnswersAsScriptedAndRecordsEveryCall)
{
	const std::string File = ContentFile("Props/SM_Checked.uasset");
	OsTest::WriteBytes(File, "{}");
	// Starts read-only, so that a check-out which makes the file writable can be told from one
	// which does not.
	ASSERT_EQ(chmod(File.c_str(), 0444), 0);

	// Off by default.
	EXPECT_FALSE(USourceControlHelpers::IsEnabled());
	EXPECT_EQ(U8(USourceControlHelpers::CurrentProvider()), "None");
	// Refused while revision control is off, yet still recorded: this is the first "CheckOut
	// silent" in the list at the end.
	EXPECT_FALSE(USourceControlHelpers::CheckOutFile(F(File), true));
	EXPECT_FALSE(USourceControlHelpers::LastErrorMsg().IsEmpty());

	StandIn::SourceControl::FScript Script;
	Script.bEnabled = true;
	Script.bSucceeds = false;
	Script.ErrorMessage = TEXT("file is locked by alice");
	StandIn::SourceControl::SetScript(Script);
	EXPECT_TRUE(ISourceControlModule::Get().IsEnabled());
	EXPECT_TRUE(ISourceControlModule::Get().GetProvider().IsAvailable());
	EXPECT_FALSE(USourceControlHelpers::CheckOutFile(F(File), true));
	EXPECT_EQ(U8(USourceControlHelpers::LastErrorMsg().ToString()), "file is locked by alice");
	EXPECT_TRUE(IFileManager::Get().IsReadOnly(*F(File)));

	// Fields not touched keep their values from the step before, and a change takes part only once
	// SetScript is called again.
	Script.bSucceeds = true;
	Script.bCheckOutMakesWritable = false;
	StandIn::SourceControl::SetScript(Script);
	EXPECT_TRUE(USourceControlHelpers::CheckOutFile(F(File)));
	EXPECT_TRUE(IFileManager::Get().IsReadOnly(*F(File))) << "scripted to report success and leave the file read-only";
	// Success has to clear the message left by the failed check-out.
	EXPECT_TRUE(USourceControlHelpers::LastErrorMsg().IsEmpty());

	Script.bCheckOutMakesWritable = true;
	StandIn::SourceControl::SetScript(Script);
	EXPECT_TRUE(USourceControlHelpers::CheckOutFile(F(File), true));
	EXPECT_FALSE(IFileManager::Get().IsReadOnly(*F(File)));
	EXPECT_TRUE(USourceControlHelpers::MarkFileForAdd(TEXT("/x/New.uasset")));

	// bSucceeds is still true here, so the failed revert comes from the provider being
	// unavailable.
	Script.bAvailable = false;
	StandIn::SourceControl::SetScript(Script);
	EXPECT_FALSE(ISourceControlModule::Get().GetProvider().IsAvailable());
	EXPECT_FALSE(USourceControlHelpers::RevertFile(F(File)));

	const TArray<StandIn::SourceControl::FCall> Calls = StandIn::SourceControl::GetCalls();
	std::vector<std::string> Seen;
	for (const StandIn::SourceControl::FCall& Call : Calls)
	{
		Seen.push_back(U8(Call.Operation) + (Call.bSilent ? " silent" : ""));
	}
	// In order: the call while disabled, the scripted failure, the success without the silent
	// argument, the check-out that makes the file writable, then the add and the revert. Failed
	// calls are recorded like successful ones.
	EXPECT_EQ(Seen, (std::vector<std::string>{"CheckOut silent", "CheckOut silent", "CheckOut", "CheckOut silent", "MarkForAdd", "Revert"}));
	EXPECT_EQ(U8(Calls[0].File), File);
}
