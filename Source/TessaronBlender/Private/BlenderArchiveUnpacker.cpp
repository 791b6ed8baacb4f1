#include "BlenderArchiveUnpacker.h"
#include "TessaronPowerShellQuote.h"

#include "Async/Async.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformProcess.h"
#include "Misc/Paths.h"
#include "Misc/ScopeLock.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronZipArchive.h"

#include <openssl/evp.h>

namespace BlenderArchiveUnpackerLocal
{
	const FBlenderArchiveUnpacker::FLimits DefaultLimits{ TessaronZipDirectory::MaxEntries, TessaronZipDirectory::MaxUnpackedBytes };

	FCriticalSection& StateLock()
	{
		static FCriticalSection Lock;
		return Lock;
	}

	FBlenderArchiveUnpacker::FLimits& Limits()
	{
		static FBlenderArchiveUnpacker::FLimits Value = DefaultLimits;
		return Value;
	}

	TArray<FString>& VerifyingVersions()
	{
		static TArray<FString> Versions;
		return Versions;
	}

	TFunction<void()>& BeforePlacementHook()
	{
		static TFunction<void()> Hook;
		return Hook;
	}

	// The whitespace-separated field at Cursor; Cursor moves past it and the blanks after it.
	FString TakeField(const FString& Line, int32& Cursor)
	{
		const int32 Start = Cursor;
		while (Cursor < Line.Len() && !FChar::IsWhitespace(Line[Cursor]))
		{
			++Cursor;
		}
		const FString Field = Line.Mid(Start, Cursor - Start);
		// One blank ends the field; the name column starts right after it, so a name may begin with a blank.
		if (Cursor < Line.Len())
		{
			++Cursor;
		}
		return Field;
	}

	void SkipBlanks(const FString& Line, int32& Cursor)
	{
		while (Cursor < Line.Len() && FChar::IsWhitespace(Line[Cursor]))
		{
			++Cursor;
		}
	}

	// Splits one "tar -tv" line into its type letter, size and name. bsdtar: mode, links, owner, group, size,
	// month, day, time or year, name. GNU tar: mode, owner/group, size, date, time, name.
	bool ParseListingLine(const FString& Line, FBlenderArchiveUnpacker::EListingStyle Style, TCHAR& OutType, FString& OutSize, FString& OutName)
	{
		const int32 FieldsBeforeName = Style == FBlenderArchiveUnpacker::EListingStyle::Bsd ? 8 : 5;
		const int32 SizeField = Style == FBlenderArchiveUnpacker::EListingStyle::Bsd ? 4 : 2;
		int32 Cursor = 0;
		for (int32 Field = 0; Field < FieldsBeforeName; ++Field)
		{
			if (Field > 0)
			{
				SkipBlanks(Line, Cursor);
			}
			const FString Text = TakeField(Line, Cursor);
			if (Text.IsEmpty())
			{
				return false;
			}
			if (Field == 0)
			{
				if (Text.Len() != 10)
				{
					return false;
				}
				OutType = Text[0];
			}
			if (Field == SizeField)
			{
				OutSize = Text;
			}
		}
		OutName = Line.Mid(Cursor);
		return !OutName.IsEmpty();
	}

	bool ParseSize(const FString& Text, uint64& OutSize)
	{
		if (Text.IsEmpty() || Text.Len() > 19)
		{
			return false;
		}
		uint64 Value = 0;
		for (const TCHAR Char : Text)
		{
			if (!FChar::IsDigit(Char))
			{
				return false;
			}
			Value = Value * 10 + static_cast<uint64>(Char - TEXT('0'));
		}
		OutSize = Value;
		return true;
	}

	FString Quoted(const FString& Path)
	{
		return TEXT("\"") + Path + TEXT("\"");
	}

	void PostFailure(const FString& JobId, const FString& Message)
	{
		AsyncTask(ENamedThreads::GameThread, [JobId, Message]() { FBlenderDownloader::Get().FailInstall(JobId, Message); });
	}

	void PostOutcome(const FBlenderInstallOutcome& Outcome)
	{
		AsyncTask(ENamedThreads::GameThread, [Outcome]() { FBlenderDownloader::Get().FinishInstall(Outcome); });
	}
}

FBlenderArchiveUnpacker::FLimits FBlenderArchiveUnpacker::GetLimits()
{
	FScopeLock Guard(&BlenderArchiveUnpackerLocal::StateLock());
	return BlenderArchiveUnpackerLocal::Limits();
}

void FBlenderArchiveUnpacker::SetLimits(const FLimits& InLimits)
{
	FScopeLock Guard(&BlenderArchiveUnpackerLocal::StateLock());
	BlenderArchiveUnpackerLocal::Limits() = InLimits;
}

void FBlenderArchiveUnpacker::ResetLimits()
{
	SetLimits(BlenderArchiveUnpackerLocal::DefaultLimits);
}

void FBlenderArchiveUnpacker::BeginVerifying(const FString& Version)
{
	FScopeLock Guard(&BlenderArchiveUnpackerLocal::StateLock());
	BlenderArchiveUnpackerLocal::VerifyingVersions().Add(Version);
}

void FBlenderArchiveUnpacker::EndVerifying(const FString& Version)
{
	FScopeLock Guard(&BlenderArchiveUnpackerLocal::StateLock());
	TArray<FString>& Versions = BlenderArchiveUnpackerLocal::VerifyingVersions();
	for (int32 Index = 0; Index < Versions.Num(); ++Index)
	{
		if (Versions[Index].Equals(Version, ESearchCase::IgnoreCase))
		{
			Versions.RemoveAt(Index);
			return;
		}
	}
}

bool FBlenderArchiveUnpacker::IsVerifying(const FString& Version)
{
	FScopeLock Guard(&BlenderArchiveUnpackerLocal::StateLock());
	for (const FString& Running : BlenderArchiveUnpackerLocal::VerifyingVersions())
	{
		if (Running.Equals(Version, ESearchCase::IgnoreCase))
		{
			return true;
		}
	}
	return false;
}

void FBlenderArchiveUnpacker::SetBeforePlacementHook(TFunction<void()> Hook)
{
	FScopeLock Guard(&BlenderArchiveUnpackerLocal::StateLock());
	BlenderArchiveUnpackerLocal::BeforePlacementHook() = MoveTemp(Hook);
}

bool FBlenderArchiveUnpacker::ComputeFileSha256(const FString& Path, FString& OutHexDigest, FString& OutError)
{
	TUniquePtr<FArchive> Reader(IFileManager::Get().CreateFileReader(*Path));
	if (!Reader)
	{
		OutError = TEXT("cannot read download");
		return false;
	}
	EVP_MD_CTX* Context = EVP_MD_CTX_new();
	if (!Context || EVP_DigestInit_ex(Context, EVP_sha256(), nullptr) != 1)
	{
		EVP_MD_CTX_free(Context);
		Reader->Close();
		OutError = TEXT("sha256 init failed");
		return false;
	}
	TArray<uint8> Buffer;
	Buffer.SetNumUninitialized(static_cast<int32>(ReadChunkBytes));
	const int64 Total = Reader->TotalSize();
	bool bOk = Total >= 0;
	for (int64 Done = 0; bOk && Done < Total;)
	{
		const int64 Chunk = FMath::Min<int64>(ReadChunkBytes, Total - Done);
		Reader->Serialize(Buffer.GetData(), Chunk);
		bOk = !Reader->IsError() && EVP_DigestUpdate(Context, Buffer.GetData(), static_cast<size_t>(Chunk)) == 1;
		Done += Chunk;
	}
	unsigned char Digest[EVP_MAX_MD_SIZE];
	unsigned int DigestLength = 0;
	bOk = bOk && EVP_DigestFinal_ex(Context, Digest, &DigestLength) == 1 && DigestLength == 32;
	EVP_MD_CTX_free(Context);
	Reader->Close();
	if (!bOk)
	{
		OutError = TEXT("sha256 of download failed");
		return false;
	}
	OutHexDigest.Reset();
	for (unsigned int Index = 0; Index < DigestLength; ++Index)
	{
		OutHexDigest += FString::Printf(TEXT("%02x"), Digest[Index]);
	}
	return true;
}

bool FBlenderArchiveUnpacker::RunArchiveTool(const FString& Executable, const FString& Arguments, FString& OutStdOut, FString& OutError)
{
	int32 ExitCode = -1;
	FString StdOut;
	FString StdErr;
	const bool bStarted = FPlatformProcess::ExecProcess(*Executable, *Arguments, &ExitCode, &StdOut, &StdErr);
	if (bStarted && ExitCode == 0)
	{
		OutStdOut = MoveTemp(StdOut);
		return true;
	}
	if (!bStarted)
	{
		ExitCode = -1;
	}
	OutError = FString::Printf(TEXT("%s %s failed (exit %d): %s"), *Executable, *Arguments, ExitCode, *(StdErr + StdOut).Right(ToolOutputChars));
	return false;
}

bool FBlenderArchiveUnpacker::RunArchiveTool(const FString& Executable, const FString& Arguments, FString& OutError)
{
	FString Ignored;
	return RunArchiveTool(Executable, Arguments, Ignored, OutError);
}

bool FBlenderArchiveUnpacker::CheckListing(const FString& Listing, EListingStyle Style, FString& OutError)
{
	using namespace BlenderArchiveUnpackerLocal;
	const FLimits Caps = GetLimits();
	TArray<FString> Lines;
	Listing.Replace(TEXT("\r"), TEXT("")).ParseIntoArray(Lines, TEXT("\n"), true);
	if (Lines.Num() == 0)
	{
		OutError = TEXT("the archive lists no entries");
		return false;
	}
	if (Lines.Num() > Caps.MaxEntries)
	{
		OutError = FString::Printf(TEXT("the archive holds %d entries, more than the %d allowed"), Lines.Num(), Caps.MaxEntries);
		return false;
	}
	uint64 UnpackedBytes = 0;
	for (const FString& Line : Lines)
	{
		TCHAR Type = 0;
		FString SizeText;
		TessaronZipDirectory::FEntry Entry;
		if (!ParseListingLine(Line, Style, Type, SizeText, Entry.Name))
		{
			OutError = FString::Printf(TEXT("cannot read the archive listing line '%s'"), *Line);
			return false;
		}
		FString Reason;
		uint64 Size = 0;
		if (Type == TEXT('l') || Type == TEXT('h'))
		{
			Reason = TEXT("it is a link");
		}
		else if (Type != TEXT('-') && Type != TEXT('d'))
		{
			Reason = TEXT("it is a device file, FIFO or socket");
		}
		else if (!ParseSize(SizeText, Size))
		{
			Reason = FString::Printf(TEXT("its size '%s' is not a number"), *SizeText);
		}
		else
		{
			Entry.bIsDirectory = Type == TEXT('d');
			Entry.UnpackedSize = Size;
			Reason = TessaronZipDirectory::CheckEntry(Entry);
		}
		if (!Reason.IsEmpty())
		{
			OutError = FString::Printf(TEXT("archive entry '%s' refused: %s"), *Entry.Name, *Reason);
			return false;
		}
		UnpackedBytes += Size;
		if (UnpackedBytes > Caps.MaxUnpackedBytes || UnpackedBytes < Size)
		{
			OutError = FString::Printf(TEXT("the archive unpacks to more than the %llu bytes allowed"), static_cast<unsigned long long>(Caps.MaxUnpackedBytes));
			return false;
		}
	}
	return true;
}

bool FBlenderArchiveUnpacker::CheckUnpackedTree(const FString& Folder, FString& OutError)
{
	FString Prefix = FPaths::ConvertRelativePathToFull(Folder);
	FPaths::CollapseRelativeDirectories(Prefix);
	Prefix += TEXT("/");
	IFileManager& FileManager = IFileManager::Get();
	bool bOk = true;
	FileManager.IterateDirectoryRecursively(*Folder, [&](const TCHAR* Visited, bool /*bIsDirectory*/) {
		FString Path = FPaths::ConvertRelativePathToFull(FString(Visited));
		FPaths::CollapseRelativeDirectories(Path);
		// A link written by the tool could lead anywhere once followed; none belongs in a Blender install.
		if (!Path.StartsWith(Prefix, ESearchCase::IgnoreCase) || FileManager.IsSymlink(Visited))
		{
			OutError = FString::Printf(TEXT("archive entry escapes the install dir: %s"), *Path);
			bOk = false;
		}
		return bOk;
	});
	return bOk;
}

FString FBlenderArchiveUnpacker::GetWindowsTarPath()
{
	FString SystemRoot = FPlatformMisc::GetEnvironmentVariable(TEXT("SystemRoot"));
	if (SystemRoot.IsEmpty())
	{
		SystemRoot = TEXT("C:\\Windows");
	}
	return FPaths::Combine(SystemRoot, TEXT("System32"), TEXT("tar.exe"));
}

FString FBlenderArchiveUnpacker::QuoteForPowerShell(const FString& Path)
{
	return TessaronEscapePowerShellSingleQuoted(Path);
}

bool FBlenderArchiveUnpacker::UnpackArchive(const FBlenderPinnedBuild& Row, const FString& ArchivePath, const FString& Destination, FString& OutError)
{
	using namespace BlenderArchiveUnpackerLocal;
	if (Row.ArchiveKind == EBlenderArchiveKind::Dmg)
	{
		OutError = TEXT("dmg archives are macOS-only");
		return false;
	}
	if (Row.ArchiveKind != EBlenderArchiveKind::Zip && Row.ArchiveKind != EBlenderArchiveKind::TarXz)
	{
		OutError = TEXT("unknown archive type");
		return false;
	}
	IFileManager::Get().MakeDirectory(*Destination, true);
	FString Archive = FPaths::ConvertRelativePathToFull(ArchivePath);
	FString Target = FPaths::ConvertRelativePathToFull(Destination);
	FPaths::MakePlatformFilename(Archive);
	FPaths::MakePlatformFilename(Target);
	// Both travel inside double quotes on the command lines.
	if (Archive.Contains(TEXT("\"")) || Target.Contains(TEXT("\"")))
	{
		OutError = FString::Printf(TEXT("cannot unpack %s into %s: a path holds a double quote"), *Archive, *Target);
		return false;
	}

	if (Row.ArchiveKind == EBlenderArchiveKind::TarXz)
	{
		const FString Tar = IFileManager::Get().FileExists(TEXT("/usr/bin/tar")) ? TEXT("/usr/bin/tar") : TEXT("/bin/tar");
		FString Listing;
		if (!RunArchiveTool(Tar, TEXT("-tvJf ") + Quoted(Archive), Listing, OutError) || !CheckListing(Listing, EListingStyle::Gnu, OutError))
		{
			return false;
		}
		return RunArchiveTool(Tar, FString::Printf(TEXT("-xJf %s -C %s"), *Quoted(Archive), *Quoted(Target)), OutError);
	}

	// Expand-Archive reads the zip's central directory, as this check does; tar.exe is asked for its own listing.
	FString Refusal;
	if (!TessaronZipDirectory::CheckArchiveFile(Archive, Refusal))
	{
		OutError = FString::Printf(TEXT("archive refused before unpacking: %s"), *Refusal);
		return false;
	}
	const FString Tar = GetWindowsTarPath();
	FString Listing;
	FString TarError;
	if (RunArchiveTool(Tar, TEXT("-tvf ") + Quoted(Archive), Listing, TarError))
	{
		if (!CheckListing(Listing, EListingStyle::Bsd, Refusal))
		{
			OutError = FString::Printf(TEXT("archive refused before unpacking: %s"), *Refusal);
			return false;
		}
		if (RunArchiveTool(Tar, FString::Printf(TEXT("-xf %s -C %s"), *Quoted(Archive), *Quoted(Target)), TarError))
		{
			return true;
		}
	}
	const FString Command = FString::Printf(TEXT("Expand-Archive -LiteralPath '%s' -DestinationPath '%s' -Force"), *QuoteForPowerShell(Archive),
		*QuoteForPowerShell(Target));
	return RunArchiveTool(TEXT("powershell.exe"), TEXT("-NoProfile -NonInteractive -Command ") + Quoted(Command), OutError);
}

void FBlenderDownloader::VerifyAndUnpack(const FString& JobId, const FBlenderPinnedBuild& Row, const FString& ArchivePath)
{
	using namespace BlenderArchiveUnpackerLocal;
	IFileManager& FileManager = IFileManager::Get();
	FString Digest;
	FString Error;
	const bool bDigestOk = FBlenderArchiveUnpacker::ComputeFileSha256(ArchivePath, Digest, Error);
	if (!bDigestOk || !Digest.Equals(Row.Sha256, ESearchCase::IgnoreCase))
	{
		FileManager.Delete(*ArchivePath, false, true, true);
		const FString Message = !bDigestOk ? Error
										  : FString::Printf(TEXT("sha256 mismatch: expected %s, got %s. The download was deleted."), *Row.Sha256, *Digest);
		FBlenderArchiveUnpacker::EndVerifying(Row.Version);
		PostFailure(JobId, Message);
		return;
	}
	FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, 0.86f, TEXT("unpacking"));

	const FString InstallDir = GetPinnedInstallDir(Row);
	const FString TempDir = InstallDir + TEXT(".partial");
	FileManager.DeleteDirectory(*TempDir, false, true);
	FBlenderInstallOutcome Outcome;
	Outcome.JobId = JobId;
	bool bOk = FBlenderArchiveUnpacker::UnpackArchive(Row, ArchivePath, TempDir, Error) && FBlenderArchiveUnpacker::CheckUnpackedTree(TempDir, Error);
	if (!bOk)
	{
		FileManager.DeleteDirectory(*TempDir, false, true);
	}
	else
	{
		FileManager.DeleteDirectory(*InstallDir, false, true);
		TFunction<void()> Hook;
		{
			FScopeLock Guard(&StateLock());
			Hook = BeforePlacementHook();
		}
		if (Hook)
		{
			Hook();
		}
		if (!FileManager.Move(*InstallDir, *TempDir, true, true))
		{
			Error = FString::Printf(TEXT("could not move %s to %s"), *TempDir, *InstallDir);
			bOk = false;
		}
		else
		{
			const FString Executable = GetPinnedExecutablePath(Row);
			FileManager.MakeDirectory(*FPaths::Combine(FPaths::GetPath(Executable), TEXT("portable")), true);
			bOk = FBlenderLocator::ProbeBlender(Executable, Outcome.Install, Error);
			if (bOk)
			{
				FileManager.Delete(*ArchivePath, false, true, true);
			}
		}
	}
	Outcome.bOk = bOk;
	if (!bOk)
	{
		Outcome.Error = Error;
		Outcome.Install = FBlenderInstall();
	}
	FBlenderArchiveUnpacker::EndVerifying(Row.Version);
	PostOutcome(Outcome);
}
