// fal's sound effect onto an earlier sound through the stand-in editor's own sound import: a replacement that
// cannot be saved leaves the earlier sound whole, on disk and in memory.
#include "AssetGen/TessaronAssetGenFalActions.h"
#include "AssetGenTestSupport.h"
#include "AssetRegistry/AssetRegistryModule.h"
#include "HAL/PlatformFileManager.h"
#include "ImportActions.h"
#include "Misc/FileHelper.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "Sound/SoundWave.h"
#include "TessaronJsonUtils.h"
#include "TessaronToolRegistry.h"
#include "UObject/Package.h"
#include "UObject/SavePackage.h"

using namespace AssetGenTest;

namespace
{
	class FalSoundReplaceTest : public FFalFixture
	{
	protected:
		void SetUp() override
		{
			FFalFixture::SetUp();
			FTessaronAssetGenFalActions::Register(FTessaronToolRegistry::Get());
			StandInEditor::RegisterImportActions();
		}

		void TearDown() override
		{
			FFalFixture::TearDown();
			FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("ui"));
		}

		FTessaronAsyncJob Finish(const FString& JobId)
		{
			RunClockUntil([&] { return FTessaronAsyncJobRegistry::IsTerminal(Job(JobId).Status); }, 1.0, 400.0);
			return Job(JobId);
		}
	};
}

TEST_F(FalSoundReplaceTest, ASoundThatCannotReplaceTheEarlierOneLeavesItWhole)
{
	// The stand-in editor's own sound import, onto an earlier sound: with its file writable the new sound takes
	// its place; read-only (not checked out) the job fails uncharged, the file stays byte for byte and the
	// editor holds the earlier sound with nothing to save.
	auto Put = [](std::string& Out, uint32 Value, int Bytes) { Out.append(reinterpret_cast<const char*>(&Value), Bytes); };
	std::string Wav = "RIFF";
	Put(Wav, 44, 4);
	Wav += "WAVEfmt ";
	for (const auto& [Value, Bytes] : std::initializer_list<std::pair<uint32, int>>{{16, 4}, {1, 2}, {1, 2}, {22050, 4}, {44100, 4}, {2, 2}, {16, 2}})
	{
		Put(Wav, Value, Bytes);
	}
	Wav += "data";
	Put(Wav, 8, 4);
	Wav += std::string(8, '\0');
	int32 Index = 0;
	for (const bool bReadOnly : {false, true})
	{
		SCOPED_TRACE(bReadOnly ? "read-only" : "writable");
		FTessaronGenCreditPool::Get().ResetSession();
		Fake.AddFault({"GET /files/sfx.wav", 200, {}, Wav, "audio/wav"});
		const FString Package = FString::Printf(TEXT("/Game/SfxAgain%d/Door"), Index++);
		const FString File = FPaths::ConvertRelativePathToFull(FPackageName::LongPackageNameToFilename(Package, FPackageName::GetAssetPackageExtension()));
		USoundWave* Earlier = NewObject<USoundWave>(CreatePackage(*Package), TEXT("Door"), RF_Public | RF_Standalone);
		Earlier->SampleRate = 8000;
		FAssetRegistryModule::AssetCreated(Earlier);
		FSavePackageArgs Args;
		Args.TopLevelFlags = RF_Public | RF_Standalone;
		ASSERT_TRUE(UPackage::SavePackage(Earlier->GetOutermost(), Earlier, *File, Args));
		TArray<uint8> Before;
		ASSERT_TRUE(FFileHelper::LoadFileToArray(Before, *File));
		FPlatformFileManager::Get().GetPlatformFile().SetReadOnly(*File, bReadOnly);
		const FTessaronActionResult Reply = FTessaronAssetGenFalActions::StartFalSfx(FTessaronJsonUtils::Parse(
			FString::Printf(TEXT("{\"prompt\":\"door creak\",\"destination\":\"%s\",\"replace_existing\":true}"), *Package)));
		ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
		const FTessaronAsyncJob Done = Finish(Reply.Result->GetStringField(TEXT("job_id")));
		FPlatformFileManager::Get().GetPlatformFile().SetReadOnly(*File, false);
		USoundWave* Held = LoadObject<USoundWave>(nullptr, *(Package + TEXT(".Door")));
		ASSERT_NE(Held, nullptr);
		if (!bReadOnly)
		{
			ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
			EXPECT_EQ(Held->SampleRate, 22050);
			continue;
		}
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Failed);
		EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 0);
		TArray<uint8> After;
		ASSERT_TRUE(FFileHelper::LoadFileToArray(After, *File));
		EXPECT_EQ(After, Before);
		EXPECT_EQ(Held->SampleRate, 8000) << "the editor holds the earlier sound";
		EXPECT_FALSE(Held->GetOutermost()->IsDirty());
	}
}
