#pragma once

// The one step that ends a generation or import job. A job's assets count once they are on disk: an asset
// left only in memory is gone with the next editor start, so it is no result and costs nothing. Every such
// job ends here, with the packages it made and what each output cost: what is still unsaved is saved, every
// package is checked on disk, only the outputs that are wholly saved are charged, and the job fails naming
// each package that is not on disk.
//
// The job registry keeps the last progress text when a job ends, and a job's last text is often a step that
// was under way ("… result ready, fetching it"): the outcome replaces it, so a finished job never reads as
// still at work.

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"

// The session pool an output's cost goes to.
enum class ETessaronCreditPool : uint8
{
	None,
	// Asset and audio generation credits.
	Generation,
	// Video generation US cents.
	Video,
};

// One thing a job delivers: the packages (long package names or object paths) it made, and its cost.
struct FTessaronJobOutput
{
	TArray<FString> Packages;
	int32 Cost = 0;
	// Set when the output already failed to reach the project (an import that refused or could not save):
	// it is not saved, not charged, and its text is named in the job's error.
	FString Error;
};

namespace TessaronJobFinish
{
	// Saves every listed package that is dirty, then checks each is on disk. Every output's cost whose
	// packages are all on disk is charged to Pool (an output without packages counts as delivered). When
	// every output is saved the job completes with Result; otherwise it fails with "could not save <package>:
	// <why>; …" (each output's own Error added), without Result, which would name assets the project does not
	// keep. Must run on the game thread when any output names packages. True when the job completed.
	TESSARONCORE_API bool Finish(const FString& JobId, const TArray<FTessaronJobOutput>& Outputs, ETessaronCreditPool Pool,
		const TSharedPtr<FJsonObject>& Result);

	// As Finish, and Prefix (": " added) leads the error text when the job fails.
	TESSARONCORE_API bool Finish(const FString& JobId, const TArray<FTessaronJobOutput>& Outputs, ETessaronCreditPool Pool,
		const TSharedPtr<FJsonObject>& Result, const FString& Prefix);

	// The job's one save: every listed package (long package name or object path) that is dirty is saved, and
	// no other, then each is checked on disk. Why each that is not on disk is not ("<package>: '<file>' is
	// read-only"); empty when all are. Finish saves through it; an import that must put earlier files back when
	// its own packages fail to save calls it first. Game thread.
	TESSARONCORE_API TArray<FString> SaveAndCheck(const TArray<FString>& Paths);
	// "could not save <why>; … (see LogSavePackage in the editor log)"
	TESSARONCORE_API FString DescribeUnsaved(const TArray<FString>& Reasons);

	// A job canceled after its outputs were delivered: the vendor made them and charged for them all the same,
	// so Cost goes to Pool, and the caller does nothing more (no import, no finish). False when not canceled.
	TESSARONCORE_API bool ChargeIfCanceled(const FString& JobId, ETessaronCreditPool Pool, int32 Cost);

	// Ends a job that delivered nothing: failed with Error (and Details as its result when given).
	TESSARONCORE_API void Fail(const FString& JobId, const FString& Error, const TSharedPtr<FJsonObject>& Details = nullptr);

	// The output of one asset path (an object path or a package name; empty: no package to check); Cost as given.
	TESSARONCORE_API FTessaronJobOutput Output(const FString& AssetPath, int32 Cost = 0);
	// One output made of every path in Paths (JSON strings).
	TESSARONCORE_API FTessaronJobOutput Output(const TArray<TSharedPtr<FJsonValue>>& Paths, int32 Cost = 0);
	// An output that failed before the finish (its import reported Error).
	TESSARONCORE_API FTessaronJobOutput FailedOutput(const FString& Error);
	// Cost split over Count outputs, the first taking the remainder: Index's share.
	TESSARONCORE_API int32 ShareOf(int32 Cost, int32 Count, int32 Index);
}
