#include "AssetImport/Providers/FabBuildInstall.h"

#include "AssetImport/Providers/ImportProviderFiles.h"
#include "Async/Async.h"
#include "BuildPatchSettings.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "Interfaces/IBuildPatchServicesModule.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "TessaronAsyncJobRegistry.h"

namespace FabBuildInstall
{
	namespace FabBuildInstallLocal
	{
		const TCHAR* const ParseFailed = TEXT("Fab: failed to parse build manifest (BuildPatchServices unavailable or bad data).");
		const TCHAR* const CreateFailed = TEXT("Fab: failed to create build installer (manifest parse failed or BuildPatchServices unavailable).");
		const TCHAR* const TimedOut = TEXT("Fab: build download timed out (30 min).");
		const double InstallTimeLimitSeconds = 1800.0;
		const double CancelGraceSeconds = 60.0;

		struct FResolveState
		{
			std::atomic<bool> bDone { false };
			bool bParsed = false;
			int64 DownloadSize = 0;
			int64 BuildSize = 0;
			int32 NumFiles = 0;
		};

		IBuildPatchServicesModule* LoadBuildPatchServices()
		{
			return FModuleManager::LoadModulePtr<IBuildPatchServicesModule>(TEXT("BuildPatchServices"));
		}

		// Blocks the worker until the posted step has run on the game thread.
		void RunOnGameThreadAndWait(TUniqueFunction<void()> Step)
		{
			TSharedRef<std::atomic<bool>, ESPMode::ThreadSafe> bRan = MakeShared<std::atomic<bool>, ESPMode::ThreadSafe>(false);
			AsyncTask(ENamedThreads::GameThread, [Step = MoveTemp(Step), bRan]() mutable
			{
				Step();
				bRan->exchange(true);
			});
			while (!bRan->load())
			{
				FPlatformProcess::Sleep(0.01f);
			}
		}

		FString FabFolder(const FString& WorkingFolderId)
		{
			return FPaths::ConvertRelativePathToFull(FPaths::Combine(FPaths::ProjectIntermediateDir(), TEXT("TessaronAssetImport"), TEXT("fab"), WorkingFolderId));
		}
	}

	bool ReadManifestSizes(const TArray<uint8>& ManifestBytes, int64& OutDownloadSize, int64& OutBuildSize, int32& OutNumFiles, FString& OutError)
	{
		using namespace FabBuildInstallLocal;
		TSharedRef<FResolveState, ESPMode::ThreadSafe> State = MakeShared<FResolveState, ESPMode::ThreadSafe>();
		AsyncTask(ENamedThreads::GameThread, [State, Bytes = ManifestBytes]()
		{
			if (IBuildPatchServicesModule* Module = LoadBuildPatchServices())
			{
				if (IBuildManifestPtr Manifest = Module->MakeManifestFromData(Bytes))
				{
					State->DownloadSize = Manifest->GetDownloadSize();
					State->BuildSize = Manifest->GetBuildSize();
					State->NumFiles = Manifest->GetBuildFileList().Num();
					State->bParsed = true;
				}
			}
			State->bDone.exchange(true);
		});
		while (!State->bDone.load())
		{
			FPlatformProcess::Sleep(0.02f);
		}
		if (!State->bParsed)
		{
			OutError = ParseFailed;
			return false;
		}
		OutDownloadSize = State->DownloadSize;
		OutBuildSize = State->BuildSize;
		OutNumFiles = State->NumFiles;
		return true;
	}

	void StartInstallerOnGameThread(const FFabInstallStateRef& State, const TArray<uint8>& ManifestBytes, const TArray<FString>& CloudDirectories,
		const FString& InstallDirectory, const FString& StagingDirectory)
	{
		IBuildPatchServicesModule* Module = FabBuildInstallLocal::LoadBuildPatchServices();
		IBuildManifestPtr Manifest = Module ? Module->MakeManifestFromData(ManifestBytes) : nullptr;
		if (Module && Manifest.IsValid())
		{
			TArray<BuildPatchServices::FInstallerAction> Actions;
			Actions.Add(BuildPatchServices::FInstallerAction::MakeInstall(Manifest.ToSharedRef()));
			BuildPatchServices::FBuildInstallerConfiguration Configuration(MoveTemp(Actions));
			Configuration.InstallDirectory = InstallDirectory;
			Configuration.StagingDirectory = StagingDirectory;
			Configuration.CloudDirectories = CloudDirectories;
			Configuration.InstallMode = BuildPatchServices::EInstallMode::NonDestructiveInstall;
			Configuration.bRunRequiredPrereqs = false;
			Configuration.SharedContext = Module->CreateBuildInstallerSharedContext(TEXT("TessaronFab"));
			IBuildInstallerRef Installer = Module->CreateBuildInstaller(MoveTemp(Configuration),
				FBuildPatchInstallerDelegate::CreateStatic(&OnInstallerComplete, State));
			State->Installer = Installer;
			State->bInstallerCreated = true;
			Installer->StartInstallation();
		}
		State->bHandled.exchange(true);
	}

	void OnInstallerComplete(const IBuildInstallerRef& Installer, FFabInstallStateRef State)
	{
		State->bSucceeded = Installer->CompletedSuccessfully();
		State->ErrorCode = Installer->GetErrorCode();
		State->ErrorText = Installer->GetErrorText().ToString();
		State->bFinished.exchange(true);
	}

	void CancelInstaller(const FFabInstallStateRef& State)
	{
		if (State->Installer.IsValid())
		{
			State->Installer->CancelInstall();
		}
	}

	void ReleaseInstaller(const FFabInstallStateRef& State)
	{
		State->Installer.Reset();
	}

	bool RunInstaller(const TArray<uint8>& ManifestBytes, const TArray<FString>& CloudDirectories, const FString& InstallDirectory,
		const FString& StagingDirectory, const FString& JobId, FString& OutError)
	{
		using namespace FabBuildInstallLocal;
		IFileManager::Get().MakeDirectory(*InstallDirectory, true);
		IFileManager::Get().MakeDirectory(*StagingDirectory, true);

		FFabInstallStateRef State = MakeShared<FFabInstallState, ESPMode::ThreadSafe>();
		AsyncTask(ENamedThreads::GameThread, [State, ManifestBytes, CloudDirectories, InstallDirectory, StagingDirectory]()
		{
			StartInstallerOnGameThread(State, ManifestBytes, CloudDirectories, InstallDirectory, StagingDirectory);
		});
		while (!State->bHandled.load())
		{
			FPlatformProcess::Sleep(0.05f);
		}
		if (!State->bInstallerCreated)
		{
			OutError = CreateFailed;
			return false;
		}

		bool bOk = false;
		FString Error;
		const double Start = FPlatformTime::Seconds();
		for (;;)
		{
			if (State->bFinished.load())
			{
				bOk = State->bSucceeded;
				break;
			}
			FPlatformProcess::Sleep(0.5f);
			FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, 0.7f, TEXT("Fab: downloading build…"));
			if (FPlatformTime::Seconds() - Start > InstallTimeLimitSeconds)
			{
				AsyncTask(ENamedThreads::GameThread, [State]() { CancelInstaller(State); });
				const double CancelStart = FPlatformTime::Seconds();
				while (!State->bFinished.load() && FPlatformTime::Seconds() - CancelStart < CancelGraceSeconds)
				{
					FPlatformProcess::Sleep(0.25f);
				}
				Error = TimedOut;
				break;
			}
		}
		if (!bOk && Error.IsEmpty())
		{
			Error = FString::Printf(TEXT("Fab: build install failed (%s): %s"), *State->ErrorCode, *State->ErrorText);
		}
		RunOnGameThreadAndWait([State]() { ReleaseInstaller(State); });
		OutError = Error;
		return bOk;
	}

	void CollectInstalledContent(const FString& InstallDirectory, TArray<FAssetImportFile>& OutFiles)
	{
		TArray<FString> Found;
		IFileManager::Get().FindFilesRecursive(Found, *InstallDirectory, TEXT("*.uasset"), true, false);
		TArray<FString> Maps;
		IFileManager::Get().FindFilesRecursive(Maps, *InstallDirectory, TEXT("*.umap"), true, false);
		Found.Append(Maps);

		FString Root = InstallDirectory;
		if (!Root.EndsWith(TEXT("/")))
		{
			Root += TEXT("/");
		}
		for (const FString& Path : Found)
		{
			FAssetImportFile File;
			File.Path = Path;
			// Only the build's own folders count: a project that lives below a folder named Content must
			// not turn the whole install path into the role.
			FString Relative = Path;
			FPaths::MakePathRelativeTo(Relative, *Root);
			const FString InBuild = TEXT("/") + Relative;
			const int32 ContentAt = InBuild.Find(TEXT("/Content/"), ESearchCase::IgnoreCase);
			File.Role = ContentAt != INDEX_NONE ? InBuild.Mid(ContentAt + 9) : Relative;
			OutFiles.Add(MoveTemp(File));
		}
	}

	void InstallOrResolve(const FString& JobId, const TArray<uint8>& ManifestBytes, const TArray<FString>& CloudDirectories,
		const FString& WorkingFolderId, const FAssetImportSearchHit& Meta, bool bResolveOnly, FAssetImportDownloadCallback OnDone)
	{
		FAssetImportDownloadResult Result;
		Result.Kind = EAssetImportPayloadKind::UnrealContent;
		// Every wait below needs the game thread to run posted steps: on it they would never return.
		if (IsInGameThread())
		{
			Result.Error = TEXT("Fab: the build installer cannot run on the game thread.");
			OnDone(MoveTemp(Result));
			return;
		}
		if (bResolveOnly)
		{
			if (!ReadManifestSizes(ManifestBytes, Result.DownloadSize, Result.BuildSize, Result.NumFiles, Result.Error))
			{
				OnDone(MoveTemp(Result));
				return;
			}
			Result.bSuccess = true;
			Result.Meta = Meta;
			FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, 0.95f,
				FString::Printf(TEXT("Fab: manifest resolved — %lld bytes to download"), static_cast<long long>(Result.DownloadSize)));
			OnDone(MoveTemp(Result));
			return;
		}

		// The id becomes a folder name.
		if (!TessaronImportProviderFiles::IsPlainAssetId(WorkingFolderId))
		{
			Result.Error = FString::Printf(TEXT("Fab: '%s' is not a valid asset id."), *WorkingFolderId);
			OnDone(MoveTemp(Result));
			return;
		}
		const FString Base = FabBuildInstallLocal::FabFolder(WorkingFolderId);
		const FString InstallDirectory = Base / TEXT("install");
		const FString StagingDirectory = Base / TEXT("staging");
		TArray<FAssetImportFile> Files;
		{
			// Two installs of one asset would write the same folders.
			TessaronImportProviderFiles::FScopedAssetLock Lock(TEXT("fab"), WorkingFolderId);
			if (!RunInstaller(ManifestBytes, CloudDirectories, InstallDirectory, StagingDirectory, JobId, Result.Error))
			{
				OnDone(MoveTemp(Result));
				return;
			}
			FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, 0.92f, TEXT("Fab: collecting installed content"));
			CollectInstalledContent(InstallDirectory, Files);
		}
		if (Files.Num() == 0)
		{
			Result.Error = FString::Printf(TEXT("Fab: build installed to %s but contained no .uasset/.umap files (it may be a non-Unreal-content asset, or a plugin layout this importer doesn't handle yet)."), *InstallDirectory);
			OnDone(MoveTemp(Result));
			return;
		}
		Result.bSuccess = true;
		Result.Meta = Meta;
		Result.Files = MoveTemp(Files);
		FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, 0.95f, FString::Printf(TEXT("Fab: %d content file(s) downloaded"), Result.Files.Num()));
		OnDone(MoveTemp(Result));
	}
}
