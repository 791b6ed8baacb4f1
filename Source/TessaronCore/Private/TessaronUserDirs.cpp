#include "TessaronCoreModule.h"

#include "HAL/PlatformProcess.h"
#include "TessaronHttpServer.h"
#include "TessaronInstanceFiles.h"
#include "TessaronPortChoice.h"

FString FTessaronCoreModule::GetUserDir()
{
	return TessaronInstanceFiles::GetUserDir();
}

FString FTessaronCoreModule::GetRegistryDir()
{
	return TessaronInstanceFiles::GetRegistryDir();
}

void FTessaronCoreModule::PruneRegistryGlob(const FString& Directory, const TCHAR* Pattern, const TCHAR* Label)
{
	TessaronInstanceFiles::PruneRegistryGlob(Directory, Pattern, Label);
}

FString FTessaronCoreModule::GetSentinelFilePath() const
{
	return TessaronInstanceFiles::GetInstanceFilePath(FPlatformProcess::GetCurrentProcessId());
}

void FTessaronCoreModule::WriteSentinelFile(int32 Port)
{
	TessaronInstanceFiles::WriteInstanceFile(Port);
}

void FTessaronCoreModule::RemoveSentinelFile()
{
	TessaronInstanceFiles::RemoveInstanceFile();
}

void FTessaronCoreModule::PruneStaleSentinels()
{
	TessaronInstanceFiles::PruneStaleRegistryFiles();
}

int32 FTessaronCoreModule::ChooseServerPort(int32 BasePort, int32 ScanRange)
{
	return TessaronPortChoice::ChooseServerPort(BasePort, ScanRange, [](int32 Port) { return FTessaronHttpServer::ProbePort(Port); });
}
