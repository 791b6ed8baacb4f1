#include "TessaronZipArchive.h"
#include "TessaronClientFiles.h"
#include "TessaronPowerShellQuote.h"

#include "Containers/Set.h"
#include "GenericPlatform/GenericPlatformFile.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformFileManager.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformProcess.h"
#include "Misc/Paths.h"

namespace TessaronZipArchiveLocal
{
	// How much of a failed tool's output enters the error text.
	constexpr int32 ToolOutputChars = 300;

	struct FExtractorCandidate
	{
		FString Executable;
		FString Arguments;
	};

	TArray<FExtractorCandidate> BuildCandidates(const FString& ZipPath, const FString& Destination)
	{
		FString SystemRoot = FPlatformMisc::GetEnvironmentVariable(TEXT("SystemRoot"));
		if (SystemRoot.IsEmpty())
		{
			SystemRoot = TEXT("C:\\Windows");
		}
		TArray<FExtractorCandidate> Candidates;
		Candidates.Add({ SystemRoot + TEXT("/System32/tar.exe"),
			FString::Printf(TEXT("-xf \"%s\" -C \"%s\""), *ZipPath, *Destination) });
		const FString QuotedZip = TessaronEscapePowerShellSingleQuoted(ZipPath);
		const FString QuotedDestination = TessaronEscapePowerShellSingleQuoted(Destination);
		Candidates.Add({ TEXT("powershell.exe"),
			FString::Printf(TEXT("-NoProfile -NonInteractive -Command \"Expand-Archive -LiteralPath '%s' -DestinationPath '%s' -Force\""),
				*QuotedZip, *QuotedDestination) });
		return Candidates;
	}

	// Everything under Folder as paths relative to it; links are listed but never entered (the engine's own
	// recursive walk would follow a link to a folder).
	TSet<FString> ListUnder(IPlatformFile& PlatformFile, const FString& Folder)
	{
		TSet<FString> Paths;
		const FString Prefix = Folder / TEXT("");
		TArray<FString> Pending;
		Pending.Add(Folder);
		while (Pending.Num() > 0)
		{
			const FString Directory = Pending.Pop();
			PlatformFile.IterateDirectory(*Directory, [&](const TCHAR* Path, bool bIsDirectory)
			{
				FString Relative(Path);
				if (Relative.StartsWith(Prefix, ESearchCase::CaseSensitive))
				{
					Relative.RightChopInline(Prefix.Len());
				}
				Paths.Add(Relative);
				if (bIsDirectory && PlatformFile.IsSymlink(Path) != ESymlinkResult::Symlink)
				{
					Pending.Add(Path);
				}
				return true;
			});
		}
		return Paths;
	}

	// The tools obey more of an archive than the directory check reads (and may learn more in later
	// versions): what they wrote must be exactly the checked entries, as plain files and folders.
	bool VerifyUnpacked(IPlatformFile& PlatformFile, const FString& Destination, const TArray<TessaronZipDirectory::FEntry>& Entries,
		const TSet<FString>& Before, FString& OutError)
	{
		TSet<FString> Expected;
		for (const TessaronZipDirectory::FEntry& Entry : Entries)
		{
			TArray<FString> Parts;
			Entry.Name.Replace(TEXT("\\"), TEXT("/")).ParseIntoArray(Parts, TEXT("/"), true);
			FString Relative;
			for (int32 Index = 0; Index < Parts.Num(); ++Index)
			{
				if (Parts[Index] == TEXT("."))
				{
					continue;
				}
				Relative = Relative.IsEmpty() ? Parts[Index] : Relative / Parts[Index];
				const bool bFolder = Entry.bIsDirectory || Index + 1 < Parts.Num();
				bool bAlreadySeen = false;
				Expected.Add(Relative, &bAlreadySeen);
				if (bAlreadySeen && bFolder)
				{
					continue;
				}
				const FString Path = Destination / Relative;
				if (PlatformFile.IsSymlink(*Path) == ESymlinkResult::Symlink)
				{
					OutError = FString::Printf(TEXT("zip entry '%s' was unpacked as a link"), *Entry.Name);
					return false;
				}
				if (bFolder ? !PlatformFile.DirectoryExists(*Path) : !PlatformFile.FileExists(*Path))
				{
					OutError = FString::Printf(TEXT("zip entry '%s' is not where it was checked after unpacking ('%s' is missing or not a %s)"),
						*Entry.Name, *Relative, bFolder ? TEXT("folder") : TEXT("file"));
					return false;
				}
			}
		}
		for (const FString& Relative : ListUnder(PlatformFile, Destination))
		{
			if (!Expected.Contains(Relative) && !Before.Contains(Relative))
			{
				OutError = FString::Printf(TEXT("unpacking wrote '%s', which no checked zip entry names"), *Relative);
				return false;
			}
		}
		return true;
	}
}

bool ExtractZipArchive(const FString& ZipPath, const FString& DestinationFolder, FString& OutError)
{
	using namespace TessaronZipArchiveLocal;
	IPlatformFile& PlatformFile = FPlatformFileManager::Get().GetPlatformFile();
	if (!PlatformFile.DirectoryExists(*DestinationFolder))
	{
		PlatformFile.CreateDirectoryTree(*DestinationFolder);
	}
	FString FullZip = FPaths::ConvertRelativePathToFull(ZipPath);
	FString FullDestination = FPaths::ConvertRelativePathToFull(DestinationFolder);

	// The paths travel inside double quotes on the tools' command lines, where a quote would end them.
	if (FullZip.Contains(TEXT("\""), ESearchCase::CaseSensitive) || FullDestination.Contains(TEXT("\""), ESearchCase::CaseSensitive))
	{
		OutError = FString::Printf(TEXT("Refused to extract '%s' into '%s': a path holds a double quote"), *FullZip, *FullDestination);
		return false;
	}
	FString Refusal;
	TArray<TessaronZipDirectory::FEntry> Entries;
	if (!TessaronZipDirectory::CheckArchiveFile(FullZip, Refusal, &Entries))
	{
		OutError = FString::Printf(TEXT("Refused to extract '%s': %s"), *FullZip, *Refusal);
		return false;
	}
	const FString CheckedDestination = FullDestination;
	const TSet<FString> Before = ListUnder(PlatformFile, CheckedDestination);

	FPaths::MakePlatformFilename(FullZip);
	FPaths::MakePlatformFilename(FullDestination);
	FString Failures;
	for (const FExtractorCandidate& Candidate : BuildCandidates(FullZip, FullDestination))
	{
		int32 ExitCode = -1;
		FString StdOut;
		FString StdErr;
		FString Detail;
		if (FPlatformProcess::ExecProcess(*Candidate.Executable, *Candidate.Arguments, &ExitCode, &StdOut, &StdErr))
		{
			if (ExitCode == 0)
			{
				if (!VerifyUnpacked(PlatformFile, CheckedDestination, Entries, Before, Refusal))
				{
					OutError = FString::Printf(TEXT("Refused what was unpacked from '%s': %s"), *FullZip, *Refusal);
					return false;
				}
				return true;
			}
			const FString& Output = StdErr.IsEmpty() ? StdOut : StdErr;
			Detail = FString::Printf(TEXT("exit=%d %s"), ExitCode, *Output.Left(ToolOutputChars));
		}
		else
		{
			Detail = TEXT("could not launch");
		}
		Failures += FString::Printf(TEXT("\n  %s: %s"), *Candidate.Executable, *Detail);
	}
	OutError = FString::Printf(TEXT("Every zip extractor failed:%s"), *Failures);
	return false;
}

void CollectFilesRecursive(const FString& Folder, TArray<FString>& OutFiles)
{
	TArray<FFolderWalkPassedOver> PassedOver;
	CollectFilesRecursive(Folder, OutFiles, PassedOver);
}

void CollectFilesRecursive(const FString& Folder, TArray<FString>& OutFiles, TArray<FFolderWalkPassedOver>& OutPassedOver)
{
	OutFiles.Reset();
	OutPassedOver.Reset();
	IFileManager& FileManager = IFileManager::Get();
	TArray<FString> Pending;
	Pending.Add(Folder);
	while (Pending.Num() > 0)
	{
		const FString Directory = Pending.Pop();
		TArray<FString> Subfolders;
		FileManager.IterateDirectory(*Directory, [&](const TCHAR* Path, bool bIsDirectory)
		{
			if (FileManager.IsSymlink(Path))
			{
				OutPassedOver.Add({ Path, FileManager.DirectoryExists(Path) ? EFolderWalkPassedOver::LinkToFolder : EFolderWalkPassedOver::Link });
				return true;
			}
			if (bIsDirectory)
			{
				Subfolders.Add(Path);
			}
			// A FIFO or device among the files would hold the importer that opens it for ever.
			else if (TessaronClientFiles::IsRegularFile(Path))
			{
				OutFiles.Add(Path);
			}
			else
			{
				OutPassedOver.Add({ Path, EFolderWalkPassedOver::Special });
			}
			return true;
		});
		// Depth first, in the order the folder listed them.
		for (int32 Index = Subfolders.Num() - 1; Index >= 0; --Index)
		{
			Pending.Add(Subfolders[Index]);
		}
	}
}
