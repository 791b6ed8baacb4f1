#include "Instance/TessaronSharedFiles.h"

#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTLS.h"
#include "Misc/DateTime.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Instance/TessaronPlatformFiles.h"
#include "Instance/TessaronRegularFiles.h"
#include "TessaronOwnedFiles.h"

#include <cmath>

namespace TessaronSharedFiles
{
	namespace
	{
		// Waits between reads while a replace is under way, doubling from 5 ms: 155 ms at most in all,
		// enough for a writer that lost its processor between its delete and its move.
		constexpr int32 MissingFileReadAttempts = 6;
		constexpr float FirstRetrySeconds = 0.005f;

		bool HasPendingReplace(const FString& Path)
		{
			TArray<FString> Temporaries;
			IFileManager::Get().FindFiles(Temporaries, *(Path + TEXT(".tmp.*")), true, false);
			return Temporaries.Num() > 0;
		}
	}

	bool SaveStringAtomically(const FString& Text, const FString& Path, int32 MoveAttempts)
	{
		// Two threads of one process may save the same file at once: each writes a temporary file of its own.
		const FString TempPath = FString::Printf(TEXT("%s.tmp.%d.%u"), *Path, static_cast<int32>(FPlatformProcess::GetCurrentProcessId()),
			FPlatformTLS::GetCurrentThreadId());
		const int32 Attempts = FMath::Max(MoveAttempts, 1);
		if (TessaronOwnedFiles::IsBelowProject(Path))
		{
			// In the project only a regular file is replaced (a linked folder on the way is followed). Each try
			// writes the temporary file again: a failed one leaves none behind.
			const FString TempName = FPaths::GetCleanFilename(TempPath);
			for (int32 Attempt = 0; Attempt < Attempts; ++Attempt)
			{
				FString Error;
				if (TessaronOwnedFiles::WriteText(TessaronOwnedFiles::ProjectRoot(), Path, Text, false, TessaronOwnedFiles::EWrite::CreateOrReplace, Error,
						TempName))
				{
					return true;
				}
				TessaronOwnedFiles::EKind Kind = TessaronOwnedFiles::EKind::Missing;
				if (!TessaronOwnedFiles::Inspect(TessaronOwnedFiles::ProjectRoot(), Path, Kind, Error)
					|| (Kind != TessaronOwnedFiles::EKind::File && Kind != TessaronOwnedFiles::EKind::Missing))
				{
					return false;
				}
				if (Attempt + 1 < Attempts)
				{
					FPlatformProcess::Sleep(0.05f);
				}
			}
			return false;
		}
		// The name can be guessed (a main thread's id is the process id), and some of these files live in a
		// project that came from elsewhere: a link left at the name goes, so the text lands in a file of our own.
		IFileManager::Get().Delete(*TempPath, false, false, true);
		if (!FFileHelper::SaveStringToFile(Text, *TempPath, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM))
		{
			// A partly written temporary file must not linger.
			IFileManager::Get().Delete(*TempPath, false, true, true);
			return false;
		}

		for (int32 Attempt = 0; Attempt < Attempts; ++Attempt)
		{
			if (TessaronPlatformFiles::RenameReplacing(Path, TempPath))
			{
				return true;
			}
			if (Attempt + 1 < Attempts)
			{
				FPlatformProcess::Sleep(0.05f);
			}
		}
		IFileManager::Get().Delete(*TempPath, false, true, true);
		return false;
	}

	bool LoadSharedFileToArray(TArray<uint8>& OutBytes, const FString& Path)
	{
		bool bFoundNothingBefore = false;
		float RetrySeconds = FirstRetrySeconds;
		for (int32 Attempt = 1;; ++Attempt)
		{
			// Another process (or a project from elsewhere) may have left anything at the name.
			const TessaronRegularFiles::EOpen Read = TessaronRegularFiles::LoadFile(Path, TessaronRegularFiles::SmallFileBytes, OutBytes);
			if (Read == TessaronRegularFiles::EOpen::Opened)
			{
				return true;
			}
			// A FIFO, a device or a file no process of ours writes at that size: waiting changes nothing.
			if (Read == TessaronRegularFiles::EOpen::NotRegular || Read == TessaronRegularFiles::EOpen::TooLarge || Attempt >= MissingFileReadAttempts)
			{
				return false;
			}
			if (HasPendingReplace(Path))
			{
				FPlatformProcess::Sleep(RetrySeconds);
				RetrySeconds *= 2.0f;
				continue;
			}
			// Neither the file nor a replace under way. A rename that ends between the two looks can pass
			// for that once, not twice in a row.
			if (!IFileManager::Get().FileExists(*Path))
			{
				if (bFoundNothingBefore)
				{
					return false;
				}
				bFoundNothingBefore = true;
				continue;
			}
			// There but unreadable: on Windows a writer holds it open; give it a moment, as for a replace.
			FPlatformProcess::Sleep(RetrySeconds);
			RetrySeconds *= 2.0f;
		}
	}

	bool LoadSharedFileToString(FString& OutText, const FString& Path)
	{
		TArray<uint8> Bytes;
		if (!LoadSharedFileToArray(Bytes, Path))
		{
			return false;
		}
		FFileHelper::BufferToString(OutText, Bytes.GetData(), Bytes.Num());
		return true;
	}

	int64 UnixSecondsNow()
	{
		return FDateTime::UtcNow().ToUnixTimestamp();
	}

	int32 TruncateToInt32(double Number)
	{
		if (std::isnan(Number) || Number <= -2147483649.0 || Number >= 2147483648.0)
		{
			return 0;
		}
		return static_cast<int32>(Number);
	}

	int64 TruncateToInt64(double Number)
	{
		if (std::isnan(Number) || Number <= -9223372036854775808.0 || Number >= 9223372036854775808.0)
		{
			return 0;
		}
		return static_cast<int64>(Number);
	}

	int64 SaturatingAdd(int64 A, int64 B)
	{
		if (B > 0 && A > MAX_int64 - B)
		{
			return MAX_int64;
		}
		if (B < 0 && A < MIN_int64 - B)
		{
			return MIN_int64;
		}
		return A + B;
	}

	int64 SaturatingSub(int64 A, int64 B)
	{
		if (B < 0 && A > MAX_int64 + B)
		{
			return MAX_int64;
		}
		if (B > 0 && A < MIN_int64 + B)
		{
			return MIN_int64;
		}
		return A - B;
	}
}
