#include "Instance/TessaronPlatformFiles.h"

#include "Containers/StringConv.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTLS.h"
#include "Instance/TessaronOwnedFilesShared.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"

#if PLATFORM_WINDOWS
#include "Windows/AllowWindowsPlatformTypes.h"
#include <windows.h>
#include <sddl.h>
#include "Windows/HideWindowsPlatformTypes.h"
#else
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace TessaronPlatformFiles
{
	namespace WriteCheck
	{
		// Worded as every other failed write of the plug-in's own files.
		FString SystemErrorText(uint32 Code)
		{
			return TessaronOwnedFilesLocal::SystemReason(static_cast<int32>(Code));
		}

		// A name of its own in Folder, so no file of the user's or of another check is ever met.
		FString ScratchPath(const FString& Folder)
		{
			return FPaths::Combine(FPaths::ConvertRelativePathToFull(Folder),
				FString::Printf(TEXT(".dravik-write-check-%s"), *FGuid::NewGuid().ToString(EGuidFormats::Digits)));
		}

		constexpr int64 BlockBytes = 4096;
	}

#if PLATFORM_WINDOWS
	FString WhyFolderRefusesFile(const FString& Folder, int64 Bytes)
	{
		const FString Scratch = WriteCheck::ScratchPath(Folder);
		// Deleted by the system when closed, whatever happens in between.
		const HANDLE File = ::CreateFileW(*Scratch, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
		if (File == INVALID_HANDLE_VALUE)
		{
			return WriteCheck::SystemErrorText(::GetLastError());
		}
		char Block[WriteCheck::BlockBytes];
		FMemory::Memset(Block, ' ', sizeof(Block));
		DWORD Error = 0;
		for (int64 Left = FMath::Max<int64>(Bytes, 1); Left > 0 && Error == 0;)
		{
			DWORD Put = 0;
			if (!::WriteFile(File, Block, static_cast<DWORD>(FMath::Min<int64>(Left, WriteCheck::BlockBytes)), &Put, nullptr))
			{
				Error = ::GetLastError();
				break;
			}
			Left -= Put;
		}
		if (Error == 0 && !::FlushFileBuffers(File))
		{
			Error = ::GetLastError();
		}
		::CloseHandle(File);
		return Error == 0 ? FString() : WriteCheck::SystemErrorText(Error);
	}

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

	namespace WindowsLinks
	{
		// The final path of what Full names, every link on the way followed; empty for a link to nothing or a loop.
		FString FinalPath(const FString& Full)
		{
			// Opening follows every link; the handle then names the file at their end.
			const HANDLE Handle = ::CreateFileW(*Full, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
				OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
			if (Handle == INVALID_HANDLE_VALUE)
			{
				return FString();
			}
			WCHAR Buffer[32768];
			const DWORD Length = ::GetFinalPathNameByHandleW(Handle, Buffer, UE_ARRAY_COUNT(Buffer), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
			::CloseHandle(Handle);
			if (Length == 0 || Length >= UE_ARRAY_COUNT(Buffer))
			{
				return FString();
			}
			FString Final(static_cast<int32>(Length), reinterpret_cast<const TCHAR*>(Buffer));
			if (Final.StartsWith(TEXT("\\\\?\\UNC\\")))
			{
				Final = TEXT("\\\\") + Final.Mid(8);
			}
			else if (Final.StartsWith(TEXT("\\\\?\\")))
			{
				Final = Final.Mid(4);
			}
			FPaths::NormalizeFilename(Final);
			return Final;
		}
	}

	FString ResolveLinks(const FString& Path)
	{
		const FString Full = FPaths::ConvertRelativePathToFull(Path);
		const DWORD Attributes = ::GetFileAttributesW(*Full);
		if (Attributes == INVALID_FILE_ATTRIBUTES || (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
		{
			return Full;
		}
		// A link to nothing (or a loop) gives nothing: writing through it would replace the link itself.
		return WindowsLinks::FinalPath(Full);
	}

	FString RealPath(const FString& Path)
	{
		return WindowsLinks::FinalPath(FPaths::ConvertRelativePathToFull(Path));
	}

	bool SaveOwnerOnly(const FString& TempPath, const FString& Text)
	{
		const FString Full = FPaths::ConvertRelativePathToFull(TempPath);
		// Protected (no inherited entries), full access for the owner only; the replace gives the target's back.
		PSECURITY_DESCRIPTOR Descriptor = nullptr;
		if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &Descriptor, nullptr))
		{
			return false;
		}
		SECURITY_ATTRIBUTES Security = {};
		Security.nLength = sizeof(Security);
		Security.lpSecurityDescriptor = Descriptor;
		// CREATE_NEW with FILE_FLAG_OPEN_REPARSE_POINT: never write through something planted at the name.
		::DeleteFileW(*Full);
		const HANDLE Handle = ::CreateFileW(*Full, GENERIC_WRITE, 0, &Security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
		::LocalFree(Descriptor);
		if (Handle == INVALID_HANDLE_VALUE)
		{
			return false;
		}
		const FTCHARToUTF8 Bytes(*Text);
		DWORD Written = 0;
		bool bOk = ::WriteFile(Handle, Bytes.Get(), static_cast<DWORD>(Bytes.Length()), &Written, nullptr) != 0
			&& Written == static_cast<DWORD>(Bytes.Length());
		bOk = ::FlushFileBuffers(Handle) != 0 && bOk;
		bOk = ::CloseHandle(Handle) != 0 && bOk;
		if (!bOk)
		{
			::DeleteFileW(*Full);
		}
		return bOk;
	}

	bool ReplaceKeepingAccess(const FString& To, const FString& From)
	{
		const FString FullFrom = FPaths::ConvertRelativePathToFull(From);
		const FString FullTo = FPaths::ConvertRelativePathToFull(To);
		const DWORD OldAttributes = ::GetFileAttributesW(*FullTo);
		if (OldAttributes == INVALID_FILE_ATTRIBUTES)
		{
			return ::MoveFileExW(*FullFrom, *FullTo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
		}
		// ReplaceFileW gives the new content the replaced file's identity: its security descriptor (owner
		// and access list), creation time and streams. It refuses a read-only target, so that flag is lifted
		// for the replace; the target's attributes (read-only, hidden, ...) are set again afterwards.
		if ((OldAttributes & FILE_ATTRIBUTE_READONLY) != 0 && !::SetFileAttributesW(*FullTo, OldAttributes & ~FILE_ATTRIBUTE_READONLY))
		{
			return false;
		}
		const bool bReplaced = ::ReplaceFileW(*FullTo, *FullFrom, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
		::SetFileAttributesW(*FullTo, OldAttributes);
		return bReplaced;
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
	FString WhyFolderRefusesFile(const FString& Folder, int64 Bytes)
	{
		const FTCHARToUTF8 Scratch(*WriteCheck::ScratchPath(Folder));
		const int Descriptor = ::open(Scratch.Get(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
		if (Descriptor < 0)
		{
			return WriteCheck::SystemErrorText(static_cast<uint32>(errno));
		}
		char Block[WriteCheck::BlockBytes];
		FMemory::Memset(Block, ' ', sizeof(Block));
		int Error = 0;
		for (int64 Left = FMath::Max<int64>(Bytes, 1); Left > 0 && Error == 0;)
		{
			const ssize_t Put = ::write(Descriptor, Block, static_cast<size_t>(FMath::Min<int64>(Left, WriteCheck::BlockBytes)));
			if (Put >= 0)
			{
				Left -= Put;
			}
			else if (errno != EINTR)
			{
				Error = errno;
			}
		}
		// Some file systems only find out at the flush that there is no room.
		if (Error == 0 && ::fsync(Descriptor) != 0)
		{
			Error = errno;
		}
		if (::close(Descriptor) != 0 && Error == 0)
		{
			Error = errno;
		}
		::unlink(Scratch.Get());
		return Error == 0 ? FString() : WriteCheck::SystemErrorText(static_cast<uint32>(Error));
	}

	bool RenameReplacing(const FString& To, const FString& From)
	{
		// The engine's relative paths are relative to its base folder, not to the process's working folder.
		const FString FullFrom = FPaths::ConvertRelativePathToFull(From);
		const FString FullTo = FPaths::ConvertRelativePathToFull(To);
		return ::rename(TCHAR_TO_UTF8(*FullFrom), TCHAR_TO_UTF8(*FullTo)) == 0;
	}

	bool SaveOwnerOnly(const FString& TempPath, const FString& Text)
	{
		const FTCHARToUTF8 Bytes(*Text);
		const FTCHARToUTF8 TempName(*FPaths::ConvertRelativePathToFull(TempPath));
		// Created owner-only from the start, so the text is never readable by others, not even briefly; a
		// link planted at the name is not followed.
		const int Descriptor = ::open(TempName.Get(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
		if (Descriptor < 0)
		{
			return false;
		}
		bool bOk = ::fchmod(Descriptor, 0600) == 0;
		bOk = bOk && ::write(Descriptor, Bytes.Get(), Bytes.Length()) == static_cast<ssize_t>(Bytes.Length());
		bOk = ::fsync(Descriptor) == 0 && bOk;
		bOk = ::close(Descriptor) == 0 && bOk;
		if (!bOk)
		{
			::unlink(TempName.Get());
		}
		return bOk;
	}

	bool SaveOwnerOnlyReplacing(const FString& Path, const FString& Text)
	{
		const FString TempPath = FString::Printf(TEXT("%s.tmp.%u.%u"), *FPaths::ConvertRelativePathToFull(Path), FPlatformProcess::GetCurrentProcessId(),
			FPlatformTLS::GetCurrentThreadId());
		if (!SaveOwnerOnly(TempPath, Text))
		{
			return false;
		}
		if (RenameReplacing(Path, TempPath))
		{
			return true;
		}
		::unlink(TCHAR_TO_UTF8(*TempPath));
		return false;
	}

	namespace PosixLinks
	{
		// The folder's real path, so that ".." in a relative link means what the system makes of it.
		FString RealFolder(const FString& Folder)
		{
			const FString Real = RealPath(Folder);
			return Real.IsEmpty() ? Folder : Real;
		}
	}

	FString ResolveLinks(const FString& Path)
	{
		// As many links as the system follows itself before it gives up with ELOOP.
		constexpr int32 MaxLinks = 40;
		FString Current = FPaths::ConvertRelativePathToFull(Path);
		for (int32 Hop = 0; Hop <= MaxLinks; ++Hop)
		{
			const FTCHARToUTF8 Name(*Current);
			struct stat Link = {};
			if (::lstat(Name.Get(), &Link) != 0 || !S_ISLNK(Link.st_mode))
			{
				return Current;
			}
			char Buffer[PATH_MAX];
			const ssize_t Length = ::readlink(Name.Get(), Buffer, sizeof(Buffer) - 1);
			if (Length <= 0)
			{
				return FString();
			}
			Buffer[Length] = 0;
			const FString Target(UTF8_TO_TCHAR(Buffer));
			Current = FPaths::IsRelative(Target)
				? FPaths::ConvertRelativePathToFull(FPaths::Combine(PosixLinks::RealFolder(FPaths::GetPath(Current)), Target))
				: FPaths::ConvertRelativePathToFull(Target);
		}
		return FString();
	}

	FString RealPath(const FString& Path)
	{
		char Buffer[PATH_MAX];
		if (::realpath(TCHAR_TO_UTF8(*FPaths::ConvertRelativePathToFull(Path)), Buffer) == nullptr)
		{
			return FString();
		}
		return FString(UTF8_TO_TCHAR(Buffer));
	}

	bool ReplaceKeepingAccess(const FString& To, const FString& From)
	{
		const FString FullFrom = FPaths::ConvertRelativePathToFull(From);
		const FString FullTo = FPaths::ConvertRelativePathToFull(To);
		const FTCHARToUTF8 FromName(*FullFrom);
		const FTCHARToUTF8 ToName(*FullTo);
		struct stat Old = {};
		if (::stat(ToName.Get(), &Old) == 0 && S_ISREG(Old.st_mode))
		{
			mode_t Mode = Old.st_mode & 07777;
			// The group's bits only with the group they were meant for.
			if (::chown(FromName.Get(), static_cast<uid_t>(-1), Old.st_gid) != 0)
			{
				struct stat New = {};
				if (::stat(FromName.Get(), &New) != 0 || New.st_gid != Old.st_gid)
				{
					Mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
				}
			}
			if (::chmod(FromName.Get(), Mode) != 0)
			{
				return false;
			}
		}
		return ::rename(FromName.Get(), ToName.Get()) == 0;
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
