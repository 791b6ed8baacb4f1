#include "BlenderDownloader.h"

const TCHAR* FBlenderDownloader::NotBuiltMessage = TEXT("blender.install (downloading Blender) is not built yet");

FBlenderDownloader& FBlenderDownloader::Get()
{
	static FBlenderDownloader Instance;
	return Instance;
}

bool FBlenderDownloader::StartInstall(bool /*bUserInitiated*/, TSharedPtr<FJsonObject>& OutReply, FString& OutError)
{
	OutReply.Reset();
	OutError = NotBuiltMessage;
	return false;
}

bool FBlenderDownloader::CancelInstall(FString& OutJobId)
{
	OutJobId.Reset();
	return false;
}

TSharedRef<FJsonObject> FBlenderDownloader::GetDownloadInfo() const
{
	TSharedRef<FJsonObject> Info = MakeShared<FJsonObject>();
	Info->SetBoolField(TEXT("available"), false);
	Info->SetStringField(TEXT("error"), NotBuiltMessage);
	return Info;
}

FString FBlenderDownloader::GetDownloadHost()
{
	return TEXT("download.blender.org");
}

void FBlenderDownloader::Shutdown()
{
}
