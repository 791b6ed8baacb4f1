#include "TessaronPlatformFiles.h"

#include "Containers/StringConv.h"
#include "Misc/Paths.h"

#if PLATFORM_WINDOWS
#include "Windows/AllowWindowsPlatformTypes.h"
#include <windows.h>
#include "Windows/HideWindowsPlatformTypes.h"
#else
#include <cstdio>
#include <fcntl.h>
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
