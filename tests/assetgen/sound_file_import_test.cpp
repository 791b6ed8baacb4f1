// Sounds imported from the file they were delivered to, through the engine's sound import: every format the
// import reads, what it refuses, the names a sound takes or replaces, and a large sound that never passes
// through memory whole.
#include "AssetGen/TessaronSoundFileImport.h"
#include "ImportWaits.h"
#include "AssetRegistry/AssetRegistryModule.h"
#include "Engine/StaticMesh.h"
#include "Misc/FileHelper.h"
#include "Misc/PackageName.h"
#include "Sound/SoundWave.h"
#include "StandIn/EditorEngine.h"
#include "StandIn/FileReads.h"
#include "StandIn/PackageFiles.h"
#include "StandIn/Project.h"
#include "StandIn/StringInterop.h"
#include "UObject/Package.h"
#include "UObject/SavePackage.h"
#include "UObject/UObjectHash.h"
#include "UObject/UObjectGlobals.h"
#include "sound_file_fixtures.h"
#include "world_test_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace SoundFileFixtures;
using AssetGenTest::ImportSoundAndWait;

namespace
{
	std::string SoundUtf8(const FString& Text)
	{
		return StandIn::ToUtf8(Text);
	}

	class SoundFileImport : public testing::Test
	{
	protected:
		void SetUp() override
		{
			Root = std::filesystem::temp_directory_path() / ("dravik_sound_file_import_" + std::to_string(::getpid()));
			std::filesystem::remove_all(Root);
			std::filesystem::create_directories(Root / "Proj/Content");
			FFileHelper::SaveStringToFile(TEXT("{\"FileVersion\": 3}\n"), *StandIn::FromUtf8((Root / "Proj/Proj.uproject").string()));
			StandIn::SetProjectFile(StandIn::FromUtf8((Root / "Proj/Proj.uproject").string()));
			StandIn::StartEditorEngine();
			FAssetRegistryModule::GetRegistry();
		}

		void TearDown() override
		{
			StandIn::StopEditorEngine();
			WorldTest::DiscardPackagesUnder({TEXT("/Game/")});
			StandIn::ResetProjectAndEngineDirs();
			std::filesystem::remove_all(Root);
		}

		// Writes Bytes to <Root>/in/<Name> and gives its path.
		FString Delivered(const std::string& Name, const TArray<uint8>& Bytes) const
		{
			const FString Path = StandIn::FromUtf8((Root / "in" / Name).string());
			EXPECT_TRUE(FFileHelper::SaveArrayToFile(Bytes, *Path));
			return Path;
		}

		static USoundWave* Sound(const FString& Package)
		{
			return FindObject<USoundWave>(nullptr, *(Package + TEXT(".") + FPackageName::GetShortName(Package)));
		}

		std::filesystem::path Root;
	};
}

TEST_F(SoundFileImport, EveryFormatBecomesASoundAndWhatIsNoSoundIsRefused)
{
	TArray<uint8> Png = Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
	Png.AddZeroed(40);
	struct FCase
	{
		const char* File;
		TArray<uint8> Bytes;
		bool bLoop;
		// The format read, or a part of the refusal.
		const TCHAR* Expected;
		int32 Rate;
		int32 Channels;
		double Seconds;
	};
	const FCase Cases[] = {
		{"hit.wav", Wav(8000, 1, 1.5), true, TEXT("wav"), 8000, 1, 1.5},
		{"HIT.WAV", Wav(22050, 2, 1.0), false, TEXT("wav"), 22050, 2, 1.0},
		{"pad.flac", Flac(), false, TEXT("flac"), 44100, 2, 2.0},
		{"wind.ogg", OggVorbis(), true, TEXT("ogg"), 48000, 1, 2.0},
		{"line.mp3", Mp3(), false, TEXT("mp3"), 44100, 2, 1.0},
		{"wav named mp3.mp3", Wav(8000, 1, 1.0), false, TEXT("could not be imported as a sound"), 0, 0, 0},
		{"picture.wav", Png, false, TEXT("could not be imported as a sound"), 0, 0, 0},
		{"empty.wav", TArray<uint8>(), false, TEXT("could not be imported as a sound"), 0, 0, 0},
		{"ulaw.raw", Wav(8000, 1, 1.0), false, TEXT("is no sound file the import reads"), 0, 0, 0},
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.File);
		const FString Package = FString::Printf(TEXT("/Game/Audio/S_%d"), Index++);
		const FTessaronActionResult Result = TessaronAssetGen::ImportSoundFile(Delivered(Case.File, Case.Bytes), Package, Case.bLoop, false);
		if (Case.Rate == 0)
		{
			ASSERT_FALSE(Result.bSuccess);
			EXPECT_TRUE(Result.ErrorMessage.Contains(Case.Expected)) << SoundUtf8(Result.ErrorMessage);
			EXPECT_EQ(Sound(Package), nullptr);
			continue;
		}
		ASSERT_TRUE(Result.bSuccess) << SoundUtf8(Result.ErrorMessage);
		EXPECT_EQ(Result.Result->GetStringField(TEXT("asset_path")), Package);
		EXPECT_EQ(Result.Result->GetStringField(TEXT("format")), Case.Expected);
		EXPECT_NEAR(Result.Result->GetNumberField(TEXT("duration_seconds")), Case.Seconds, 1e-3);
		EXPECT_EQ(Result.Result->GetNumberField(TEXT("sample_rate")), Case.Rate);
		EXPECT_EQ(Result.Result->GetNumberField(TEXT("num_channels")), Case.Channels);
		EXPECT_EQ(Result.Result->GetBoolField(TEXT("looping")), Case.bLoop);
		const USoundWave* Made = Sound(Package);
		ASSERT_NE(Made, nullptr);
		EXPECT_EQ(Made->bLooping, Case.bLoop);
		EXPECT_EQ(Made->GetStandInFile(), Case.Bytes);
		// Saving is the job's, once, after the import.
		EXPECT_TRUE(Made->GetOutermost()->IsDirty());
		EXPECT_FALSE(FPackageName::DoesPackageExist(Package));
	}
}

TEST_F(SoundFileImport, ASoundTakesTheNextFreeNameOrReplacesOnlyASound)
{
	// What is at /Game/Held/<Name> before the import: a sound, a mesh, a saved package without the asset.
	const FString Short = Delivered("short.wav", Wav(8000, 1, 0.5));
	const FString Long = Delivered("long.wav", Wav(8000, 1, 2.0));
	ASSERT_TRUE(TessaronAssetGen::ImportSoundFile(Short, TEXT("/Game/Held/S_Sound"), false, false).bSuccess);
	UStaticMesh* Mesh = NewObject<UStaticMesh>(CreatePackage(TEXT("/Game/Held/S_Mesh")), TEXT("S_Mesh"), RF_Public | RF_Standalone);
	FAssetRegistryModule::AssetCreated(Mesh);
	UPackage* Other = CreatePackage(TEXT("/Game/Held/S_Other"));
	NewObject<UStaticMesh>(Other, TEXT("Elsewhere"), RF_Public | RF_Standalone);
	FSavePackageArgs Args;
	Args.SaveFlags = SAVE_NoError;
	ASSERT_TRUE(UPackage::SavePackage(Other, nullptr, *FPackageName::LongPackageNameToFilename(TEXT("/Game/Held/S_Other"), TEXT(".uasset")), Args));

	struct FCase
	{
		const char* Name;
		const TCHAR* Package;
		bool bReplace;
		bool bRefused;
		// The package the sound lands in, or the refusal.
		const TCHAR* Expected;
	};
	const FCase Cases[] = {
		{"free name", TEXT("/Game/Held/S_New"), false, false, TEXT("/Game/Held/S_New")},
		{"a sound there, kept", TEXT("/Game/Held/S_Sound"), false, false, TEXT("/Game/Held/S_Sound_1")},
		{"a mesh there, kept", TEXT("/Game/Held/S_Mesh"), false, false, TEXT("/Game/Held/S_Mesh_1")},
		{"a sound there, replaced", TEXT("/Game/Held/S_Sound"), true, false, TEXT("/Game/Held/S_Sound")},
		{"replacing where nothing is", TEXT("/Game/Held/S_Fresh"), true, false, TEXT("/Game/Held/S_Fresh")},
		{"replacing a mesh", TEXT("/Game/Held/S_Mesh"), true, true, TEXT("/Game/Held/S_Mesh is a StaticMesh, not a SoundWave")},
		{"replacing a package without the asset", TEXT("/Game/Held/S_Other"), true, true,
			TEXT("/Game/Held/S_Other already holds a package without an asset named S_Other")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FTessaronActionResult Result = TessaronAssetGen::ImportSoundFile(Long, Case.Package, false, Case.bReplace);
		if (Case.bRefused)
		{
			ASSERT_FALSE(Result.bSuccess);
			EXPECT_EQ(Result.ErrorMessage, Case.Expected);
			continue;
		}
		ASSERT_TRUE(Result.bSuccess) << SoundUtf8(Result.ErrorMessage);
		EXPECT_EQ(Result.Result->GetStringField(TEXT("asset_path")), Case.Expected);
		ASSERT_NE(Sound(Case.Expected), nullptr);
		EXPECT_FLOAT_EQ(Sound(Case.Expected)->Duration, 2.0f);
	}
	EXPECT_EQ(FindObject<UStaticMesh>(nullptr, TEXT("/Game/Held/S_Mesh.S_Mesh")), Mesh) << "the mesh stays what it was";
	EXPECT_FLOAT_EQ(Sound(TEXT("/Game/Held/S_Sound_1"))->Duration, 2.0f);
}

TEST_F(SoundFileImport, ALargeSoundIsImportedFromItsFileAndNeverHeldWhole)
{
	// 6 MiB of samples: the import reads the file's header and copies it in pieces; the save writes it in
	// pieces after the package's document. No step reads it whole, and the package holds it once, as bytes.
	TArray<uint8> Big = Wav(8000, 1, 393.216);
	for (int32 Index = 44; Index < Big.Num(); ++Index)
	{
		Big[Index] = uint8(Index * 7 + Index / 4096);
	}
	const FString File = Delivered("big.wav", Big);
	StandIn::ResetLargestWholeFileRead();
	const FTessaronActionResult Result = TessaronAssetGen::ImportSoundFile(File, TEXT("/Game/Audio/S_Big"), false, false);
	ASSERT_TRUE(Result.bSuccess) << SoundUtf8(Result.ErrorMessage);
	USoundWave* Made = Sound(TEXT("/Game/Audio/S_Big"));
	ASSERT_NE(Made, nullptr);
	FSavePackageArgs Args;
	Args.SaveFlags = SAVE_NoError;
	const FString Saved = FPackageName::LongPackageNameToFilename(TEXT("/Game/Audio/S_Big"), TEXT(".uasset"));
	ASSERT_TRUE(UPackage::SavePackage(Made->GetOutermost(), Made, *Saved, Args));
	EXPECT_LT(StandIn::LargestWholeFileRead(), 1 << 20);
	const uintmax_t SavedSize = std::filesystem::file_size(SoundUtf8(Saved));
	EXPECT_GE(SavedSize, uintmax_t(Big.Num()));
	EXPECT_LT(SavedSize, uintmax_t(Big.Num()) + 64 * 1024) << "the sound is in the package once, as bytes, not as text";
	EXPECT_NEAR(Result.Result->GetNumberField(TEXT("duration_seconds")), 393.216, 1e-3);
}

TEST_F(SoundFileImport, ASoundThatCannotBeSavedLeavesNothingOfItselfInMemory)
{
	// /Game/Kept/S_Door holds a saved sound. A sound that cannot be written (a folder stands where its file
	// would go) fails and is taken away again, whether it asked for a free name or took the next free one; the
	// earlier sound stays as it was, in memory and with nothing to save. The same imports with nothing in the
	// way are saved where they landed.
	const FString Short = Delivered("short.wav", Wav(8000, 1, 0.5));
	const FString Long = Delivered("long.wav", Wav(8000, 1, 2.0));
	ASSERT_TRUE(ImportSoundAndWait(Short, TEXT("/Game/Kept/S_Door"), false, false).bSuccess);
	struct FCase
	{
		const char* Name;
		const TCHAR* Asked;
		bool bBlocked;
		// Where the sound lands, or where it would have.
		const TCHAR* Landed;
	};
	const FCase Cases[] = {
		{"a free name", TEXT("/Game/Kept/S_Bell"), false, TEXT("/Game/Kept/S_Bell")},
		{"the next free name", TEXT("/Game/Kept/S_Door"), false, TEXT("/Game/Kept/S_Door_1")},
		{"a free name that cannot be written", TEXT("/Game/Kept/S_Gong"), true, TEXT("/Game/Kept/S_Gong")},
		{"the next free name that cannot be written", TEXT("/Game/Kept/S_Door"), true, TEXT("/Game/Kept/S_Door_2")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const std::filesystem::path Blocker = SoundUtf8(FPackageName::LongPackageNameToFilename(Case.Landed, TEXT(".uasset")));
		if (Case.bBlocked)
		{
			std::filesystem::create_directories(Blocker);
		}
		const FTessaronActionResult Result = ImportSoundAndWait(Long, Case.Asked, false, false);
		if (Case.bBlocked)
		{
			std::filesystem::remove_all(Blocker);
			ASSERT_FALSE(Result.bSuccess);
			EXPECT_TRUE(Result.ErrorMessage.StartsWith(FString(TEXT("could not save ")) + Case.Landed)) << SoundUtf8(Result.ErrorMessage);
			EXPECT_EQ(FindPackage(nullptr, Case.Landed), nullptr) << "a later save of all would write the failed sound";
			EXPECT_FALSE(FPackageName::DoesPackageExist(Case.Landed));
		}
		else
		{
			ASSERT_TRUE(Result.bSuccess) << SoundUtf8(Result.ErrorMessage);
			EXPECT_EQ(Result.Result->GetStringField(TEXT("asset_path")), Case.Landed);
			ASSERT_NE(Sound(Case.Landed), nullptr);
			EXPECT_FALSE(Sound(Case.Landed)->GetOutermost()->IsDirty());
			EXPECT_TRUE(FPackageName::DoesPackageExist(Case.Landed));
		}
		const USoundWave* Earlier = Sound(TEXT("/Game/Kept/S_Door"));
		ASSERT_NE(Earlier, nullptr);
		EXPECT_FLOAT_EQ(Earlier->Duration, 0.5f);
		EXPECT_FALSE(Earlier->GetOutermost()->IsDirty());
	}
}

TEST_F(SoundFileImport, ASoundReplacedByAFileThatIsNoSoundStaysAsItWas)
{
	// A saved sound replaced by a file the sound import cannot read (cut short, or a picture under a sound's
	// name): the import is refused and the editor still holds the earlier sound, unchanged and with nothing to
	// save, its file byte for byte. A file that is a sound replaces it.
	TArray<uint8> Cut = Wav(8000, 1, 2.0);
	Cut.SetNum(30);
	TArray<uint8> Picture = Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
	Picture.AddZeroed(40);
	struct FCase
	{
		const char* Name;
		TArray<uint8> File;
		// The length the sound has afterwards: the new one's, or the earlier one's when refused.
		float Seconds;
	};
	const FCase Cases[] = {
		{"cut short", Cut, 0.5f},
		{"a picture", Picture, 0.5f},
		{"a sound", Wav(8000, 1, 2.0), 2.0f},
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FString Package = FString::Printf(TEXT("/Game/Again/S_Take%d"), Index++);
		ASSERT_TRUE(ImportSoundAndWait(Delivered("first.wav", Wav(8000, 1, 0.5)), Package, false, false).bSuccess);
		const FString File = FPackageName::LongPackageNameToFilename(Package, TEXT(".uasset"));
		TArray<uint8> Before;
		ASSERT_TRUE(FFileHelper::LoadFileToArray(Before, *File));
		const FTessaronActionResult Result = ImportSoundAndWait(Delivered("again.wav", Case.File), Package, false, true);
		EXPECT_EQ(Result.bSuccess, Case.Seconds == 2.0f) << SoundUtf8(Result.ErrorMessage);
		const USoundWave* Held = Sound(Package);
		ASSERT_NE(Held, nullptr) << "the editor holds a sound at its name";
		EXPECT_FLOAT_EQ(Held->Duration, Case.Seconds);
		EXPECT_FALSE(Held->GetOutermost()->IsDirty());
		if (!Result.bSuccess)
		{
			TArray<uint8> After;
			ASSERT_TRUE(FFileHelper::LoadFileToArray(After, *File));
			EXPECT_EQ(After, Before);
		}
	}
}
