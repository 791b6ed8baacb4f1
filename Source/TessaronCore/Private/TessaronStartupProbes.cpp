#include "TessaronStartupProbes.h"

#include "HAL/FileManager.h"
#include "HAL/PlatformFileManager.h"
#include "HAL/PlatformProcess.h"
#include "Interfaces/IPluginManager.h"
#include "Misc/DateTime.h"
#include "Misc/Paths.h"
#include "TessaronCoreModule.h"
#include "TessaronLog.h"
#include "TessaronPlugin.h"

namespace
{
	FTessaronPythonProbeResult CachedPythonProbe;
	FTessaronSkillInstallStatus CachedSkillStatus;

	struct FPythonCandidate
	{
		const TCHAR* Command;
		const TCHAR* Arguments;
	};

	const TCHAR* YesNo(bool bValue)
	{
		return bValue ? TEXT("yes") : TEXT("no");
	}

	bool AnyFolderExists(const TArray<FString>& Roots, const FString& Name)
	{
		IPlatformFile& PlatformFile = FPlatformFileManager::Get().GetPlatformFile();
		for (const FString& Root : Roots)
		{
			if (PlatformFile.DirectoryExists(*FPaths::Combine(Root, Name)))
			{
				return true;
			}
		}
		return false;
	}

	TArray<FString> SkillRoots(const FString& Base)
	{
		TArray<FString> Roots;
		if (!Base.IsEmpty())
		{
			Roots.Add(FPaths::Combine(Base, TEXT(".claude/skills")));
			Roots.Add(FPaths::Combine(Base, TEXT(".agents/skills")));
		}
		return Roots;
	}
}

FTessaronPythonProbeResult ProbeHostPython()
{
	FTessaronPythonProbeResult Result;
	Result.EnginePythonPath = FPaths::ConvertRelativePathToFull(FPaths::Combine(FPaths::EngineDir(), TEXT("Binaries/ThirdParty/Python3/Win64/python.exe")));
	Result.bEnginePythonExists = !Result.EnginePythonPath.IsEmpty() && IFileManager::Get().FileExists(*Result.EnginePythonPath);

	static const FPythonCandidate Candidates[] = {
		{TEXT("python"), TEXT("--version")},
		{TEXT("python3"), TEXT("--version")},
		{TEXT("py"), TEXT("-3 --version")},
	};
	for (const FPythonCandidate& Candidate : Candidates)
	{
		int32 ReturnCode = -1;
		FString StdOut;
		FString StdErr;
		if (!FPlatformProcess::ExecProcess(Candidate.Command, Candidate.Arguments, &ReturnCode, &StdOut, &StdErr, nullptr, false) || ReturnCode != 0)
		{
			continue;
		}
		if (!StdOut.Contains(TEXT("Python 3"), ESearchCase::IgnoreCase) && !StdErr.Contains(TEXT("Python 3"), ESearchCase::IgnoreCase))
		{
			continue;
		}
		Result.bHostPythonFound = true;
		Result.HostPythonCommand = Candidate.Command;
		const FString Out = StdOut.TrimStartAndEnd();
		Result.HostPythonVersion = Out.IsEmpty() ? StdErr.TrimStartAndEnd() : Out;
		break;
	}
	return Result;
}

FTessaronSkillInstallStatus DetectInstalledSkills()
{
	FTessaronSkillInstallStatus Status;
	const FString PluginDir = TessaronPlugin::GetBaseDir();
	if (PluginDir.IsEmpty())
	{
		return Status;
	}
	const FString SkillsDir = FPaths::ConvertRelativePathToFull(FPaths::Combine(PluginDir, TEXT("Skills")));
	TArray<FString> Skills;
	IFileManager::Get().FindFiles(Skills, *FPaths::Combine(SkillsDir, TEXT("*")), false, true);
	if (Skills.Num() == 0)
	{
		return Status;
	}

	const TArray<FString> UserRoots = SkillRoots(FPlatformProcess::UserHomeDir());
	const TArray<FString> ProjectRoots = SkillRoots(FPaths::ProjectDir());
	for (const FString& Skill : Skills)
	{
		const bool bInUser = AnyFolderExists(UserRoots, Skill);
		const bool bInProject = AnyFolderExists(ProjectRoots, Skill);
		Status.bUserSkillsFound |= bInUser;
		Status.bProjectSkillsFound |= bInProject;
		Status.InstalledSkillCount += (bInUser || bInProject) ? 1 : 0;
	}
	return Status;
}

const FTessaronPythonProbeResult& GetTessaronPythonProbeStatus()
{
	return CachedPythonProbe;
}

const FTessaronSkillInstallStatus& GetTessaronSkillInstallStatus()
{
	return CachedSkillStatus;
}

void RefreshTessaronSkillInstallStatus()
{
	CachedSkillStatus = DetectInstalledSkills();
	UE_LOG(LogTessaron, Verbose, TEXT("Dravik skills re-scanned: user=%s project=%s count=%d"),
		YesNo(CachedSkillStatus.bUserSkillsFound), YesNo(CachedSkillStatus.bProjectSkillsFound), CachedSkillStatus.InstalledSkillCount);
}

const TCHAR* GetTessaronBuildKind()
{
	return TEXT("release");
}

const TCHAR* GetTessaronBuildKindMarker()
{
	return TEXT("DRAVIK_BUILD_KIND=release");
}

FString BuildPythonHintBulletIfNeeded()
{
	const FTessaronPythonProbeResult& Probe = GetTessaronPythonProbeStatus();
	if (Probe.bHostPythonFound || !Probe.bEnginePythonExists)
	{
		return FString();
	}
	return FString::Printf(
		TEXT("- Shell Python — no `python`/`python3`/`py` resolves on PATH on this machine. For Bash or\n")
		TEXT("  PowerShell tool calls (Tests/*.py, install_skills.py, ad-hoc) use the UE-bundled\n")
		TEXT("  interpreter:\n")
		TEXT("      %s\n")
		TEXT("  (The in-process `python_query` MCP action is unaffected — runs inside the editor.)\n"),
		*Probe.EnginePythonPath);
}

namespace TessaronStartupProbes
{
	void RunSkillProbeAtStartup()
	{
		CachedSkillStatus = DetectInstalledSkills();
		UE_LOG(LogTessaron, Log, TEXT("Dravik skills installed: user=%s project=%s count=%d"),
			YesNo(CachedSkillStatus.bUserSkillsFound), YesNo(CachedSkillStatus.bProjectSkillsFound), CachedSkillStatus.InstalledSkillCount);
	}

	void RunPythonProbeAtStartup()
	{
		CachedPythonProbe = ProbeHostPython();
		const FTessaronPythonProbeResult& Probe = CachedPythonProbe;
		const FString Host = Probe.bHostPythonFound ? Probe.HostPythonCommand : FString(TEXT("(not found)"));
		const FString HostVersion = Probe.bHostPythonFound ? FString::Printf(TEXT(" (%s)"), *Probe.HostPythonVersion) : FString();
		const FString BundledPath = Probe.bEnginePythonExists ? TEXT(" ") + Probe.EnginePythonPath : FString();
		UE_LOG(LogTessaron, Log, TEXT("Dravik python probe: host=%s%s bundled=%s%s"), *Host, *HostVersion,
			Probe.bEnginePythonExists ? TEXT("present") : TEXT("missing"), *BundledPath);
	}

	void NormalizeFutureMtimesIfNeeded()
	{
		const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TessaronPlugin::PluginName);
		if (!Plugin.IsValid())
		{
			return;
		}
		const FString BaseDir = Plugin->GetBaseDir();
		const FString Descriptor = FPaths::Combine(BaseDir, FString::Printf(TEXT("%s.uplugin"), TessaronPlugin::PluginName));
		const FDateTime DescriptorTime = IFileManager::Get().GetTimeStamp(*Descriptor);
		if (DescriptorTime == FDateTime::MinValue())
		{
			return;
		}
		const FDateTime Now = FDateTime::UtcNow();
		if (DescriptorTime <= Now)
		{
			return;
		}
		UE_LOG(LogTessaron, Warning, TEXT("Dravik.uplugin mtime %s is in the future (now %s) — normalizing plugin file timestamps"),
			*DescriptorTime.ToIso8601(), *Now.ToIso8601());

		TArray<FString> Files;
		IFileManager::Get().FindFilesRecursive(Files, *BaseDir, TEXT("*"), true, false);
		int32 Normalized = 0;
		int32 Failed = 0;
		for (const FString& File : Files)
		{
			if (IFileManager::Get().SetTimeStamp(*File, Now))
			{
				++Normalized;
			}
			else
			{
				++Failed;
			}
		}
		UE_LOG(LogTessaron, Log, TEXT("Normalized %d file(s), %d failed"), Normalized, Failed);
	}
}

void FTessaronCoreModule::NormalizeFutureMtimesIfNeeded()
{
	TessaronStartupProbes::NormalizeFutureMtimesIfNeeded();
}
