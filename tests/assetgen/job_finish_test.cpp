// The one step every generation and import job ends through: what it saves, when it fails, and what it
// charges, on packages of a temporary project.
#include "Engine/Texture2D.h"
#include "MeshyTestSupport.h"
#include "Misc/PackageName.h"
#include "Registry/TessaronJobFinish.h"

using namespace AssetGenTest;

namespace
{
	// Runs jobs of the async registry through TessaronJobFinish::Finish and reads back its return
	// value, the stored job and the two session credit pools. MakeAsset supplies packages that
	// exist only in memory, so a file found on disk afterwards shows that Finish wrote it. The
	// pools are reached through shared Get() instances, so they are reset in SetUp and again
	// before each table row; otherwise spent totals would run on from one row to the next. The
	// cost split at the end is plain arithmetic and needs no fixture.
	class JobFinish : public FMeshyFixture
	{
	protected:
		void SetUp() override
		{
			FMeshyFixture::SetUp();
			FTessaronGenCreditPool::Get().ResetSession();
			FTessaronVideoCreditPool::Get().ResetSession();
		}

		// A texture only in memory, dirty, as an import leaves it.
		static FString MakeAsset(const FString& PackageName)
		{
			UPackage* Package = CreatePackage(*PackageName);
			const FString Name = FPackageName::GetShortName(PackageName);
			NewObject<UTexture2D>(Package, FName(*Name), RF_Public | RF_Standalone);
			Package->MarkPackageDirty();
			return PackageName + TEXT(".") + Name;
		}

		static bool OnDisk(const FString& PackageName) { return FPackageName::DoesPackageExist(PackageName); }
	};
}

TEST_F(JobFinish, SavesChecksAndChargesOnlyWhatIsOnDisk)
{
	// One folder name of 300 characters is longer than the 255 that common file systems allow for
	// a path component. The package can still be created in memory, but saving below that folder
	// fails.
	const FString Unwritable = TEXT("/Game/") + FString::ChrN(300, TEXT('f'));
	const FString Saved = MakeAsset(TEXT("/Game/Finish/T_Saved"));
	const FString Lost = MakeAsset(Unwritable + TEXT("/T_Lost"));
	const FString Other = MakeAsset(TEXT("/Game/Finish/T_Other"));
	struct FCase
	{
		const char* Name;
		TArray<FTessaronJobOutput> Outputs;
		ETessaronCreditPool Pool;
		bool bCompletes;
		int32 Credits;
		int32 Cents;
		std::string ErrorStart;
	};
	FTessaronJobOutput Files;
	Files.Cost = 9;
	// The rows share assets, and Saved is already on disk after the first one. It is still charged
	// 5 in the second row and 4 in the third, because the charge follows the cost given with the
	// output in that call.
	const FCase Cases[] = {
		{"every output saved: completed, every cost charged", {TessaronJobFinish::Output(Saved, 5), TessaronJobFinish::Output(Other, 2)},
			ETessaronCreditPool::Generation, true, 7, 0, ""},
		{"one output unsaved: failed naming it, the saved one charged", {TessaronJobFinish::Output(Saved, 5), TessaronJobFinish::Output(Lost, 3)},
			ETessaronCreditPool::Generation, false, 5, 0, "Prefix: could not save " + Utf8(Unwritable) + "/T_Lost: '"},
		{"an output whose import failed: failed with its text, not charged", {TessaronJobFinish::FailedOutput(TEXT("S_2: import refused")), TessaronJobFinish::Output(Saved, 4)},
			ETessaronCreditPool::Generation, false, 4, 0, "Prefix: S_2: import refused"},
		{"a package that never existed is not saved", {TessaronJobFinish::Output(TEXT("/Game/Finish/T_Never"), 6)},
			ETessaronCreditPool::Generation, false, 0, 0, "Prefix: could not save /Game/Finish/T_Never: '"},
		{"files without packages: charged to the pool named", {Files}, ETessaronCreditPool::Video, true, 0, 9, ""},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTessaronGenCreditPool::Get().ResetSession();
		FTessaronVideoCreditPool::Get().ResetSession();
		const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("test"));
		// Gives the job a progress message first, so the message check below shows that Finish
		// replaced it.
		FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, 0.9f, TEXT("fetching the result"));
		TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
		// Failing rows pass a result too; the IsValid check below then shows that Finish dropped
		// it.
		Result->SetStringField(TEXT("asset_path"), Saved);
		EXPECT_EQ(TessaronJobFinish::Finish(JobId, Case.Outputs, Case.Pool, Result, TEXT("Prefix")), Case.bCompletes);
		const FTessaronAsyncJob Done = Job(JobId);
		EXPECT_EQ(Done.Status, Case.bCompletes ? ETessaronAsyncJobStatus::Completed : ETessaronAsyncJobStatus::Failed);
		// With start position 0, rfind can match only at index 0, so this is a starts-with test.
		EXPECT_EQ(Utf8(Done.Error).rfind(Case.ErrorStart, 0), 0u) << Utf8(Done.Error);
		EXPECT_EQ(Done.Result.IsValid(), Case.bCompletes) << "a failed job names no asset the project does not keep";
		EXPECT_EQ(Utf8(Done.Message), Case.bCompletes ? "completed" : "failed: " + Utf8(Done.Error));
		EXPECT_EQ(FTessaronGenCreditPool::Get().GetSpentCredits(), Case.Credits);
		EXPECT_EQ(FTessaronVideoCreditPool::Get().GetSpentCents(), Case.Cents);
	}
	EXPECT_TRUE(OnDisk(TEXT("/Game/Finish/T_Saved")));
	EXPECT_TRUE(OnDisk(TEXT("/Game/Finish/T_Other")));
	EXPECT_TRUE(FindPackage(nullptr, *(Unwritable + TEXT("/T_Lost")))->IsDirty()) << "what could not be written stays dirty";
}

TEST_F(JobFinish, ACanceledJobStaysCanceledAndPaysForWhatWasSaved)
{
	const FString Asset = MakeAsset(TEXT("/Game/Finish/T_AfterCancel"));
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("test"));
	// Canceled before Finish runs, so Finish meets a job that has already ended: it still saves
	// the asset and charges 3, but leaves status and message alone.
	FTessaronAsyncJobRegistry::Get().CancelJob(JobId, TEXT("not needed"));
	TessaronJobFinish::Finish(JobId, {TessaronJobFinish::Output(Asset, 3)}, ETessaronCreditPool::Generation, MakeShared<FJsonObject>());
	EXPECT_EQ(Job(JobId).Status, ETessaronAsyncJobStatus::Canceled);
	EXPECT_EQ(Utf8(Job(JobId).Message), "not needed");
	EXPECT_EQ(FTessaronGenCreditPool::Get().GetSpentCredits(), 3);
}

TEST(JobFinishShares, SplitCostsAddUpToTheWhole)
{
	struct FCase
	{
		int32 Cost;
		int32 Count;
		std::vector<int32> Shares;
	};
	// The first share takes the whole remainder: 10 over 3 gives 4, 3, 3, and 2 over 4 gives 2, 0,
	// 0, 0. A negative cost yields zeros, and a count of 0 never reaches ShareOf.
	const FCase Cases[] = {
		{10, 3, {4, 3, 3}},
		{2, 4, {2, 0, 0, 0}},
		{0, 2, {0, 0}},
		{-5, 2, {0, 0}},
		{7, 0, {}},
	};
	for (const FCase& Case : Cases)
	{
		std::vector<int32> Shares;
		for (int32 Index = 0; Index < Case.Count; ++Index)
		{
			Shares.push_back(TessaronJobFinish::ShareOf(Case.Cost, Case.Count, Index));
		}
		EXPECT_EQ(Shares, Case.Shares) << Case.Cost << " over " << Case.Count;
	}
}
