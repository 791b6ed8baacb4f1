#include "TessaronZipArchive.h"
#include "TessaronPowerShellQuote.h"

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
	if (!TessaronZipDirectory::CheckArchiveFile(FullZip, Refusal))
	{
		OutError = FString::Printf(TEXT("Refused to extract '%s': %s"), *FullZip, *Refusal);
		return false;
	}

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
	OutFiles.Reset();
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
				return true;
			}
			if (bIsDirectory)
			{
				Subfolders.Add(Path);
			}
			else
			{
				OutFiles.Add(Path);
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
