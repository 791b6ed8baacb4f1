#pragma once

#include "CoreMinimal.h"
#include "Containers/Ticker.h"
#include "Modules/ModuleInterface.h"
#include "Templates/UniquePtr.h"

class FTessaronHttpServer;

// The core editor module: brings the plug-in's editor side up in a fixed order (tools, providers, the
// MCP server and this editor's instance file) and takes it down again.
class TESSARONCORE_API FTessaronCoreModule : public IModuleInterface
{
public:
	FTessaronCoreModule();
	virtual ~FTessaronCoreModule() override;

	// The loaded module; loads it when needed (a missing module is fatal).
	static FTessaronCoreModule& Get();
	static bool IsAvailable();

	// Null before start-up reached the server, in a commandlet, with the server switched off and after
	// shut-down.
	FTessaronHttpServer* GetHttpServer() const;

	virtual void StartupModule() override;
	virtual void ShutdownModule() override;

	// Body of the console command Dravik.Restart: rebinds the server on its port, no scanning.
	static void RestartHttpServer();

	// The per-user data folder shared by every editor and proxy of the user, and its "instances" folder.
	// Both are created on every call.
	static FString GetUserDir();
	static FString GetRegistryDir();

	// Deletes the files matching Pattern in Directory whose "pid" names no running process.
	static void PruneRegistryGlob(const FString& Directory, const TCHAR* Pattern, const TCHAR* Label);

private:
	void RegisterCoreTools();
	void StartFabKeepAlive();
	void StopFabKeepAlive();

	// This editor's instance file, read by the proxy.
	FString GetSentinelFilePath() const;
	void WriteSentinelFile(int32 Port);
	void RemoveSentinelFile();
	static int32 ChooseServerPort(int32 BasePort, int32 ScanRange);
	void PruneStaleSentinels();

	void DiagnoseSiblingModuleFailures();
	void NormalizeFutureMtimesIfNeeded();

	// Starts the server on Port and, with automatic selection, walks the rest of the scan range.
	// Returns the port that bound, or 0.
	int32 StartServerWalkingRange(int32 Port, int32 BasePort, int32 ScanRange, bool bAutoSelect);

	TUniquePtr<FTessaronHttpServer> HttpServer;
	int32 BoundPort = 0;
	FTSTicker::FDelegateHandle FabKeepAliveTickerHandle;
};
