#include "Seams/TessaronUpdateSeam.h"

#include "Editor.h"
#include "Misc/EngineVersion.h"
#include "TessaronLog.h"

UTessaronUpdateSubsystem* UTessaronUpdateSubsystem::Get()
{
	return GEditor != nullptr ? GEditor->GetEditorSubsystem<UTessaronUpdateSubsystem>() : nullptr;
}

void UTessaronUpdateSubsystem::CheckForUpdate(bool bUserInitiated)
{
	UE_LOG(LogTessaron, Log, TEXT("Dravik update check not run: the update subsystem is not part of this build"));
}

FString UTessaronUpdateSubsystem::GetPlatformToken()
{
	return TEXT("Win64");
}

FString UTessaronUpdateSubsystem::GetEngineVersionToken()
{
	return FString::Printf(TEXT("%u.%u"), (uint32)FEngineVersion::Current().GetMajor(), (uint32)FEngineVersion::Current().GetMinor());
}

FString UTessaronUpdateSubsystem::BuildReleasesUrl()
{
	return FString();
}
