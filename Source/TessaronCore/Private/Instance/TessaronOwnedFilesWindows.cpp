// The Windows half of TessaronOwnedFiles: the folders on the way are held open while an entry in the last one is
// looked at and acted on through a handle of its own.
#include "TessaronOwnedFiles.h"

#if PLATFORM_WINDOWS
#include "HAL/FileManager.h"
#include "Instance/TessaronOwnedFilesShared.h"
#include "Misc/Paths.h"

#include "Windows/AllowWindowsPlatformTypes.h"
#include <windows.h>
#include "Windows/HideWindowsPlatformTypes.h"

namespace TessaronOwnedFilesLocal
{
	// 100 ns ticks from 0001-01-01 to 1601-01-01, where FILETIME counts from.
	constexpr int64 FileTimeOffsetTicks = 504911232000000000LL;

	FString Native(const FString& Path)
	{
		return Path.Replace(TEXT("/"), TEXT("\\"));
	}

	FDateTime FromFileTime(const FILETIME& Time)
	{
		const int64 Ticks = (int64(Time.dwHighDateTime) << 32) | int64(Time.dwLowDateTime);
		return FDateTime(Ticks + FileTimeOffsetTicks);
	}

	// A reparse point is a link only when it stands for another name (a symbolic link, a junction). Others, such as
	// cloud-file placeholders and deduplicated files, are the files and folders they show themselves as.
	EKind KindOf(DWORD Attributes, DWORD ReparseTag)
	{
		if ((Attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(ReparseTag))
		{
			return EKind::Link;
		}
		return (Attributes & FILE_ATTRIBUTE_DIRECTORY) ? EKind::Folder : EKind::File;
	}

	// The kind of the entry Handle was opened on as itself.
	EKind KindOfHandle(HANDLE Handle, DWORD Attributes)
	{
		DWORD Tag = 0;
		if (Attributes & FILE_ATTRIBUTE_REPARSE_POINT)
		{
			FILE_ATTRIBUTE_TAG_INFO TagInfo = {};
			// A tag that cannot be read is taken for a link: the reading that writes through nothing.
			Tag = ::GetFileInformationByHandleEx(Handle, FileAttributeTagInfo, &TagInfo, sizeof(TagInfo)) ? TagInfo.ReparseTag : IO_REPARSE_TAG_SYMLINK;
		}
		return KindOf(Attributes, Tag);
	}

	// Opens the entry itself (a link is opened as the link), for Access; INVALID_HANDLE_VALUE when missing.
	HANDLE OpenEntry(const FString& Path, DWORD Access, DWORD Share, BY_HANDLE_FILE_INFORMATION& OutInfo, EKind& OutKind)
	{
		const HANDLE Handle = ::CreateFileW(*Native(Path), Access, Share, nullptr, OPEN_EXISTING,
			FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
		if (Handle != INVALID_HANDLE_VALUE && !::GetFileInformationByHandle(Handle, &OutInfo))
		{
			::CloseHandle(Handle);
			return INVALID_HANDLE_VALUE;
		}
		if (Handle != INVALID_HANDLE_VALUE)
		{
			OutKind = KindOfHandle(Handle, OutInfo.dwFileAttributes);
		}
		return Handle;
	}

	// Opens Path as a folder, a link followed as the system follows it. With list access: a handle that asks for
	// attributes only takes no part in sharing, and its missing delete sharing would not keep the folder in place.
	HANDLE OpenFolder(const FString& Path)
	{
		return ::CreateFileW(*Native(Path), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
			FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	}

	bool IsMissingError(DWORD Error)
	{
		return Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND;
	}

	// ERROR_DISK_QUOTA_EXCEEDED, which not every set of Windows headers names.
	constexpr DWORD DiskQuotaExceeded = 1295;

	ECommonReason CommonReasonOf(int32 Code)
	{
		switch (DWORD(Code))
		{
		case ERROR_DISK_FULL:
		case ERROR_HANDLE_DISK_FULL:
			return ECommonReason::NoSpace;
		case DiskQuotaExceeded:
			return ECommonReason::Quota;
		case ERROR_WRITE_PROTECT:
			return ECommonReason::ReadOnly;
		case ERROR_ACCESS_DENIED:
			return ECommonReason::Denied;
		default:
			return ECommonReason::None;
		}
	}

	// Whether a test made Step fail; the last error then holds its error, and the call is not made.
	bool Injected(TessaronOwnedFiles::EWriteStep Step)
	{
		const int32 Code = InjectedFailure(Step);
		if (Code != 0)
		{
			::SetLastError(DWORD(Code));
		}
		return Code != 0;
	}

	// The last error as a reason's code.
	int32 LastError()
	{
		return int32(::GetLastError());
	}

	// Why an entry could not be opened, read from the last error of the failed open.
	FString OpenFailure(const FString& Path)
	{
		return IsMissingError(::GetLastError()) ? FString::Printf(TEXT("'%s' does not exist"), *Path) : FString::Printf(TEXT("could not open '%s'"), *Path);
	}

	bool KindAt(const FString& Path, EKind& OutKind, BY_HANDLE_FILE_INFORMATION* OutInfo = nullptr);

	// The folders from Root down, a link among them followed as the system follows it (the project's folders are laid
	// out by the user: Saved/ may be a junction to another disk). Each folder is held open without delete sharing, so
	// none can be renamed away while the handles are held; a link on the way is the user's and may still be changed
	// meanwhile, which leads the operation where the user's link then leads, and what it writes or deletes there is
	// still looked at and acted on as itself, never through a link at its own name.
	class FFolderChain
	{
	public:
		~FFolderChain()
		{
			for (HANDLE Handle : Handles)
			{
				::CloseHandle(Handle);
			}
		}

		bool bMissing = false;
		FString Path;

		bool Open(const FString& Root, const TArray<FString>& Parts, int32 Count, bool bCreate, FString& OutError)
		{
			Path = Root;
			if (bCreate)
			{
				IFileManager::Get().MakeDirectory(*Root, true);
			}
			const HANDLE RootHandle = OpenFolder(Root);
			if (RootHandle == INVALID_HANDLE_VALUE)
			{
				const DWORD Failure = ::GetLastError();
				bMissing = IsMissingError(Failure);
				OutError = BecauseOf(FString::Printf(TEXT("could not open the folder '%s'"), *Root), int32(Failure));
				return false;
			}
			Handles.Add(RootHandle);
			for (int32 Index = 0; Index < Count; ++Index)
			{
				Path = Join(Root, Parts, Index + 1);
				HANDLE Handle = OpenFolder(Path);
				DWORD Failure = Handle == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
				// Why a missing folder could not be made: on a full or read-only disk it is not missing by choice.
				DWORD MakeFailure = 0;
				if (Handle == INVALID_HANDLE_VALUE && bCreate && IsMissingError(Failure))
				{
					if ((!Injected(TessaronOwnedFiles::EWriteStep::MakeFolder) && ::CreateDirectoryW(*Native(Path), nullptr))
						|| ::GetLastError() == ERROR_ALREADY_EXISTS)
					{
						Handle = OpenFolder(Path);
						Failure = Handle == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
					}
					else
					{
						MakeFailure = ::GetLastError();
					}
				}
				BY_HANDLE_FILE_INFORMATION Info;
				const bool bOpened = Handle != INVALID_HANDLE_VALUE;
				if (bOpened)
				{
					Handles.Add(Handle);
				}
				if (bOpened && !::GetFileInformationByHandle(Handle, &Info))
				{
					Failure = ::GetLastError();
				}
				else if (bOpened && (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
				{
					continue;
				}
				if (MakeFailure != 0 && !IsMissingError(MakeFailure))
				{
					OutError = BecauseOf(FString::Printf(TEXT("could not make the folder '%s'"), *Path), int32(MakeFailure));
					return false;
				}
				// What the name itself is tells a link to nowhere from a folder that is simply not there.
				EKind Kind = EKind::Missing;
				KindAt(Path, Kind);
				bMissing = Kind == EKind::Missing;
				OutError = Kind == EKind::Link ? FolderLinkRefusal(Path)
					: Kind == EKind::Missing   ? FString::Printf(TEXT("'%s' does not exist"), *Path)
					: Kind == EKind::Folder    ? BecauseOf(FString::Printf(TEXT("could not open the folder '%s'"), *Path), int32(Failure))
											   : FString::Printf(TEXT("'%s' is not a folder"), *Path);
				return false;
			}
			return true;
		}

	private:
		TArray<HANDLE> Handles;
	};

	bool KindAt(const FString& Path, EKind& OutKind, BY_HANDLE_FILE_INFORMATION* OutInfo)
	{
		BY_HANDLE_FILE_INFORMATION Info;
		const HANDLE Handle = OpenEntry(Path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, Info, OutKind);
		if (Handle == INVALID_HANDLE_VALUE)
		{
			const DWORD Error = ::GetLastError();
			OutKind = EKind::Missing;
			return IsMissingError(Error);
		}
		::CloseHandle(Handle);
		if (OutInfo)
		{
			*OutInfo = Info;
		}
		return true;
	}

	bool DisposeHandle(HANDLE Handle)
	{
		// Set by position: the member's name is also a macro of the Windows headers.
		FILE_DISPOSITION_INFO Disposition = {TRUE};
		return ::SetFileInformationByHandle(Handle, FileDispositionInfo, &Disposition, sizeof(Disposition)) != 0;
	}

	bool RenameHandle(HANDLE Handle, const FString& To, bool bReplace)
	{
		const FString Target = Native(To);
		const SIZE_T NameBytes = SIZE_T(Target.Len()) * sizeof(WCHAR);
		TArray<uint8> Buffer;
		Buffer.SetNumZeroed(int32(sizeof(FILE_RENAME_INFO) + NameBytes + sizeof(WCHAR)));
		FILE_RENAME_INFO* Info = reinterpret_cast<FILE_RENAME_INFO*>(Buffer.GetData());
		Info->ReplaceIfExists = bReplace ? TRUE : FALSE;
		Info->RootDirectory = nullptr;
		Info->FileNameLength = DWORD(NameBytes);
		FMemory::Memcpy(Info->FileName, *Target, NameBytes);
		return ::SetFileInformationByHandle(Handle, FileRenameInfo, Info, DWORD(Buffer.Num())) != 0;
	}

	bool RemoveTree(const FString& Path, int32 Depth, FString& OutError)
	{
		BY_HANDLE_FILE_INFORMATION Info;
		EKind Kind = EKind::Missing;
		const HANDLE Handle = OpenEntry(Path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, Info, Kind);
		if (Handle == INVALID_HANDLE_VALUE)
		{
			const DWORD Failure = ::GetLastError();
			if (IsMissingError(Failure))
			{
				return true;
			}
			OutError = BecauseOf(FString::Printf(TEXT("could not delete '%s'"), *Path), int32(Failure));
			return false;
		}
		bool bOk = true;
		// A link, to a folder or not, is never entered: it goes as a link.
		if (Kind == EKind::Folder)
		{
			if (Depth > MaxDepth)
			{
				::CloseHandle(Handle);
				OutError = FString::Printf(TEXT("'%s' is nested too deeply to delete"), *Path);
				return false;
			}
			TArray<FString> Names;
			WIN32_FIND_DATAW Found;
			const HANDLE Search = ::FindFirstFileW(*Native(Path + TEXT("/*")), &Found);
			if (Search != INVALID_HANDLE_VALUE)
			{
				do
				{
					const FString Name(reinterpret_cast<const TCHAR*>(Found.cFileName));
					if (Name != TEXT(".") && Name != TEXT(".."))
					{
						Names.Add(Name);
					}
				} while (::FindNextFileW(Search, &Found));
				::FindClose(Search);
			}
			for (const FString& Name : Names)
			{
				bOk = RemoveTree(Path + TEXT("/") + Name, Depth + 1, OutError) && bOk;
			}
		}
		else if (Info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
		{
			FILE_BASIC_INFO Basic = {};
			Basic.FileAttributes = (Info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
			::SetFileInformationByHandle(Handle, FileBasicInfo, &Basic, sizeof(Basic));
		}
		if (bOk && !DisposeHandle(Handle))
		{
			const int32 Failure = LastError();
			OutError = BecauseOf(FString::Printf(TEXT("could not delete '%s'"), *Path), Failure);
			bOk = false;
		}
		::CloseHandle(Handle);
		return bOk;
	}
}

namespace TessaronOwnedFilesLocal
{
	// The folder holding Path's last part, reached as FFolderChain reaches it and held while the handles live.
	struct FParent
	{
		FString Root;
		TArray<FString> Parts;
		FFolderChain Chain;
		FString Path;
		bool bMissing = false;

		bool Open(const FString& InRoot, const FString& InPath, bool bCreate, FString& OutError)
		{
			if (!SplitParent(InRoot, InPath, Root, Parts, OutError))
			{
				return false;
			}
			Path = Join(Root, Parts, Parts.Num());
			const bool bOpened = Chain.Open(Root, Parts, Parts.Num() - 1, bCreate, OutError);
			bMissing = Chain.bMissing;
			return bOpened;
		}
	};
}

namespace TessaronOwnedFiles
{
	using namespace TessaronOwnedFilesLocal;

	bool Inspect(const FString& Root, const FString& Path, EKind& OutKind, FString& OutError)
	{
		OutKind = EKind::Missing;
		if (IsRoot(Root, Path))
		{
			OutKind = IFileManager::Get().DirectoryExists(*Root) ? EKind::Folder : EKind::Missing;
			return true;
		}
		FParent Parent;
		if (!Parent.Open(Root, Path, false, OutError))
		{
			return Parent.bMissing;
		}
		if (!KindAt(Parent.Path, OutKind))
		{
			OutError = FString::Printf(TEXT("could not look at '%s'"), *Parent.Path);
			return false;
		}
		return true;
	}

	bool MakeFolders(const FString& Root, const FString& Folder, FString& OutError)
	{
		FString Base;
		TArray<FString> Parts;
		FFolderChain Chain;
		return SplitBelow(Root, Folder, Base, Parts, OutError) && Chain.Open(Base, Parts, Parts.Num(), true, OutError);
	}

	bool WriteFile(const FString& Root, const FString& Path, TArrayView<const uint8> Bytes, EWrite Mode, FString& OutError, const FString& TemporaryName)
	{
		FParent Parent;
		if (!Parent.Open(Root, Path, true, OutError))
		{
			return false;
		}
		const FString& Target = Parent.Path;
		EKind Existing = EKind::Missing;
		if (!KindAt(Target, Existing))
		{
			const int32 Failure = LastError();
			OutError = BecauseOf(FString::Printf(TEXT("could not look at '%s'"), *Target), Failure);
			return false;
		}
		if (!MayReplace(Existing, Mode))
		{
			OutError = Existing == EKind::File ? FString::Printf(TEXT("'%s' already exists"), *Target) : KindRefusal(Target, Existing, TEXT("replaced"));
			return false;
		}
		const FString Temporary = Parent.Chain.Path + TEXT("/") + (TemporaryName.IsEmpty() ? OwnTemporaryName(Parent.Parts.Last()) : TemporaryName);
		if (!TemporaryName.IsEmpty())
		{
			BY_HANDLE_FILE_INFORMATION Info;
			EKind Left = EKind::Missing;
			const HANDLE Old = OpenEntry(Temporary, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, Info, Left);
			if (Old != INVALID_HANDLE_VALUE)
			{
				if (Left != EKind::Folder)
				{
					DisposeHandle(Old);
				}
				::CloseHandle(Old);
			}
		}
		const HANDLE File = Injected(EWriteStep::CreateTemporary) ? INVALID_HANDLE_VALUE
															   : ::CreateFileW(*Native(Temporary), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
																	 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
		if (File == INVALID_HANDLE_VALUE)
		{
			const int32 Failure = LastError();
			OutError = BecauseOf(FString::Printf(TEXT("could not write %s"), *Temporary), Failure);
			return false;
		}
		int32 WriteFailure = 0;
		for (int64 Done = 0; WriteFailure == 0 && Done < Bytes.Num();)
		{
			DWORD Put = 0;
			const DWORD Want = DWORD(FMath::Min<int64>(Bytes.Num() - Done, 1 << 30));
			if (Injected(EWriteStep::WriteBytes) || !::WriteFile(File, Bytes.GetData() + Done, Want, &Put, nullptr))
			{
				WriteFailure = LastError();
			}
			else if (Put == 0)
			{
				WriteFailure = ERROR_WRITE_FAULT;
			}
			Done += Put;
		}
		// Renamed by its handle: the name it lands on is replaced as an entry, never followed.
		int32 PlaceFailure = 0;
		if (WriteFailure == 0 && (Injected(EWriteStep::PlaceFile) || !RenameHandle(File, Target, Mode != EWrite::CreateNew)))
		{
			PlaceFailure = LastError();
		}
		if (WriteFailure != 0 || PlaceFailure != 0)
		{
			DisposeHandle(File);
			::CloseHandle(File);
			const bool bTaken = PlaceFailure == ERROR_ALREADY_EXISTS || PlaceFailure == ERROR_FILE_EXISTS;
			OutError = WriteFailure != 0        ? BecauseOf(FString::Printf(TEXT("could not write %s"), *Temporary), WriteFailure)
				: Mode != EWrite::CreateNew ? BecauseOf(FString::Printf(TEXT("could not replace %s"), *Target), PlaceFailure)
				: bTaken                    ? FString::Printf(TEXT("'%s' already exists"), *Target)
											: BecauseOf(FString::Printf(TEXT("could not write %s"), *Target), PlaceFailure);
			return false;
		}
		::CloseHandle(File);
		return true;
	}

	bool DeleteRegularFile(const FString& Root, const FString& Path, FString& OutError)
	{
		FParent Parent;
		if (!Parent.Open(Root, Path, false, OutError))
		{
			return Parent.bMissing;
		}
		BY_HANDLE_FILE_INFORMATION Info;
		EKind Kind = EKind::Missing;
		const HANDLE Handle = OpenEntry(Parent.Path, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, Info, Kind);
		if (Handle == INVALID_HANDLE_VALUE)
		{
			const DWORD Failure = ::GetLastError();
			if (IsMissingError(Failure))
			{
				return true;
			}
			OutError = BecauseOf(FString::Printf(TEXT("could not delete '%s'"), *Parent.Path), int32(Failure));
			return false;
		}
		// The type is read from the handle that deletes, so a name swapped after a look cannot pass.
		const bool bDeleted = Kind == EKind::File && DisposeHandle(Handle);
		const int32 Failure = bDeleted ? 0 : LastError();
		::CloseHandle(Handle);
		if (!bDeleted)
		{
			OutError = Kind == EKind::File ? BecauseOf(FString::Printf(TEXT("could not delete '%s'"), *Parent.Path), Failure)
										   : KindRefusal(Parent.Path, Kind, TEXT("deleted"));
		}
		return bDeleted;
	}

	bool DeleteTree(const FString& Root, const FString& Path, FString& OutError)
	{
		FParent Parent;
		if (!Parent.Open(Root, Path, false, OutError))
		{
			return Parent.bMissing;
		}
		return RemoveTree(Parent.Path, 0, OutError);
	}

	bool ListFolder(const FString& Root, const FString& Folder, TArray<FEntry>& OutEntries, FString& OutError)
	{
		OutEntries.Reset();
		FString Base;
		TArray<FString> Parts;
		FFolderChain Chain;
		if (!SplitBelow(Root, Folder, Base, Parts, OutError) || !Chain.Open(Base, Parts, Parts.Num(), false, OutError))
		{
			return false;
		}
		WIN32_FIND_DATAW Found;
		const HANDLE Search = ::FindFirstFileW(*Native(Chain.Path + TEXT("/*")), &Found);
		if (Search != INVALID_HANDLE_VALUE)
		{
			do
			{
				const FString Name(reinterpret_cast<const TCHAR*>(Found.cFileName));
				if (Name == TEXT(".") || Name == TEXT(".."))
				{
					continue;
				}
				FEntry& Entry = OutEntries.AddDefaulted_GetRef();
				Entry.Name = Name;
				// The search names the tag of a reparse point in its first reserved field.
				Entry.Kind = KindOf(Found.dwFileAttributes, Found.dwReserved0);
				Entry.Size = (int64(Found.nFileSizeHigh) << 32) | int64(Found.nFileSizeLow);
				Entry.ModifiedTime = FromFileTime(Found.ftLastWriteTime);
			} while (::FindNextFileW(Search, &Found));
			::FindClose(Search);
		}
		SortByName(OutEntries);
		return true;
	}

	bool Rename(const FString& Root, const FString& From, const FString& To, FString& OutError)
	{
		FParent Source;
		FParent Target;
		if (!Source.Open(Root, From, false, OutError) || !Target.Open(Root, To, false, OutError))
		{
			return false;
		}
		EKind Existing = EKind::Missing;
		if (!KindAt(Target.Path, Existing) || (Existing != EKind::Missing && Existing != EKind::Folder))
		{
			OutError = FString::Printf(TEXT("'%s' is in the way"), *Target.Path);
			return false;
		}
		BY_HANDLE_FILE_INFORMATION Info;
		EKind Moved = EKind::Missing;
		const HANDLE Handle = OpenEntry(Source.Path, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, Info, Moved);
		const bool bMoved = Handle != INVALID_HANDLE_VALUE && RenameHandle(Handle, Target.Path, false);
		const int32 Failure = bMoved ? 0 : LastError();
		if (Handle != INVALID_HANDLE_VALUE)
		{
			::CloseHandle(Handle);
		}
		if (!bMoved)
		{
			OutError = BecauseOf(FString::Printf(TEXT("could not move %s"), *Source.Path), Failure);
		}
		return bMoved;
	}

	bool SetModifiedTime(const FString& Root, const FString& Path, const FDateTime& Time, FString& OutError)
	{
		FParent Parent;
		if (!Parent.Open(Root, Path, false, OutError))
		{
			return false;
		}
		BY_HANDLE_FILE_INFORMATION Info;
		EKind Kind = EKind::Missing;
		const HANDLE Handle = OpenEntry(Parent.Path, FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, Info, Kind);
		if (Handle == INVALID_HANDLE_VALUE)
		{
			OutError = OpenFailure(Parent.Path);
			return false;
		}
		if (Kind != EKind::File)
		{
			::CloseHandle(Handle);
			OutError = KindRefusal(Parent.Path, Kind, TEXT("changed"));
			return false;
		}
		const uint64 Ticks = uint64(Time.GetTicks() - FileTimeOffsetTicks);
		FILETIME Stamp;
		Stamp.dwLowDateTime = DWORD(Ticks & 0xFFFFFFFFull);
		Stamp.dwHighDateTime = DWORD(Ticks >> 32);
		const bool bSet = ::SetFileTime(Handle, nullptr, &Stamp, &Stamp);
		const int32 Failure = bSet ? 0 : LastError();
		::CloseHandle(Handle);
		if (!bSet)
		{
			OutError = BecauseOf(FString::Printf(TEXT("could not set the time of '%s'"), *Parent.Path), Failure);
		}
		return bSet;
	}

	bool LoadFile(const FString& Root, const FString& Path, int64 MaxBytes, TArray<uint8>& OutBytes, FString& OutError)
	{
		OutBytes.Reset();
		FParent Parent;
		if (!Parent.Open(Root, Path, false, OutError))
		{
			return false;
		}
		BY_HANDLE_FILE_INFORMATION Info;
		EKind Kind = EKind::Missing;
		HANDLE Handle = OpenEntry(Parent.Path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, Info, Kind);
		if (Handle == INVALID_HANDLE_VALUE)
		{
			OutError = OpenFailure(Parent.Path);
			return false;
		}
		if (Kind != EKind::File)
		{
			::CloseHandle(Handle);
			OutError = KindRefusal(Parent.Path, Kind, TEXT("read"));
			return false;
		}
		if (Info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
		{
			// A placeholder or deduplicated file opened as itself gives no contents: it is opened again as a file, and
			// read only when that is still the same file (not a link put at the name since).
			::CloseHandle(Handle);
			Handle = ::CreateFileW(*Native(Parent.Path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
				FILE_ATTRIBUTE_NORMAL, nullptr);
			BY_HANDLE_FILE_INFORMATION Again;
			if (Handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(Handle, &Again) || Again.dwVolumeSerialNumber != Info.dwVolumeSerialNumber
				|| Again.nFileIndexHigh != Info.nFileIndexHigh || Again.nFileIndexLow != Info.nFileIndexLow)
			{
				if (Handle != INVALID_HANDLE_VALUE)
				{
					::CloseHandle(Handle);
				}
				OutError = FString::Printf(TEXT("could not open '%s'"), *Parent.Path);
				return false;
			}
		}
		return LoadAdopted(reinterpret_cast<intptr_t>(Handle), Parent.Path, MaxBytes, OutBytes, OutError);
	}
}
#endif
