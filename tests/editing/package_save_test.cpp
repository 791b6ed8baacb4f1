// Saving packages from actions: checked saves with revision-control checkout of read-only files, the
// engine's result passed through, and saving only what became dirty after a snapshot.
#include "PackageTestProject.h"

#include "Engine/World.h"
#include "FileHelpers.h"
#include "HAL/FileManager.h"
#include "TessaronPackageSave.h"

using namespace PackageTest;
using namespace TessaronCore;

namespace
{
	// Adds nothing to the shared project fixture; the class exists so that these tests run under
	// their own suite name.
	class PackageSave : public FPackageTestProject
	{
	};

	// Script for a working revision control: only bEnabled is set and the other fields keep their
	// defaults, with which a checkout succeeds and leaves the file writable. The cases below copy
	// it and spoil one property each.
	StandIn::SourceControl::FScript Connected()
	{
		StandIn::SourceControl::FScript Script;
		Script.bEnabled = true;
		return Script;
	}

	// RF_Standalone makes the save keep objects that carry this flag as roots of the package. The
	// error device is left at its default here; the failing save further down replaces it on
	// purpose.
	FSavePackageArgs EditorArgs()
	{
		FSavePackageArgs Args;
		Args.TopLevelFlags = RF_Standalone;
		return Args;
	}
}

TEST_F(PackageSave, DirtyPackageIsWrittenCleanedAndLoadsBack)
{
	UStaticMesh* Mesh = MakeMesh(TEXT("/Game/Generated/SM_Rock"), 42.0);
	UPackage* Package = Mesh->GetPackage();
	// Precondition for the check after the save: if the new package were already clean, finding it
	// clean later would prove nothing.
	ASSERT_TRUE(Package->IsDirty());
	const FString File = AssetFile(Package);
	// A first save has no file yet, so a missing file has to count as writable; otherwise every
	// new asset would be sent to checkout.
	EXPECT_FALSE(IsPackageFileReadOnly(File)) << "a missing file is not read-only";

	const FSafeSaveResult Result = SavePackageChecked(Package, Mesh, File, EditorArgs());
	EXPECT_TRUE(Result.bSaved);
	EXPECT_FALSE(Result.bWasReadOnly);
	EXPECT_FALSE(Result.bCheckedOut);
	EXPECT_EQ(U8(Result.Error), "");
	EXPECT_FALSE(Package->IsDirty());
	EXPECT_TRUE(StandIn::SourceControl::GetCalls().IsEmpty()) << "a writable file needs no checkout";

	const TSharedPtr<FJsonObject> Document = ReadJson(U8(File));
	ASSERT_TRUE(Document.IsValid());
	EXPECT_EQ(U8(Document->GetStringField(TEXT("package"))), "/Game/Generated/SM_Rock");

	// Forgotten and read again from the file: the same mesh.
	const int32 Vertices = Mesh->GetStandInGeometry().Positions.Num();
	// The vertex count is taken before this call because Mesh must not be used afterwards. Without
	// the discard, LoadObject would find the mesh still in memory and the file would not be read
	// at all.
	StandIn::DiscardPackage(Package);
	UStaticMesh* Loaded = LoadObject<UStaticMesh>(nullptr, TEXT("/Game/Generated/SM_Rock.SM_Rock"));
	ASSERT_NE(Loaded, nullptr);
	EXPECT_EQ(Loaded->GetStandInGeometry().Positions.Num(), Vertices);
	// Loading must not count as a change, or each loaded asset would show up as unsaved work.
	EXPECT_FALSE(Loaded->GetPackage()->IsDirty());

	// A file that cannot be read is an error that names it, and nothing loads.
	StandIn::DiscardPackage(Loaded->GetPackage());
	// Cut off inside the objects array, so the JSON cannot be parsed. The package was discarded
	// just before, which forces LoadPackage to go to this file.
	OsTest::WriteBytes(U8(File), "{\"format\": \"dravik-standin-package\", \"objects\": [");
	StandIn::FLogCapture Log;
	EXPECT_EQ(LoadPackage(nullptr, TEXT("/Game/Generated/SM_Rock")), nullptr);
	EXPECT_TRUE(Log.Contains(File)) << "the error names the file";
}

TEST_F(PackageSave, ReadOnlyFileIsCheckedOutOrReported)
{
	using FScript = StandIn::SourceControl::FScript;
	// One revision-control situation and the outcome expected of a save onto a read-only file.
	struct FCase
	{
		const char* Name;
		FScript Script;
		bool bSaved;
		bool bCheckedOut;
		const char* Reason; // inside "'<file>' is read-only (...)" when the save is refused
		// Expected number of CheckOut operations: 0 when the provider cannot be used, 1 once it
		// was asked, whether or not it agreed.
		int32 Checkouts;
	};
	// Left at its defaults, which means disabled. Switched off and enabled but unavailable must
	// end in the same message, with no checkout attempted.
	FScript Off;
	FScript Unavailable = Connected();
	Unavailable.bAvailable = false;
	FScript Refused = Connected();
	Refused.bSucceeds = false;
	Refused.ErrorMessage = TEXT("file is locked by bob");
	// Same refusal with the message cleared: the reason then ends at "checkout failed", without a
	// colon and an empty tail.
	FScript RefusedSilently = Refused;
	RefusedSilently.ErrorMessage.Reset();
	FScript StillReadOnly = Connected();
	// The checkout reports success but the file keeps its read-only attribute. The save must
	// therefore look at the file again instead of relying on the provider's answer, and
	// bCheckedOut stays false.
	StillReadOnly.bCheckOutMakesWritable = false;
	const FCase Cases[] = {
		{ "checked out", Connected(), true, true, "", 1 },
		{ "revision control off", Off, false, false, "revision control is not connected in this editor, so it was not checked out", 0 },
		{ "provider unavailable", Unavailable, false, false, "revision control is not connected in this editor, so it was not checked out", 0 },
		{ "checkout refused", Refused, false, false, "revision control checkout failed: file is locked by bob", 1 },
		{ "refused without a message", RefusedSilently, false, false, "revision control checkout failed", 1 },
		{ "checkout leaves it read-only", StillReadOnly, false, false, "revision control reported a checkout but the file is still read-only", 1 },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Drops the script and the recorded calls of the previous case; otherwise the call count
		// checked below would include earlier checkouts.
		StandIn::SourceControl::Reset();
		UStaticMesh* Mesh = MakeMesh(TEXT("/Game/Locked/SM_Door"));
		UPackage* Package = Mesh->GetPackage();
		const FString File = AssetFile(Package);
		// Puts a file on disk that can then be locked, and leaves the package clean. This happens
		// before the case's script is installed, so only the save under test meets it.
		ASSERT_TRUE(Save(Package));
		const std::string Before = OsTest::ReadBytes(U8(File));
		SetReadOnly(File, true);
		ASSERT_TRUE(IsPackageFileReadOnly(File));
		StandIn::SourceControl::SetScript(Case.Script);

		// Different geometry makes a real write visible as different bytes in the file. The
		// package has to be marked dirty again because the first save cleaned it.
		Mesh->SetStandInGeometry(StandIn::MakePlaneGeometry());
		Mesh->MarkPackageDirty();
		StandIn::FLogCapture Log;
		const FSafeSaveResult Result = SavePackageChecked(Package, Mesh, File, EditorArgs());
		// Describes the file as it was found, so it is true even when the checkout then made it
		// writable and the save went through.
		EXPECT_TRUE(Result.bWasReadOnly);
		EXPECT_EQ(Result.bCheckedOut, Case.bCheckedOut);
		EXPECT_EQ(Result.bSaved, Case.bSaved);
		// A refused save keeps the package dirty, so the change is still known as unsaved and can
		// be saved later.
		EXPECT_EQ(Package->IsDirty(), !Case.bSaved);

		// Calls and log lines are checked before SavePackageSafe runs below, because that second
		// save may check out and log again.
		const TArray<StandIn::SourceControl::FCall> Calls = StandIn::SourceControl::GetCalls();
		ASSERT_EQ(Calls.Num(), Case.Checkouts);
		for (const StandIn::SourceControl::FCall& Call : Calls)
		{
			EXPECT_EQ(U8(Call.Operation), "CheckOut");
			EXPECT_EQ(U8(Call.File), U8(File));
			EXPECT_TRUE(Call.bSilent) << "no dialog";
		}

		if (Case.bSaved)
		{
			EXPECT_EQ(U8(Result.Error), "");
			EXPECT_NE(OsTest::ReadBytes(U8(File)), Before);
			EXPECT_TRUE(LinesOf(Log, "LogTessaronPackageSave").empty());
		}
		else
		{
			const std::string Error = "'" + U8(File) + "' is read-only (" + Case.Reason + ")";
			EXPECT_EQ(U8(Result.Error), Error);
			EXPECT_EQ(OsTest::ReadBytes(U8(File)), Before) << "nothing written";
			EXPECT_EQ(LinesOf(Log, "LogTessaronPackageSave"), std::vector<std::string>{ "Not saving /Game/Locked/SM_Door: " + Error });
		}
		// In the refused cases the file is still read-only and the second attempt is refused too.
		// In the successful case the first checkout already made the file writable.
		EXPECT_EQ(SavePackageSafe(Package, Mesh, *File, EditorArgs()), Case.bSaved) << "the same answer as a bool";

		// The attribute goes first because Delete does not remove a read-only file by default.
		// Package and file must both be gone, since the next case uses the same asset name and
		// starts with a fresh save.
		SetReadOnly(File, false);
		StandIn::DiscardPackage(Package);
		IFileManager::Get().Delete(*File);
	}
}

TEST_F(PackageSave, SafeResultPassesTheEnginesResultThrough)
{
	UStaticMesh* Mesh = MakeMesh(TEXT("/Game/Generated/SM_Result"));
	UPackage* Package = Mesh->GetPackage();
	const FString File = AssetFile(Package);

	// The same checked save, but returning the engine's result struct, where code 0 is success and
	// 1 an error.
	FSavePackageResultStruct Result = SavePackageSafeResult(Package, Mesh, *File, EditorArgs());
	EXPECT_EQ(static_cast<int32>(Result.Result), 0);
	EXPECT_GT(Result.TotalFileSize, 0) << "the engine's own result, not a copy of the code";
	EXPECT_FALSE(Package->IsDirty());

	// A read-only file with revision control off: code 1 and the warning; nothing written.
	Mesh->MarkPackageDirty();
	// No script is installed in this test, so revision control is off and the lock cannot be
	// lifted by a checkout.
	SetReadOnly(File, true);
	StandIn::FLogCapture Log;
	Result = SavePackageSafeResult(Package, Mesh, *File, EditorArgs());
	EXPECT_EQ(static_cast<int32>(Result.Result), 1);
	EXPECT_TRUE(Package->IsDirty());
	EXPECT_EQ(LinesOf(Log, "LogTessaronPackageSave"),
		std::vector<std::string>{ "Not saving /Game/Generated/SM_Result: '" + U8(File)
			+ "' is read-only (revision control is not connected in this editor, so it was not checked out)" });
	SetReadOnly(File, false);
}

TEST_F(PackageSave, NullPackageAndFailedSavesComeBackAsErrors)
{
	StandIn::FLogCapture Log;
	// The null check comes first: the error is about the package, and nothing is reported about
	// the file path.
	const FSafeSaveResult Null = SavePackageChecked(nullptr, nullptr, TEXT("/tmp/never.uasset"), EditorArgs());
	EXPECT_EQ(U8(Null.Error), "null package");
	EXPECT_FALSE(Null.bSaved || Null.bWasReadOnly || Null.bCheckedOut);
	EXPECT_FALSE(SavePackageSafe(nullptr, nullptr, TEXT("/tmp/never.uasset"), EditorArgs()));
	EXPECT_EQ(static_cast<int32>(SavePackageSafeResult(nullptr, nullptr, TEXT("/tmp/never.uasset"), EditorArgs()).Result), 1);
	// The capture stays open for the second half of the test, so this emptiness check has to stand
	// before the failing save.
	EXPECT_TRUE(LinesOf(Log, "LogTessaronPackageSave").empty()) << "nothing logged for a null package";

	// The engine's save fails (the folder cannot be made: a file is in the way) while the caller passed
	// the fatal error device and no SAVE_NoError: the call returns, the editor keeps running.
	OsTest::WriteBytes(ContentFile("Blocked"), "a file, not a folder");
	UStaticMesh* Mesh = MakeMesh(TEXT("/Game/Blocked/SM_Stuck"));
	const FString File = AssetFile(Mesh->GetPackage());
	FSavePackageArgs Fatal;
	// An error sent to GError ends the process. Reaching the line after the save is therefore part
	// of the test: the wrapper must keep the engine from using this device even though the caller
	// asked for it.
	Fatal.Error = GError;
	Fatal.SaveFlags = SAVE_None;
	const FSafeSaveResult Failed = SavePackageChecked(Mesh->GetPackage(), Mesh, File, Fatal);
	EXPECT_FALSE(Failed.bSaved);
	EXPECT_FALSE(Failed.bWasReadOnly);
	EXPECT_EQ(U8(Failed.Error), "could not save '" + U8(File) + "' (see LogSavePackage in the editor log)");
	EXPECT_TRUE(Mesh->GetPackage()->IsDirty());
	EXPECT_FALSE(LinesOf(Log, "LogSavePackage").empty()) << "the engine's own log carries the detail";
	EXPECT_EQ(static_cast<int32>(SavePackageSafeResult(Mesh->GetPackage(), Mesh, *File, Fatal).Result), 1);
}

namespace
{
	// Fixture for the batch saves, with helpers to dirty packages by name and to turn package
	// lists into comparable strings.
	class DirtyPackages : public FPackageTestProject
	{
	protected:
		// Works for new and existing packages alike: a name already in memory is only marked
		// dirty, other names get a mesh first. That lets a loop call it again after some of the
		// packages were saved.
		void Dirty(const std::vector<const TCHAR*>& Names)
		{
			for (const TCHAR* Name : Names)
			{
				UPackage* Package = FindPackage(nullptr, Name);
				Package = Package ? Package : MakeMesh(Name)->GetPackage();
				Package->MarkPackageDirty();
			}
		}

		// Keeps the order of the list, so comparisons with expected vectors check the order of
		// saving as well as the names.
		static std::vector<std::string> Names(const TArray<FString>& Saved)
		{
			std::vector<std::string> Result;
			for (const FString& Name : Saved)
			{
				Result.push_back(U8(Name));
			}
			return Result;
		}

		// Lists all dirty packages the editor reports, maps included, while the snapshot below
		// holds content packages only.
		static std::vector<std::string> StillDirty()
		{
			TArray<UPackage*> Dirty;
			FEditorFileUtils::GetDirtyPackages(Dirty);
			std::vector<std::string> Result;
			for (const UPackage* Package : Dirty)
			{
				Result.push_back(U8(Package->GetName()));
			}
			return Result;
		}
	};
}

TEST_F(DirtyPackages, SavesOnlyWhatBecameDirtyUnderTheFolder)
{
	// The user's unsaved work before the action, and a map the action touched.
	Dirty({ TEXT("/Game/Generated/UsersRock") });
	// The map lies in the same folder as the content, so only its kind can keep it out of the
	// snapshot and of the batch saves.
	UWorld* Map = UWorld::CreateWorld(EWorldType::Editor, false, TEXT("Map"), CreatePackage(TEXT("/Game/Generated/Map")));
	Map->MarkPackageDirty();
	const TSet<FName> Snapshot = SnapshotDirtyPackages();
	EXPECT_EQ(Snapshot.Num(), 1) << "content packages only";
	EXPECT_TRUE(Snapshot.Contains(FName(TEXT("/Game/Generated/UsersRock"))));

	struct FCase
	{
		const char* Prefix;
		std::vector<std::string> Saved;
	};
	// A trailing slash and letter case do not matter, and an empty prefix takes every folder.
	// "/Game/Generated" must not match "/Game/GeneratedOld/X", so the match ends at a folder
	// boundary. The case that saves nothing stands last: it leaves B, Sub/C and UsersRock dirty
	// for the final check after the loop.
	const FCase Cases[] = {
		{ "/Game/Generated", { "/Game/Generated/B", "/Game/Generated/Sub/C" } },
		{ "/Game/Generated/", { "/Game/Generated/B", "/Game/Generated/Sub/C" } },
		{ "/game/GENERATED", { "/Game/Generated/B", "/Game/Generated/Sub/C" } },
		{ "/Game/Generated/Sub", { "/Game/Generated/Sub/C" } },
		{ "/Game/GeneratedOld", { "/Game/GeneratedOld/X" } },
		{ "", { "/Game/Generated/B", "/Game/Generated/Sub/C", "/Game/GeneratedOld/X", "/Game/Other/Y" } },
		{ "/Game/Nothing", {} },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Prefix);
		// What the action made or changed; the user's package changes again too.
		Dirty({ TEXT("/Game/Generated/B"), TEXT("/Game/Generated/Sub/C"), TEXT("/Game/GeneratedOld/X"), TEXT("/Game/Other/Y"),
			TEXT("/Game/Generated/UsersRock") });
		// The one snapshot from before the loop serves all cases. UsersRock is in it and stays
		// excluded although it has just been changed again.
		EXPECT_EQ(Names(SaveNewlyDirtyPackagesUnder(F(Case.Prefix), Snapshot)), Case.Saved);
		for (const std::string& Name : Case.Saved)
		{
			EXPECT_TRUE(std::filesystem::exists(U8(AssetFile(FindPackage(nullptr, *F(Name)))))) << Name;
		}
		// This local hides the Dirty() helper for the rest of the loop body, so packages have to
		// be dirtied above it.
		const std::vector<std::string> Dirty = StillDirty();
		EXPECT_NE(std::find(Dirty.begin(), Dirty.end(), "/Game/Generated/UsersRock"), Dirty.end()) << "the user's work is left alone";
		EXPECT_NE(std::find(Dirty.begin(), Dirty.end(), "/Game/Generated/Map"), Dirty.end()) << "maps are not content packages";
	}

	// Without a snapshot everything dirty under the folder is saved, the user's package included.
	EXPECT_EQ(Names(SaveDirtyPackagesUnder(TEXT("/Game/Generated"))),
		(std::vector<std::string>{ "/Game/Generated/B", "/Game/Generated/Sub/C", "/Game/Generated/UsersRock" }));
}

TEST_F(DirtyPackages, BatchFailureListsOnlyWhatWasWritten)
{
	// Taken before anything is dirtied here, so A, B and C all count as new.
	const TSet<FName> Snapshot = SnapshotDirtyPackages();
	Dirty({ TEXT("/Game/Generated/A"), TEXT("/Game/Generated/B"), TEXT("/Game/Generated/C") });
	// B needs a file on disk before it can be locked. Saving also cleans it, which is why it is
	// dirtied once more after the lock.
	ASSERT_TRUE(Save(FindPackage(nullptr, TEXT("/Game/Generated/B"))));
	const FString Locked = AssetFile(FindPackage(nullptr, TEXT("/Game/Generated/B")));
	SetReadOnly(Locked, true);
	Dirty({ TEXT("/Game/Generated/B") });

	// B fails in the middle of the batch; C must still be saved after it, and the returned list
	// must not claim B.
	EXPECT_EQ(Names(SaveNewlyDirtyPackagesUnder(TEXT("/Game/Generated"), Snapshot)),
		(std::vector<std::string>{ "/Game/Generated/A", "/Game/Generated/C" }));
	// The package that failed stays dirty and can be saved again once the file is writable.
	EXPECT_EQ(StillDirty(), std::vector<std::string>{ "/Game/Generated/B" });
	SetReadOnly(Locked, false);
}
