/*
 * Ends a job in the async job registry in two steps: the outcome is written as the progress text,
 * then the job is marked completed or failed. The order matters, because the text is written only
 * while the job is not yet terminal.
 */
#include "AssetGen/TessaronAssetGenJobEnd.h"

#include "TessaronAsyncJobRegistry.h"

namespace TessaronAssetGenJobEndLocal
{
	// The outcome as the job's last progress text, at the progress it had reached.
	void SetClosingMessage(const FString& JobId, const FString& Message)
	{
		FTessaronAsyncJob Job;
		// An unknown id or a job that has already ended keeps its text. Job.Progress is passed
		// back unchanged, so a failure at 0.4 stays at 0.4.
		if (FTessaronAsyncJobRegistry::Get().GetJob(JobId, Job) && !FTessaronAsyncJobRegistry::IsTerminal(Job.Status))
		{
			FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, Job.Progress, Message);
		}
	}
}

void TessaronAssetGen::CompleteJob(const FString& JobId, const TSharedPtr<FJsonObject>& Result)
{
	TessaronAssetGenJobEndLocal::SetClosingMessage(JobId, TEXT("completed"));
	FTessaronAsyncJobRegistry::Get().CompleteJob(JobId, Result);
}

void TessaronAssetGen::FailJob(const FString& JobId, const FString& Error)
{
	TessaronAssetGenJobEndLocal::SetClosingMessage(JobId, Error.IsEmpty() ? FString(TEXT("failed")) : TEXT("failed: ") + Error);
	FTessaronAsyncJobRegistry::Get().FailJob(JobId, Error);
}

void TessaronAssetGen::FailJob(const FString& JobId, const FString& Error, const TSharedPtr<FJsonObject>& Details)
{
	TessaronAssetGenJobEndLocal::SetClosingMessage(JobId, Error.IsEmpty() ? FString(TEXT("failed")) : TEXT("failed: ") + Error);
	FTessaronAsyncJobRegistry::Get().FailJob(JobId, Error, Details);
}
