#include "Seams/TessaronAssetGenSeam.h"

#include "AssetGen/TessaronAssetGenVideoActions.h"

namespace TessaronAssetGenSeam
{
	const TCHAR* const MeshyNotBuilt = TEXT("Meshy generation is not built yet");
}

bool FMeshyAssetGenProvider::IsConfigured(FString& OutError) const
{
	OutError = TessaronAssetGenSeam::MeshyNotBuilt;
	return false;
}

void FMeshyAssetGenProvider::StartTextToImage(const FAssetGenImageRequest& Request, const FString& JobId,
	TFunction<void(FAssetGenImageResult)> OnComplete)
{
	FAssetGenImageResult Result;
	Result.ErrorMessage = TessaronAssetGenSeam::MeshyNotBuilt;
	OnComplete(MoveTemp(Result));
}

void FMeshyAssetGenProvider::StartCharacter(const FAssetGenCharacterRequest& Request, const FString& JobId,
	TFunction<void(FAssetGenCharacterResult)> OnComplete)
{
	FAssetGenCharacterResult Result;
	Result.ErrorMessage = TessaronAssetGenSeam::MeshyNotBuilt;
	OnComplete(MoveTemp(Result));
}

// Only the two video rows of the action table are built so far.
void FTessaronAssetGenActions::Register(FTessaronToolRegistry& Registry)
{
	TessaronAssetGenActions::RegisterVideoActions(Registry);
}

void FTessaronAssetGen3DActions::Register(FTessaronToolRegistry& Registry)
{
}
