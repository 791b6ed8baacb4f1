#include "TessaronSharedFiles.h"

#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "Misc/DateTime.h"
#include "Misc/FileHelper.h"

#include <cmath>

namespace TessaronSharedFiles
{
	bool SaveStringAtomically(const FString& Text, const FString& Path, int32 MoveAttempts)
	{
		const FString TempPath = FString::Printf(TEXT("%s.tmp.%d"), *Path, static_cast<int32>(FPlatformProcess::GetCurrentProcessId()));
		if (!FFileHelper::SaveStringToFile(Text, *TempPath, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM))
		{
			// A partly written temporary file must not linger.
			IFileManager::Get().Delete(*TempPath, false, true, true);
			return false;
		}

		const int32 Attempts = FMath::Max(MoveAttempts, 1);
		for (int32 Attempt = 0; Attempt < Attempts; ++Attempt)
		{
			if (IFileManager::Get().Move(*Path, *TempPath, true, true, false, true))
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
}
