// Downloading the pinned Blender LTS into the per-user cache. Not built yet: every operation answers that.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"

class TESSARONBLENDER_API FBlenderDownloader
{
public:
	static FBlenderDownloader& Get();

	static const TCHAR* NotBuiltMessage;

	// A reply object, or false with OutError.
	bool StartInstall(bool bUserInitiated, TSharedPtr<FJsonObject>& OutReply, FString& OutError);
	// Whether a pending or running install was withdrawn, and its job id.
	bool CancelInstall(FString& OutJobId);
	TSharedRef<FJsonObject> GetDownloadInfo() const;
	// The host the pinned build comes from (the Download menu entry names it).
	static FString GetDownloadHost();
	static void Shutdown();
};
