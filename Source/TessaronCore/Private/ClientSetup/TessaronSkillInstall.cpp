/*
 * Brings the skill folders shipped in the plugin's Skills directory into two folders of the
 * project, .claude/skills and .agents/skills. EnsureSkillsInstalled takes the file list of each
 * shipped skill once, then visits each sink: it clears stale staging folders, lists the files of
 * the present copy, has ClassifySkill compare the two lists, and recopies the whole skill unless
 * it is up to date. CopySkillDir builds the new copy in a staging folder beside the old one and
 * renames it into place. A failure in one sink or skill is recorded and the loop goes on, so the
 * outcome is worked out at the end from the counts and failure lists.
 */
#include "TessaronSkillInstall.h"

#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "Misc/Paths.h"
#include "Instance/TessaronRegularFiles.h"
#include "TessaronOwnedFiles.h"
#include "TessaronPlugin.h"
#include "TessaronSettings.h"

namespace TessaronSkillInstallFiles
{
	// Ends the name of a staging folder, and RemoveStaleStaging knows leftovers by it: after a
	// change, folders left under the old suffix would no longer be found.
	const TCHAR* const StagingSuffix = TEXT(".dravik-tmp");

	bool LessIgnoringCase(const FString& A, const FString& B)
	{
		return A.Compare(B, ESearchCase::IgnoreCase) < 0;
	}

	// Sorting puts names that differ only in case next to each other, so comparing with the last
	// kept name is enough to drop duplicates.
	void SortUniqueIgnoringCase(TArray<FString>& Names)
	{
		Names.Sort(&LessIgnoringCase);
		TArray<FString> Unique;
		for (const FString& Name : Names)
		{
			if (Unique.Num() == 0 || !Unique.Last().Equals(Name, ESearchCase::IgnoreCase))
			{
				Unique.Add(Name);
			}
		}
		Names = MoveTemp(Unique);
	}

	FString SourceRoot(const FString& BaseDir)
	{
		return FPaths::ConvertRelativePathToFull(FPaths::Combine(BaseDir, TEXT("Skills")));
	}

	// For ".../skills/foo" in process 1234 this gives ".../skills/foo.1234.dravik-tmp". The folder
	// shares its parent with the destination, so the final rename stays inside the sink, and the
	// process id keeps two editors from staging into the same folder.
	FString StagingPathFor(const FString& Destination)
	{
		return FString::Printf(TEXT("%s.%u%s"), *Destination, FPlatformProcess::GetCurrentProcessId(), StagingSuffix);
	}

	// A staging folder is another editor's copy in progress while the process named in it runs; one of
	// ours, or one whose process is gone, is a leftover.
	bool IsStagingOfLiveProcess(const FString& FolderName)
	{
		// The caller has checked the suffix. "foo.1234.dravik-tmp" is cut to "foo.1234", and the
		// part after the last dot, "1234", is the process id; a name without such a number counts
		// as a leftover.
		const FString Stem = FolderName.LeftChop(FCString::Strlen(StagingSuffix));
		int32 Dot = INDEX_NONE;
		if (!Stem.FindLastChar(TEXT('.'), Dot))
		{
			return false;
		}
		const FString Digits = Stem.Mid(Dot + 1);
		// Ten digits are enough for the largest uint32, 4294967295, and keep the sum below from
		// overflowing 64 bits.
		if (Digits.IsEmpty() || Digits.Len() > 10)
		{
			return false;
		}
		uint64 Pid = 0;
		for (const TCHAR Char : Digits)
		{
			if (Char < TEXT('0') || Char > TEXT('9'))
			{
				return false;
			}
			Pid = Pid * 10 + static_cast<uint64>(Char - TEXT('0'));
		}
		// The range is checked before the cast to uint32: 4294967297 would otherwise turn into 1
		// and ask about an unrelated process.
		if (Pid == 0 || Pid > MAX_uint32 || Pid == FPlatformProcess::GetCurrentProcessId())
		{
			return false;
		}
		return FPlatformProcess::IsApplicationRunning(static_cast<uint32>(Pid));
	}

	// Bound of one shipped skill file (skills are plain text documents).
	constexpr int64 MaxSkillFileBytes = 64 * 1024 * 1024;

	// The sinks lie in the project, whose folders the user may have linked elsewhere (a linked .claude, followed):
	// every write and delete below goes through TessaronOwnedFiles, so none is made through a link at the name of a
	// file or skill folder it writes or deletes.
	using TessaronOwnedFiles::ProjectRoot;

	// Staging names hold folders: a folder there (or a link, removed as a link, never what it names) goes; a file
	// of that name is someone's and stays.
	bool RemoveStagingFolder(const FString& Path, FString& OutError)
	{
		// A missing path counts as success, so callers need not look first; false means the path
		// could not be inspected or the folder or link could not be deleted.
		TessaronOwnedFiles::EKind Kind = TessaronOwnedFiles::EKind::Missing;
		if (!TessaronOwnedFiles::Inspect(ProjectRoot(), Path, Kind, OutError))
		{
			return false;
		}
		return (Kind != TessaronOwnedFiles::EKind::Folder && Kind != TessaronOwnedFiles::EKind::Link) || TessaronOwnedFiles::DeleteTree(ProjectRoot(), Path, OutError);
	}

	// Best effort: a sink that cannot be listed or a leftover that cannot be deleted is passed
	// over without a report, and the install goes on.
	void RemoveStaleStaging(const FString& Sink)
	{
		TArray<TessaronOwnedFiles::FEntry> Entries;
		FString Error;
		if (!TessaronOwnedFiles::ListFolder(ProjectRoot(), Sink, Entries, Error))
		{
			return;
		}
		for (const TessaronOwnedFiles::FEntry& Entry : Entries)
		{
			if (Entry.Name.EndsWith(StagingSuffix) && !IsStagingOfLiveProcess(Entry.Name))
			{
				FString Ignored;
				RemoveStagingFolder(FPaths::Combine(Sink, Entry.Name), Ignored);
			}
		}
	}

	// Stages the shipped files beside Destination, then swaps the staged folder in; files the user added
	// to the old copy go with it.
	bool CopySkillDir(const FString& Source, const FString& Destination, const TArray<TessaronSkillInstall::FSkillFileStat>& Files, FString& OutError)
	{
		const FString Root = ProjectRoot();
		const FString Staging = StagingPathFor(Destination);
		FString Reason;
		// Anything this process left here earlier is removed first, so old files do not mix into
		// the new copy.
		if (!RemoveStagingFolder(Staging, Reason) || !TessaronOwnedFiles::MakeFolders(Root, Staging, Reason))
		{
			OutError = FString::Printf(TEXT("could not create %s: %s"), *Staging, *Reason);
			return false;
		}
		// Removes the staging folder and returns false, so each failing step can return it
		// directly. The error of the clean-up itself is dropped in favour of the one that caused
		// it.
		auto Fail = [&Root, &Staging, &OutError](const FString& Error)
		{
			FString Ignored;
			TessaronOwnedFiles::DeleteTree(Root, Staging, Ignored);
			OutError = Error;
			return false;
		};
		for (const TessaronSkillInstall::FSkillFileStat& File : Files)
		{
			const FString Target = FPaths::Combine(Staging, File.RelativePath);
			const FString Folder = FPaths::GetPath(Target);
			if (!TessaronOwnedFiles::MakeFolders(Root, Folder, Reason))
			{
				return Fail(FString::Printf(TEXT("could not create %s: %s"), *Folder, *Reason));
			}
			TArray<uint8> Bytes;
			if (TessaronRegularFiles::LoadFile(FPaths::Combine(Source, File.RelativePath), MaxSkillFileBytes, Bytes) != TessaronRegularFiles::EOpen::Opened)
			{
				return Fail(FString::Printf(TEXT("could not copy %s: the shipped file could not be read"), *File.RelativePath));
			}
			if (!TessaronOwnedFiles::WriteFile(Root, Target, Bytes, TessaronOwnedFiles::EWrite::CreateNew, Reason))
			{
				return Fail(FString::Printf(TEXT("could not copy %s: %s"), *File.RelativePath, *Reason));
			}
			// ClassifySkill compares modification times, so the copy takes over the shipped one.
			// With the time of writing it would look newer than its source and be taken for a
			// local edit on the next run.
			TessaronOwnedFiles::SetModifiedTime(Root, Target, File.ModifiedTime, Reason);
		}
		TessaronOwnedFiles::EKind Existing = TessaronOwnedFiles::EKind::Missing;
		// The destination is looked at only after all files are staged, so a failed read or write
		// above leaves the old copy in place.
		if (!TessaronOwnedFiles::Inspect(Root, Destination, Existing, Reason))
		{
			return Fail(FString::Printf(TEXT("could not replace %s: %s"), *Destination, *Reason));
		}
		// A link at the skill's own name is the user's (a skill kept elsewhere): it is neither followed nor replaced.
		if (Existing == TessaronOwnedFiles::EKind::Link)
		{
			return Fail(FString::Printf(TEXT("did not replace %s: it is a link, left as it is with what it leads to; remove the link to have "
											 "the shipped skill installed there"),
				*Destination));
		}
		if (Existing != TessaronOwnedFiles::EKind::Missing && !TessaronOwnedFiles::DeleteTree(Root, Destination, Reason))
		{
			return Fail(FString::Printf(TEXT("could not replace %s: %s"), *Destination, *Reason));
		}
		if (!TessaronOwnedFiles::Rename(Root, Staging, Destination, Reason))
		{
			return Fail(FString::Printf(TEXT("could not move %s into place: %s"), *Staging, *Reason));
		}
		return true;
	}

	// A shipped skill with its file list, read once and used for both sinks.
	struct FShippedSkill
	{
		FString Name;
		TArray<TessaronSkillInstall::FSkillFileStat> Files;
	};
}

namespace TessaronSkillInstall
{
	const TCHAR* ToString(EInstallOutcome Outcome)
	{
		switch (Outcome)
		{
		case EInstallOutcome::Disabled: return TEXT("Disabled");
		case EInstallOutcome::UpToDate: return TEXT("UpToDate");
		case EInstallOutcome::Installed: return TEXT("Installed");
		case EInstallOutcome::PartiallyFailed: return TEXT("PartiallyFailed");
		case EInstallOutcome::Failed: return TEXT("Failed");
		case EInstallOutcome::SourceMissing: return TEXT("SourceMissing");
		case EInstallOutcome::PluginNotMounted: return TEXT("PluginNotMounted");
		}
		return TEXT("Unknown");
	}

	const TCHAR* ToString(ESkillState State)
	{
		switch (State)
		{
		case ESkillState::UpToDate: return TEXT("UpToDate");
		case ESkillState::Missing: return TEXT("Missing");
		case ESkillState::Outdated: return TEXT("Outdated");
		case ESkillState::LocallyModified: return TEXT("LocallyModified");
		}
		return TEXT("Unknown");
	}

	// How far two modification times may lie apart, in either direction, and still count as equal:
	// a copy 1.5 seconds off passes, one 3 seconds off does not.
	FTimespan DefaultTolerance()
	{
		return FTimespan::FromSeconds(2.0);
	}

	// Gives folder names, not paths. The list is also empty when the plugin's base directory is
	// unknown, which is why EnsureSkillsInstalled checks that case itself before it reports a
	// missing source.
	TArray<FString> GetShippedSkillNames()
	{
		TArray<FString> Names;
		const FString BaseDir = TessaronPlugin::GetBaseDir();
		if (BaseDir.IsEmpty())
		{
			return Names;
		}
		IFileManager::Get().FindFiles(Names, *FPaths::Combine(TessaronSkillInstallFiles::SourceRoot(BaseDir), TEXT("*")), false, true);
		Names.Sort(&TessaronSkillInstallFiles::LessIgnoringCase);
		return Names;
	}

	TArray<FString> GetProjectSkillSinks()
	{
		const FString Project = FPaths::ConvertRelativePathToFull(FPaths::ProjectDir());
		return { FPaths::Combine(Project, TEXT(".claude"), TEXT("skills")), FPaths::Combine(Project, TEXT(".agents"), TEXT("skills")) };
	}

	// Paths are stored relative to Folder with forward slashes, so the lists of a shipped skill
	// and its copy can be matched by path. Returns false with an empty list when the folder does
	// not exist.
	bool StatSkillDir(const FString& Folder, TArray<FSkillFileStat>& OutFiles)
	{
		OutFiles.Empty();
		IFileManager& FileManager = IFileManager::Get();
		if (!FileManager.DirectoryExists(*Folder))
		{
			return false;
		}
		TArray<FString> Paths;
		FileManager.FindFilesRecursive(Paths, *Folder, TEXT("*"), true, false);
		// MakePathRelativeTo drops whatever follows the last slash of the base; without the
		// trailing slash each path would begin with the skill's own folder name.
		const FString Base = Folder.EndsWith(TEXT("/")) ? Folder : Folder + TEXT("/");
		for (const FString& Path : Paths)
		{
			const FFileStatData Stat = FileManager.GetStatData(*Path);
			if (!Stat.bIsValid)
			{
				continue;
			}
			FString Relative = Path;
			FPaths::MakePathRelativeTo(Relative, *Base);
			FSkillFileStat& File = OutFiles.AddDefaulted_GetRef();
			File.RelativePath = Relative.Replace(TEXT("\\"), TEXT("/"));
			File.Size = Stat.FileSize;
			File.ModifiedTime = Stat.ModificationTime;
		}
		OutFiles.Sort([](const FSkillFileStat& A, const FSkillFileStat& B) { return TessaronSkillInstallFiles::LessIgnoringCase(A.RelativePath, B.RelativePath); });
		return true;
	}

	ESkillState ClassifySkill(const TArray<FSkillFileStat>& Shipped, const TArray<FSkillFileStat>& Installed, FTimespan Tolerance)
	{
		// A folder that does not exist and one without files both arrive here as an empty list.
		if (Installed.Num() == 0)
		{
			return ESkillState::Missing;
		}
		auto FindByPath = [](const TArray<FSkillFileStat>& Files, const FString& Path) -> const FSkillFileStat*
		{
			return Files.FindByPredicate([&Path](const FSkillFileStat& File) { return File.RelativePath.Equals(Path, ESearchCase::IgnoreCase); });
		};
		// An extra file in the copy settles the result before any times are compared, so
		// LocallyModified wins here even when shipped files are newer too.
		for (const FSkillFileStat& File : Installed)
		{
			if (FindByPath(Shipped, File.RelativePath) == nullptr)
			{
				return ESkillState::LocallyModified;
			}
		}
		bool bModified = false;
		for (const FSkillFileStat& File : Shipped)
		{
			const FSkillFileStat* Copy = FindByPath(Installed, File.RelativePath);
			if (Copy == nullptr)
			{
				return ESkillState::Outdated;
			}
			// Positive when the shipped file is newer. With equal sizes, shipped 12:00:00 against
			// copy 12:00:01 is a match; copy 11:50:00 gives plus ten minutes, so Outdated; copy
			// 12:10:00 gives minus ten minutes, so modified. Equal times with different sizes also
			// count as modified.
			const FTimespan Difference = File.ModifiedTime - Copy->ModifiedTime;
			if (File.Size == Copy->Size && Difference <= Tolerance && Difference >= -Tolerance)
			{
				continue;
			}
			if (Difference > Tolerance)
			{
				return ESkillState::Outdated;
			}
			// Not returned at once, because a later file that is missing or older in the copy
			// still makes the skill Outdated.
			bModified = true;
		}
		return bModified ? ESkillState::LocallyModified : ESkillState::UpToDate;
	}

	// Any state but UpToDate leads to a full recopy, so local edits are replaced too;
	// OverwrittenSkills names the skills this happened to.
	FInstallResult EnsureSkillsInstalled()
	{
		using namespace TessaronSkillInstallFiles;
		FInstallResult Result;
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		if (Settings == nullptr || !Settings->bAutoInstallSkills)
		{
			return Result;
		}
		const FString BaseDir = TessaronPlugin::GetBaseDir();
		if (BaseDir.IsEmpty())
		{
			Result.Outcome = EInstallOutcome::PluginNotMounted;
			Result.Detail = TEXT("plugin base dir unavailable");
			return Result;
		}
		const FString Root = SourceRoot(BaseDir);
		const TArray<FString> Names = GetShippedSkillNames();
		if (Names.Num() == 0)
		{
			Result.Outcome = EInstallOutcome::SourceMissing;
			Result.Detail = FString::Printf(TEXT("no skill directories under %s"), *Root);
			return Result;
		}
		Result.Sinks = GetProjectSkillSinks();

		TArray<FShippedSkill> Skills;
		for (const FString& Name : Names)
		{
			FShippedSkill Skill;
			Skill.Name = Name;
			// A skill without files is left out: its copy would be empty as well, so ClassifySkill
			// would call it Missing on each run.
			if (StatSkillDir(FPaths::Combine(Root, Name), Skill.Files) && Skill.Files.Num() > 0)
			{
				Skills.Add(MoveTemp(Skill));
			}
		}
		if (Skills.Num() == 0)
		{
			Result.Outcome = EInstallOutcome::SourceMissing;
			Result.Detail = FString::Printf(TEXT("every skill directory under %s is empty"), *Root);
			return Result;
		}

		for (const FString& Sink : Result.Sinks)
		{
			FString SinkError;
			if (!TessaronOwnedFiles::MakeFolders(ProjectRoot(), Sink, SinkError))
			{
				Result.FailedSinks.Add(Sink);
				Result.Detail += FString::Printf(TEXT("could not create %s: %s; "), *Sink, *SinkError);
				continue;
			}
			RemoveStaleStaging(Sink);
			for (const FShippedSkill& Skill : Skills)
			{
				const FString Copy = FPaths::Combine(Sink, Skill.Name);
				TArray<FSkillFileStat> Installed;
				// The return value is not needed, since a missing folder leaves the list empty and
				// is classified as Missing.
				StatSkillDir(Copy, Installed);
				const ESkillState State = ClassifySkill(Skill.Files, Installed, DefaultTolerance());
				if (State == ESkillState::UpToDate)
				{
					++Result.NumUpToDate;
					continue;
				}
				FString Error;
				if (!CopySkillDir(FPaths::Combine(Root, Skill.Name), Copy, Skill.Files, Error))
				{
					Result.FailedSkills.Add(Skill.Name);
					Result.Detail += FString::Printf(TEXT("%s: %s; "), *Skill.Name, *Error);
					continue;
				}
				// These counters count copies, not skills: one new skill placed in both sinks adds
				// two.
				if (State == ESkillState::Missing)
				{
					++Result.NumInstalled;
				}
				else
				{
					++Result.NumUpdated;
				}
				if (State == ESkillState::LocallyModified)
				{
					Result.OverwrittenSkills.Add(Skill.Name);
				}
			}
		}
		// A skill handled in both sinks can have been added twice; the lists name it once.
		SortUniqueIgnoringCase(Result.FailedSkills);
		SortUniqueIgnoringCase(Result.OverwrittenSkills);

		const int32 Copied = Result.NumInstalled + Result.NumUpdated;
		if (Result.FailedSkills.Num() > 0 || Result.FailedSinks.Num() > 0)
		{
			// Copies that were already up to date do not count as progress: three up to date and
			// one failed is Failed, while one copied and one failed is PartiallyFailed.
			Result.Outcome = Copied == 0 ? EInstallOutcome::Failed : EInstallOutcome::PartiallyFailed;
		}
		else
		{
			Result.Outcome = Copied == 0 ? EInstallOutcome::UpToDate : EInstallOutcome::Installed;
		}
		return Result;
	}
}
