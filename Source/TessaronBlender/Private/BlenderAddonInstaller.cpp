#include "BlenderAddonInstaller.h"

#include "Async/Async.h"
#include "BlenderProcess.h"
#include "BlenderSession.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformMisc.h"
#include "Misc/Paths.h"
#include "Misc/ScopeExit.h"
#include "Misc/ScopeLock.h"
#include "TessaronAsyncJobRegistry.h"

const TCHAR* FBlenderAddonInstaller::AddonName = TEXT("dravik_bridge");

namespace BlenderAddonInstallerImpl
{
	constexpr int32 OutputTailChars = 1200;

	// Add-on folders being written now, by Blender "major.minor": two jobs on one folder would interleave.
	FCriticalSection GBusyLock;
	TSet<FString> GBusyVersions;

	FString VersionKey(const FBlenderInstall& Install)
	{
		return FString::Printf(TEXT("%d.%d"), Install.Major, Install.Minor);
	}
}

FString FBlenderAddonInstaller::GetUserAddonsDir(const FBlenderInstall& Install)
{
	return FPaths::Combine(FPlatformMisc::GetEnvironmentVariable(TEXT("APPDATA")), TEXT("Blender Foundation/Blender"),
		FString::Printf(TEXT("%d.%d"), Install.Major, Install.Minor), TEXT("scripts/addons"));
}

void FBlenderAddonInstaller::StartOnThread(const FString& JobId, const FBlenderInstall& Install, bool bUninstall)
{
	FBlenderAddonJob Job;
	Job.JobId = JobId;
	Job.Install = Install;
	Job.bUninstall = bUninstall;
	Async(EAsyncExecution::Thread, [Job]() { Run(Job); });
}

bool FBlenderAddonInstaller::CopyTree(const FString& SourceDir, const FString& DestDir, FString& OutError)
{
	if (!IFileManager::Get().DirectoryExists(*SourceDir))
	{
		return true;
	}
	FString SourceRoot = SourceDir;
	if (!SourceRoot.EndsWith(TEXT("/")))
	{
		SourceRoot += TEXT("/");
	}
	bool bOk = true;
	IFileManager::Get().IterateDirectoryRecursively(*SourceDir, [&](const TCHAR* Path, bool bIsDirectory) {
		if (bIsDirectory)
		{
			return true;
		}
		const FString File(Path);
		if (File.Contains(TEXT("__pycache__"), ESearchCase::IgnoreCase))
		{
			return true;
		}
		FString Relative = File;
		FPaths::MakePathRelativeTo(Relative, *SourceRoot);
		if (IFileManager::Get().Copy(*FPaths::Combine(DestDir, Relative), *File, true, true) != COPY_OK)
		{
			OutError = FString::Printf(TEXT("copy failed: %s"), *File);
			bOk = false;
			return false;
		}
		return true;
	});
	return bOk;
}

void FBlenderAddonInstaller::Run(const FBlenderAddonJob& Job)
{
	using namespace BlenderAddonInstallerImpl;
	FTessaronAsyncJobRegistry& Jobs = FTessaronAsyncJobRegistry::Get();
	const FString Key = VersionKey(Job.Install);
	{
		FScopeLock Guard(&GBusyLock);
		if (GBusyVersions.Contains(Key))
		{
			Jobs.FailJob(Job.JobId, FString::Printf(TEXT("another add-on install for Blender %s is still running; retry when it ends"), *Key));
			return;
		}
		GBusyVersions.Add(Key);
	}
	ON_SCOPE_EXIT
	{
		FScopeLock Guard(&GBusyLock);
		GBusyVersions.Remove(Key);
	};

	// Without an absolute APPDATA the folder would be relative to the editor's working directory, and the
	// install would delete and write a tree there.
	const FString AppData = FPlatformMisc::GetEnvironmentVariable(TEXT("APPDATA"));
	if (AppData.IsEmpty() || FPaths::IsRelative(AppData))
	{
		Jobs.FailJob(Job.JobId, FString::Printf(TEXT("APPDATA does not name an absolute folder ('%s'); cannot find Blender's add-ons folder"), *AppData));
		return;
	}
	const FString AddonDir = FPaths::Combine(GetUserAddonsDir(Job.Install), AddonName);
	if (!Job.bUninstall)
	{
		Jobs.UpdateProgress(Job.JobId, 0.2f, TEXT("copying bridge"));
		IFileManager::Get().DeleteDirectory(*AddonDir, false, true);
		IFileManager::Get().MakeDirectory(*AddonDir, true);
		const FString Resources = GetBlenderResourcesDir();
		const TPair<const TCHAR*, const TCHAR*> Files[] = {
			{TEXT("dravik_bridge.py"), TEXT("__init__.py")},
			{TEXT("parity.py"), TEXT("parity.py")},
			{TEXT("LICENSE"), TEXT("LICENSE")},
		};
		for (const TPair<const TCHAR*, const TCHAR*>& File : Files)
		{
			if (IFileManager::Get().Copy(*FPaths::Combine(AddonDir, File.Value), *FPaths::Combine(Resources, File.Key), true) != COPY_OK)
			{
				Jobs.FailJob(Job.JobId, TEXT("copy failed"));
				return;
			}
		}
		FString TreeError;
		for (const TCHAR* Tree : {TEXT("ops"), TEXT("assetlib"), TEXT("third_party")})
		{
			if (!CopyTree(FPaths::Combine(Resources, Tree), FPaths::Combine(AddonDir, Tree), TreeError))
			{
				Jobs.FailJob(Job.JobId, TreeError);
				return;
			}
		}
	}
	Jobs.UpdateProgress(Job.JobId, 0.6f, Job.bUninstall ? TEXT("disabling add-on") : TEXT("enabling add-on"));
	const FString Expression = Job.bUninstall
		? FString::Printf(TEXT("import addon_utils, bpy; addon_utils.disable('%s', default_set=True); bpy.ops.wm.save_userpref()"), AddonName)
		: FString::Printf(TEXT("import addon_utils, bpy; addon_utils.enable('%s', default_set=True, persistent=True); bpy.ops.wm.save_userpref()"), AddonName);
	const FBlenderProcessResult Run =
		BlenderProcess::RunToEnd(Job.Install.Executable, FString::Printf(TEXT("-b --python-expr \"%s\""), *Expression), BlenderRunTimeLimitSeconds);
	if (Job.bUninstall)
	{
		IFileManager::Get().DeleteDirectory(*AddonDir, false, true);
	}
	const FString Output = Run.StdOut + Run.StdErr;
	if (Run.bTimedOut)
	{
		Jobs.FailJob(Job.JobId, FString::Printf(TEXT("Blender did not finish within %d s and was stopped: %s"),
			static_cast<int32>(BlenderRunTimeLimitSeconds), *Output.Right(OutputTailChars)));
		return;
	}
	if (Run.ReturnCode != 0 || Output.Contains(TEXT("Traceback"), ESearchCase::IgnoreCase))
	{
		Jobs.FailJob(Job.JobId, FString::Printf(TEXT("Blender exited %d: %s"), Run.ReturnCode, *Output.Right(OutputTailChars)));
		return;
	}
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetStringField(TEXT("addon_dir"), AddonDir);
	Result->SetStringField(TEXT("blender_version"), Job.Install.Version);
	Result->SetBoolField(TEXT("installed"), !Job.bUninstall);
	Result->SetStringField(TEXT("token_file"), GetBlenderTokenPath());
	Result->SetStringField(TEXT("note"), Job.bUninstall
		? TEXT("Removed. Restart Blender to unload it.")
		: TEXT("Restart Blender (or start it) \u2014 the bridge listens on 127.0.0.1:9880-9895 and blender.status will list it as an external session."));
	Jobs.CompleteJob(Job.JobId, Result);
}
