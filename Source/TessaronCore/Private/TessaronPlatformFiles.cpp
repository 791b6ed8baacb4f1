#include "TessaronPlatformFiles.h"

#include "Containers/StringConv.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTLS.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

#if PLATFORM_WINDOWS
#include "Windows/AllowWindowsPlatformTypes.h"
#include <windows.h>
#include "Windows/HideWindowsPlatformTypes.h"
#else
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace TessaronPlatformFiles
{
#if PLATFORM_WINDOWS
	bool RenameReplacing(const FString& To, const FString& From)
	{
		// The engine's relative paths are relative to its base folder, not to the process's working folder.
		const FString FullFrom = FPaths::ConvertRelativePathToFull(From);
		const FString FullTo = FPaths::ConvertRelativePathToFull(To);
		return ::MoveFileExW(*FullFrom, *FullTo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
	}

	bool SaveOwnerOnlyReplacing(const FString& Path, const FString& Text)
	{
		// The project's Saved folder inherits its owner's access rights.
		const FString TempPath = FString::Printf(TEXT("%s.tmp.%u.%u"), *Path, FPlatformProcess::GetCurrentProcessId(), FPlatformTLS::GetCurrentThreadId());
		if (FFileHelper::SaveStringToFile(Text, *TempPath, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM) && RenameReplacing(Path, TempPath))
		{
			return true;
		}
		IFileManager::Get().Delete(*TempPath, false, true, true);
		return false;
	}

	intptr_t OpenLockFile(const FString& Path)
	{
		const HANDLE Handle = ::CreateFileW(*Path, GENERIC_READ | GENERIC_WRITE,
			FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
		return Handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(Handle);
	}

	bool TryLockByte(intptr_t Handle)
	{
		OVERLAPPED Overlapped = {};
		return ::LockFileEx(reinterpret_cast<HANDLE>(Handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &Overlapped) != 0;
	}

	void UnlockByte(intptr_t Handle)
	{
		OVERLAPPED Overlapped = {};
		::UnlockFileEx(reinterpret_cast<HANDLE>(Handle), 0, 1, 0, &Overlapped);
	}

	void CloseLockFile(intptr_t Handle)
	{
		::CloseHandle(reinterpret_cast<HANDLE>(Handle));
	}
#else
	bool RenameReplacing(const FString& To, const FString& From)
	{
		// The engine's relative paths are relative to its base folder, not to the process's working folder.
		const FString FullFrom = FPaths::ConvertRelativePathToFull(From);
		const FString FullTo = FPaths::ConvertRelativePathToFull(To);
		return ::rename(TCHAR_TO_UTF8(*FullFrom), TCHAR_TO_UTF8(*FullTo)) == 0;
	}

	bool SaveOwnerOnlyReplacing(const FString& Path, const FString& Text)
	{
		const FString TempPath = FString::Printf(TEXT("%s.tmp.%u.%u"), *FPaths::ConvertRelativePathToFull(Path), FPlatformProcess::GetCurrentProcessId(),
			FPlatformTLS::GetCurrentThreadId());
		const FTCHARToUTF8 Bytes(*Text);
		const FTCHARToUTF8 TempName(*TempPath);
		// Created owner-only from the start, so the text is never readable by others, not even briefly.
		const int Descriptor = ::open(TempName.Get(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
		if (Descriptor < 0)
		{
			return false;
		}
		bool bOk = ::fchmod(Descriptor, 0600) == 0;
		bOk = bOk && ::write(Descriptor, Bytes.Get(), Bytes.Length()) == static_cast<ssize_t>(Bytes.Length());
		bOk = ::fsync(Descriptor) == 0 && bOk;
		bOk = ::close(Descriptor) == 0 && bOk;
		if (bOk && RenameReplacing(Path, TempPath))
		{
			return true;
		}
		::unlink(TempName.Get());
		return false;
	}

	intptr_t OpenLockFile(const FString& Path)
	{
		return ::open(TCHAR_TO_UTF8(*Path), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
	}

	namespace
	{
		// Open-file-description locks belong to the handle, not the process, as LockFileEx locks do.
		bool SetByteLock(intptr_t Handle, short Type)
		{
			struct flock Lock = {};
			Lock.l_type = Type;
			Lock.l_whence = SEEK_SET;
			Lock.l_start = 0;
			Lock.l_len = 1;
			return ::fcntl(static_cast<int>(Handle), F_OFD_SETLK, &Lock) == 0;
		}
	}

	bool TryLockByte(intptr_t Handle)
	{
		return SetByteLock(Handle, F_WRLCK);
	}

	void UnlockByte(intptr_t Handle)
	{
		SetByteLock(Handle, F_UNLCK);
	}

	void CloseLockFile(intptr_t Handle)
	{
		::close(static_cast<int>(Handle));
	}
#endif
}
