/*
 * Settles how a job ends by what its outputs left on disk. Finish saves the listed packages in one
 * batch, checks each output's packages, adds up the cost of the outputs that passed, charges that
 * sum, and only then completes or fails the job. The closing progress text goes in before the
 * registry ends the job, because a job that has already ended is left alone. Output, FailedOutput
 * and ShareOf build what Finish takes in, while SaveAndCheck runs the same save and check without
 * touching a job.
 */
#include "Registry/TessaronJobFinish.h"

#include "AssetGen/TessaronAssetGenCancel.h"
#include "Misc/PackageName.h"
#include "TessaronAssetGenRegistry.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronPackageSave.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

namespace TessaronJobFinishLocal
{
	// The outcome as the job's last progress text, at the progress it had reached.
	void SetClosingMessage(const FString& JobId, const FString& Message)
	{
		FTessaronAsyncJob Job;
		// An unknown job or one that has already ended keeps the text it has, so a late call
		// cannot overwrite an earlier outcome.
		if (FTessaronAsyncJobRegistry::Get().GetJob(JobId, Job) && !FTessaronAsyncJobRegistry::IsTerminal(Job.Status))
		{
			FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, Job.Progress, Message);
		}
	}

	// "/Game/A/B.B:Sub" and "/Game/A/B" name the same package.
	FString PackageNameOf(const FString& Path)
	{
		FString Name = Path.Contains(TEXT(".")) ? FPackageName::ObjectPathToPackageName(Path) : Path;
		int32 Colon = INDEX_NONE;
		// A path without a dot skipped the conversion above, so "/Game/A/B:Sub" still carries its
		// colon here and is cut to "/Game/A/B".
		if (Name.FindChar(TEXT(':'), Colon))
		{
			Name.LeftInline(Colon);
		}
		return Name;
	}

	// Empty when the package is on disk as it is in memory; else why not.
	FString CheckOnDisk(const FString& PackageName)
	{
		const UPackage* Package = FindPackage(nullptr, *PackageName);
		// A dirty package counts as unsaved even when an older file exists, since that file lacks
		// the latest changes. A package that is not loaded is judged by its file alone.
		if ((Package && Package->IsDirty()) || !FPackageName::DoesPackageExist(PackageName))
		{
			return TessaronCore::DescribeUnsavedPackage(PackageName);
		}
		return FString();
	}

	// Saves the listed packages that are dirty: those alone, never another package's unsaved state.
	void SaveListed(const TArray<FString>& Paths)
	{
		TArray<UPackage*> ToSave;
		for (const FString& Path : Paths)
		{
			// Only a loaded package can hold unsaved changes, so a path that finds none is skipped
			// here and left to the disk check.
			if (UPackage* Package = FindPackage(nullptr, *PackageNameOf(Path)))
			{
				ToSave.AddUnique(Package);
			}
		}
		TessaronCore::SavePackagesReporting(ToSave);
	}

	void Charge(const FString& JobId, ETessaronCreditPool Pool, int32 Amount)
	{
		switch (Pool)
		{
		case ETessaronCreditPool::Generation:
			FTessaronGenCreditPool::Get().AddSpentCredits(JobId, Amount);
			break;
		case ETessaronCreditPool::Video:
			FTessaronVideoCreditPool::Get().AddSpentCents(JobId, Amount);
			break;
		default:
			break;
		}
	}
}

bool TessaronJobFinish::Finish(const FString& JobId, const TArray<FTessaronJobOutput>& Outputs, ETessaronCreditPool Pool,
	const TSharedPtr<FJsonObject>& Result)
{
	return Finish(JobId, Outputs, Pool, Result, FString());
}

bool TessaronJobFinish::Finish(const FString& JobId, const TArray<FTessaronJobOutput>& Outputs, ETessaronCreditPool Pool,
	const TSharedPtr<FJsonObject>& Result, const FString& Prefix)
{
	using namespace TessaronJobFinishLocal;
	TArray<FString> Listed;
	for (const FTessaronJobOutput& Output : Outputs)
	{
		Listed.Append(Output.Packages);
	}
	// One save for all outputs comes before the first check, so the loop below judges the final
	// state of packages that several outputs share.
	SaveListed(Listed);

	TArray<FString> Unsaved;
	TArray<FString> Refused;
	// Summed in 64 bits so that many large costs cannot wrap; the sum is capped to int32 when
	// charged.
	int64 Charged = 0;
	for (const FTessaronJobOutput& Output : Outputs)
	{
		// An output is charged whole or not at all. With costs 10 and 5, where one of the first
		// output's two packages is not on disk, Charged ends at 5 and the job still fails.
		bool bSaved = Output.Error.IsEmpty();
		if (!bSaved)
		{
			Refused.AddUnique(Output.Error);
		}
		for (const FString& Path : Output.Packages)
		{
			const FString Reason = CheckOnDisk(PackageNameOf(Path));
			if (!Reason.IsEmpty())
			{
				bSaved = false;
				Unsaved.AddUnique(Reason);
			}
		}
		Charged += bSaved ? FMath::Max(Output.Cost, 0) : 0;
	}
	// Charged before the outcome is chosen, so a job that fails in part still pays for the outputs
	// that were kept.
	Charge(JobId, Pool, int32(FMath::Min<int64>(Charged, MAX_int32)));
	if (Unsaved.Num() == 0 && Refused.Num() == 0)
	{
		SetClosingMessage(JobId, TEXT("completed"));
		FTessaronAsyncJobRegistry::Get().CompleteJob(JobId, Result);
		return true;
	}
	if (Unsaved.Num() > 0)
	{
		// All save failures fold into one text at the front, followed by the outputs' own errors.
		Refused.Insert(DescribeUnsaved(Unsaved), 0);
	}
	// The result would name assets the project does not keep: the error alone says what happened.
	Fail(JobId, (Prefix.IsEmpty() ? FString() : Prefix + TEXT(": ")) + FString::Join(Refused, TEXT("; ")));
	return false;
}

TArray<FString> TessaronJobFinish::SaveAndCheck(const TArray<FString>& Paths)
{
	using namespace TessaronJobFinishLocal;
	SaveListed(Paths);
	TArray<FString> Unsaved;
	for (const FString& Path : Paths)
	{
		const FString Reason = CheckOnDisk(PackageNameOf(Path));
		if (!Reason.IsEmpty())
		{
			Unsaved.AddUnique(Reason);
		}
	}
	return Unsaved;
}

FString TessaronJobFinish::DescribeUnsaved(const TArray<FString>& Reasons)
{
	return FString::Printf(TEXT("could not save %s (see LogSavePackage in the editor log)"), *FString::Join(Reasons, TEXT("; ")));
}

bool TessaronJobFinish::ChargeIfCanceled(const FString& JobId, ETessaronCreditPool Pool, int32 Cost)
{
	// The return value tells only whether the job was canceled: it is true even when Pool is None
	// and nothing is charged.
	if (!TessaronAssetGen::IsJobCanceled(JobId))
	{
		return false;
	}
	TessaronJobFinishLocal::Charge(JobId, Pool, Cost);
	return true;
}

void TessaronJobFinish::Fail(const FString& JobId, const FString& Error, const TSharedPtr<FJsonObject>& Details)
{
	// Must come before FailJob, since SetClosingMessage skips a job that has ended.
	TessaronJobFinishLocal::SetClosingMessage(JobId, Error.IsEmpty() ? FString(TEXT("failed")) : TEXT("failed: ") + Error);
	if (Details.IsValid())
	{
		FTessaronAsyncJobRegistry::Get().FailJob(JobId, Error, Details);
	}
	else
	{
		FTessaronAsyncJobRegistry::Get().FailJob(JobId, Error);
	}
}

FTessaronJobOutput TessaronJobFinish::Output(const FString& AssetPath, int32 Cost)
{
	FTessaronJobOutput Made;
	// With no package listed, Finish has nothing to check and counts Cost as earned.
	if (!AssetPath.IsEmpty())
	{
		Made.Packages.Add(AssetPath);
	}
	Made.Cost = Cost;
	return Made;
}

FTessaronJobOutput TessaronJobFinish::Output(const TArray<TSharedPtr<FJsonValue>>& Paths, int32 Cost)
{
	FTessaronJobOutput Made;
	for (const TSharedPtr<FJsonValue>& Path : Paths)
	{
		FString Text;
		// Entries that are null, empty or not readable as text are dropped; if none is left, the
		// output counts as one without packages.
		if (Path.IsValid() && Path->TryGetString(Text) && !Text.IsEmpty())
		{
			Made.Packages.Add(Text);
		}
	}
	Made.Cost = Cost;
	return Made;
}

FTessaronJobOutput TessaronJobFinish::FailedOutput(const FString& Error)
{
	FTessaronJobOutput Failed;
	Failed.Error = Error;
	return Failed;
}

int32 TessaronJobFinish::ShareOf(int32 Cost, int32 Count, int32 Index)
{
	if (Count <= 0 || Cost <= 0)
	{
		return 0;
	}
	// The shares add up to Cost again: 10 over 3 gives 10 / 3 = 3 each and the remainder 1 to
	// index 0, so 4, 3, 3.
	return Cost / Count + (Index == 0 ? Cost % Count : 0);
}
