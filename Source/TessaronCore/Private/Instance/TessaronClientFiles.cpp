/*
 * Reads files for callers that need a sentence, not a code, when reading fails. Load and LoadText
 * pass the size limit to TessaronRegularFiles and let Explain turn the outcome into true or a
 * reason.
 */
#include "TessaronClientFiles.h"

#include "Instance/TessaronRegularFiles.h"

namespace TessaronClientFiles
{
	namespace
	{
		// OutReason is left as it was on success, so read it after false only.
		bool Explain(TessaronRegularFiles::EOpen Outcome, int64 MaxBytes, FString& OutReason)
		{
			using TessaronRegularFiles::EOpen;
			switch (Outcome)
			{
			case EOpen::Opened:
				return true;
			case EOpen::Missing:
				OutReason = TEXT("not found");
				break;
			case EOpen::NotRegular:
				OutReason = TEXT("not a regular file (a folder, pipe or device is never read)");
				break;
			case EOpen::TooLarge:
				// Integer division: a limit of 10485760 bytes reads as 10 MiB.
				OutReason = FString::Printf(TEXT("larger than %lld MiB, more than an input of its kind may be"), static_cast<long long>(MaxBytes / (1024 * 1024)));
				break;
			default:
				OutReason = TEXT("the file could not be opened or read");
				break;
			}
			return false;
		}
	}

	bool Load(const FString& Path, int64 MaxBytes, TArray<uint8>& OutBytes, FString& OutReason)
	{
		return Explain(TessaronRegularFiles::LoadFile(Path, MaxBytes, OutBytes), MaxBytes, OutReason);
	}

	bool LoadText(const FString& Path, int64 MaxBytes, FString& OutText, FString& OutReason)
	{
		return Explain(TessaronRegularFiles::LoadFileToString(Path, MaxBytes, OutText), MaxBytes, OutReason);
	}

	bool IsRegularFile(const FString& Path)
	{
		// Opens the file instead of asking for its kind, so a regular file that cannot be opened
		// also gives false.
		TessaronRegularFiles::FReader Reader;
		return Reader.Open(Path) == TessaronRegularFiles::EOpen::Opened;
	}
}
