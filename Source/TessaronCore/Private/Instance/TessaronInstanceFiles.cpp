/*
 * Announces this editor to other processes through a JSON file with its port and project, named
 * after its process id, in a folder shared by the user's editors. WriteInstanceFile and
 * RemoveInstanceFile work out the same path from the current process id, so nothing has to be
 * remembered between them. An editor that ends without removing its file leaves it behind, and
 * PruneStaleRegistryFiles deletes such files by checking whether their process still runs.
 */
#include "TessaronInstanceFiles.h"

#include "Dom/JsonObject.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformProcess.h"
#include "Misc/App.h"
#include "Misc/DateTime.h"
#include "Misc/Paths.h"
#include "TessaronJsonUtils.h"
#include "TessaronLog.h"
#include "Instance/TessaronSharedFiles.h"
#include "TessaronVersion.h"

namespace TessaronInstanceFiles
{
	namespace
	{
		// Uses LOCALAPPDATA where it is set and the engine's user settings folder elsewhere.
		// Creates nothing, unlike GetUserDir.
		FString GetUserDirPath()
		{
			const FString LocalAppData = FPlatformMisc::GetEnvironmentVariable(TEXT("LOCALAPPDATA"));
			return LocalAppData.IsEmpty()
				? FPaths::Combine(FPlatformProcess::UserSettingsDir(), TEXT("Dravik"))
				: FPaths::Combine(LocalAppData, TEXT("Dravik"));
		}
	}

	FString GetUserDir()
	{
		const FString Dir = GetUserDirPath();
		IFileManager::Get().MakeDirectory(*Dir, true);
		return Dir;
	}

	// The same path as GetRegistryDir, but without creating the folders, for callers that just
	// look.
	FString GetRegistryDirPath()
	{
		return FPaths::Combine(GetUserDirPath(), TEXT("instances"));
	}

	FString GetRegistryDir()
	{
		const FString Dir = FPaths::Combine(GetUserDir(), TEXT("instances"));
		IFileManager::Get().MakeDirectory(*Dir, true);
		return Dir;
	}

	FString GetInstanceFilePath(uint32 ProcessId)
	{
		return FPaths::Combine(GetRegistryDir(), FString::Printf(TEXT("dravik-%d.json"), static_cast<int32>(ProcessId)));
	}

	FString BuildInstanceFileText(uint32 ProcessId, int32 Port)
	{
		const TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
		Object->SetNumberField(TEXT("pid"), static_cast<double>(ProcessId));
		Object->SetNumberField(TEXT("port"), Port);
		Object->SetStringField(TEXT("version"), Tessaron::PluginVersion);
		Object->SetStringField(TEXT("started"), FDateTime::UtcNow().ToIso8601());
		Object->SetStringField(TEXT("host"), TEXT("127.0.0.1"));
		Object->SetStringField(TEXT("project_name"), FApp::GetProjectName());
		Object->SetStringField(TEXT("uproject_path"), FPaths::ConvertRelativePathToFull(FPaths::GetProjectFilePath()));
		return FTessaronJsonUtils::Serialize(Object);
	}

	bool WriteInstanceFile(int32 Port)
	{
		const uint32 ProcessId = FPlatformProcess::GetCurrentProcessId();
		const FString Path = GetInstanceFilePath(ProcessId);
		// Proxies poll this folder; a rename keeps them from reading half a file.
		if (TessaronSharedFiles::SaveStringAtomically(BuildInstanceFileText(ProcessId, Port), Path))
		{
			UE_LOG(LogTessaron, Log, TEXT("Sentinel file written: %s"), *Path);
			return true;
		}
		UE_LOG(LogTessaron, Warning, TEXT("Failed to write sentinel file: %s"), *Path);
		return false;
	}

	void RemoveInstanceFile()
	{
		const FString Path = GetInstanceFilePath(FPlatformProcess::GetCurrentProcessId());
		// Checked first so that the log reports a removal only when there was a file.
		if (IFileManager::Get().FileExists(*Path))
		{
			IFileManager::Get().Delete(*Path, false, false, false);
			UE_LOG(LogTessaron, Log, TEXT("Sentinel file removed: %s"), *Path);
		}
	}

	namespace
	{
		// Text that is not a JSON object, or that has no positive "pid", counts as stale, since no
		// running process can be matched to it.
		bool IsStale(const FString& Text)
		{
			const TSharedPtr<FJsonObject> Object = FTessaronJsonUtils::Parse(Text);
			if (!Object.IsValid())
			{
				return true;
			}
			double PidNumber = 0.0;
			if (!Object->TryGetNumberField(TEXT("pid"), PidNumber))
			{
				PidNumber = 0.0;
			}
			const int32 Pid = TessaronSharedFiles::TruncateToInt32(PidNumber);
			return Pid <= 0 || !FPlatformProcess::IsApplicationRunning(static_cast<uint32>(Pid));
		}
	}

	// Judges each file by its content, not by the process id in its name.
	void PruneRegistryGlob(const FString& Directory, const FString& Pattern, const FString& Label)
	{
		TArray<FString> Names;
		IFileManager::Get().FindFiles(Names, *FPaths::Combine(Directory, Pattern), true, false);
		for (const FString& Name : Names)
		{
			// FindFiles returns bare names, so the folder has to be put back in front.
			const FString Path = FPaths::Combine(Directory, Name);
			FString Text;
			if (!TessaronSharedFiles::LoadSharedFileToString(Text, Path))
			{
				// A file that cannot be read is kept: nothing shows that its process is gone.
				continue;
			}
			if (IsStale(Text))
			{
				IFileManager::Get().Delete(*Path);
				UE_LOG(LogTessaron, Log, TEXT("Pruned stale %s: %s"), *Label, *Name);
			}
		}
	}

	// The compile-lock records in the same folder match neither pattern and are left alone;
	// TryAcquire judges those itself.
	void PruneStaleRegistryFiles()
	{
		const FString Dir = GetRegistryDir();
		PruneRegistryGlob(Dir, TEXT("dravik-*.json"), TEXT("sentinel"));
		PruneRegistryGlob(Dir, TEXT("restart-lock-*.json"), TEXT("restart-lock"));
	}
}
