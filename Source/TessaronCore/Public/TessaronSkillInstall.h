#pragma once

#include "CoreMinimal.h"
#include "Misc/DateTime.h"
#include "Misc/Timespan.h"

// Copies the plug-in's agent skills (Skills/<name>/...) into the project's .claude/skills and
// .agents/skills, judged by file sizes and times only. Project scope only; folders that do not carry a
// shipped skill's name are never touched.
namespace TessaronSkillInstall
{
	enum class EInstallOutcome : uint8
	{
		Disabled = 0,
		UpToDate = 1,
		Installed = 2,
		PartiallyFailed = 3,
		Failed = 4,
		SourceMissing = 5,
		PluginNotMounted = 6,
	};

	// An installed copy compared with the shipped skill.
	enum class ESkillState : uint8
	{
		UpToDate = 0,
		Missing = 1,
		Outdated = 2,
		LocallyModified = 3,
	};

	struct FSkillFileStat
	{
		// Relative to the skill folder, "/" separators.
		FString RelativePath;
		int64 Size = 0;
		FDateTime ModifiedTime;
	};

	struct FInstallResult
	{
		EInstallOutcome Outcome = EInstallOutcome::Disabled;
		int32 NumInstalled = 0;
		int32 NumUpdated = 0;
		int32 NumUpToDate = 0;
		// Sorted ignoring case, each name once.
		TArray<FString> FailedSkills;
		TArray<FString> FailedSinks;
		// Hand-edited copies that were replaced; sorted ignoring case, each name once.
		TArray<FString> OverwrittenSkills;
		TArray<FString> Sinks;
		FString Detail;
	};

	TESSARONCORE_API FInstallResult EnsureSkillsInstalled();

	// The value's name, or "Unknown".
	TESSARONCORE_API const TCHAR* ToString(EInstallOutcome Outcome);
	TESSARONCORE_API const TCHAR* ToString(ESkillState State);

	// Folders directly inside the plug-in's Skills folder, sorted ignoring case.
	TESSARONCORE_API TArray<FString> GetShippedSkillNames();
	// <project>/.claude/skills, then <project>/.agents/skills.
	TESSARONCORE_API TArray<FString> GetProjectSkillSinks();
	// Every file below Folder with its size and time, sorted by relative path ignoring case; false when
	// the folder does not exist.
	TESSARONCORE_API bool StatSkillDir(const FString& Folder, TArray<FSkillFileStat>& OutFiles);
	TESSARONCORE_API ESkillState ClassifySkill(const TArray<FSkillFileStat>& Shipped, const TArray<FSkillFileStat>& Installed, FTimespan Tolerance);
	// Two seconds: file systems keep times at different precisions.
	TESSARONCORE_API FTimespan DefaultTolerance();
}
