#include "AssetGen/TessaronAssetGenCancel.h"

#include "TessaronAsyncJobRegistry.h"

bool TessaronAssetGen::IsJobCanceled(const FString& JobId)
{
	FTessaronAsyncJob Job;
	return !JobId.IsEmpty() && FTessaronAsyncJobRegistry::Get().GetJob(JobId, Job) && Job.Status == ETessaronAsyncJobStatus::Canceled;
}
