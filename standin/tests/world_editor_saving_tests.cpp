// The editor's saving without dialogs: dirty package lists, batch saves, saving a map under a new name.
#include "world_test_helpers.h"

#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "FileHelpers.h"

#include <sys/stat.h>

using namespace WorldTest;

namespace
{
	// Tests saving packages and maps through the editor's file utilities, without a user.
	// DirtyMesh supplies the input, a new mesh in a package flagged as unsaved, and Names turns a
	// package list into strings so that a failed comparison prints readable paths. The tests then
	// look at both sides of a save: the dirty flag and object names in memory, and the files in
	// the content folder.
	class EditorSaving : public FWorldTest
	{
	protected:
		UPackage* DirtyMesh(const TCHAR* PackageName)
		{
			UStaticMesh* Mesh = NewObject<UStaticMesh>(CreatePackage(PackageName), FName(*FPackageName::GetShortName(PackageName)),
				(EObjectFlags)(RF_Public | RF_Standalone));
			Mesh->MarkPackageDirty();
			return Mesh->GetPackage();
		}

		static std::vector<std::string> Names(const TArray<UPackage*>& Packages)
		{
			std::vector<std::string> Result;
			for (const UPackage* Package : Packages)
			{
				Result.push_back(U8(Package->GetName()));
			}
			return Result;
		}
	};
}

TEST_F(EditorSaving, DirtyListsSeparateMapsFromContent)
{
	DirtyMesh(TEXT("/Game/Props/B"));
	DirtyMesh(TEXT("/Game/Props/A"));
	CreatePackage(TEXT("/Game/Props/Clean"));
	UWorld* Map = UWorld::CreateWorld(EWorldType::Editor, false, NAME_None, CreatePackage(TEXT("/Game/Maps/Level")));
	Map->MarkPackageDirty();
	GEditor->GetEditorWorldContext().World()->MarkPackageDirty();

	TArray<UPackage*> Content;
	FEditorFileUtils::GetDirtyContentPackages(Content);
	// B was dirtied first but A is expected first, so the list does not simply follow the order of
	// creation.
	EXPECT_EQ(Names(Content), (std::vector<std::string>{"/Game/Props/A", "/Game/Props/B"}));
	TArray<UPackage*> Worlds;
	FEditorFileUtils::GetDirtyWorldPackages(Worlds);
	EXPECT_EQ(Names(Worlds), (std::vector<std::string>{"/Game/Maps/Level"})) << "the untitled map under /Temp/ is left out by default";
	Worlds.Reset();
	// This filter excludes nothing and replaces the default one, so the untitled world is counted
	// along with Level, which makes 2.
	FEditorFileUtils::GetDirtyWorldPackages(Worlds, [](UPackage*) { return false; });
	EXPECT_EQ(Worlds.Num(), 2);
}

TEST_F(EditorSaving, BatchSaveWritesWhatItCanAndReportsTheRest)
{
	UPackage* Writable = DirtyMesh(TEXT("/Game/Props/Writable"));
	UPackage* Locked = DirtyMesh(TEXT("/Game/Props/Locked"));
	OsTest::WriteBytes(ContentFile("Props/Locked.uasset"), "old");
	ASSERT_EQ(chmod(ContentFile("Props/Locked.uasset").c_str(), 0444), 0);

	// One failure makes the whole call return false, yet Writable is still saved; Locked keeps its
	// dirty flag because its changes are not on disk.
	EXPECT_FALSE(UEditorLoadingAndSavingUtils::SavePackages({Writable, Locked}, true));
	EXPECT_FALSE(Writable->IsDirty());
	EXPECT_TRUE(Locked->IsDirty());
	EXPECT_EQ(OsTest::ReadBytes(ContentFile("Props/Locked.uasset")), "old");
	EXPECT_TRUE(std::filesystem::exists(ContentFile("Props/Writable.uasset")));

	// With only-dirty, a clean package is not written again.
	std::filesystem::remove(ContentFile("Props/Writable.uasset"));
	// Having nothing to write counts as success.
	EXPECT_TRUE(UEditorLoadingAndSavingUtils::SavePackages({Writable}, true));
	EXPECT_FALSE(std::filesystem::exists(ContentFile("Props/Writable.uasset")));
}

TEST_F(EditorSaving, SaveMapUnderANewNameAndOpenItFromItsFile)
{
	UWorld* World = GEditor->GetEditorWorldContext().World();
	FActorSpawnParameters Parameters;
	Parameters.Name = TEXT("Hero");
	World->SpawnActor<AStaticMeshActor>(FVector(1, 2, 3), FRotator::ZeroRotator, Parameters);
	ASSERT_TRUE(UEditorLoadingAndSavingUtils::SaveMap(World, TEXT("/Game/Maps/Saved")));
	// Saving also renames the world in memory: the package and the object in it both take the new
	// name.
	EXPECT_EQ(U8(World->GetPathName()), "/Game/Maps/Saved.Saved");
	EXPECT_TRUE(std::filesystem::exists(ContentFile("Maps/Saved.umap")));
	EXPECT_FALSE(UEditorLoadingAndSavingUtils::SaveMap(World, TEXT("/Game/Maps/Bad Name")));

	UEditorLoadingAndSavingUtils::NewBlankMap(false);
	EXPECT_NE(GEditor->GetEditorWorldContext().World(), World);
	// With the saved world out of memory, LoadMap has to rebuild it from the file, so finding Hero
	// below proves that the actor was written.
	StandIn::DiscardPackage(World->GetPackage());
	UWorld* Opened = UEditorLoadingAndSavingUtils::LoadMap(F(ContentFile("Maps/Saved.umap")));
	ASSERT_NE(Opened, nullptr);
	EXPECT_EQ(GEditor->GetEditorWorldContext().World(), Opened);
	EXPECT_NE(StaticFindObject(AStaticMeshActor::StaticClass(), nullptr, TEXT("/Game/Maps/Saved.Saved:PersistentLevel.Hero")), nullptr);
	EXPECT_EQ(UEditorLoadingAndSavingUtils::LoadMap(TEXT("/Game/Props/NotAMap")), nullptr);
}
