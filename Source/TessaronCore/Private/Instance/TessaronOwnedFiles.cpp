#include "TessaronOwnedFiles.h"

#include "Containers/StringConv.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "Instance/TessaronRegularFiles.h"
#include "Misc/Paths.h"

#include <atomic>

#if PLATFORM_WINDOWS
#include "Windows/AllowWindowsPlatformTypes.h"
#include <windows.h>
#include "Windows/HideWindowsPlatformTypes.h"
#else
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace TessaronOwnedFilesLocal
{
	using TessaronOwnedFiles::EKind;

	// Deeper trees than any folder the plug-in owns; a deeper one is not walked (the stack stays bounded).
	constexpr int32 MaxDepth = 64;

	std::atomic<uint32> GTemporaryCounter{0};

	// Windows file names compare without letter case.
	constexpr ESearchCase::Type PathCase = PLATFORM_WINDOWS ? ESearchCase::IgnoreCase : ESearchCase::CaseSensitive;

	FString Clean(const FString& Path)
	{
		FString Full = FPaths::ConvertRelativePathToFull(Path).Replace(TEXT("\\"), TEXT("/"));
		while (Full.Len() > 1 && Full.EndsWith(TEXT("/")) && !Full.EndsWith(TEXT(":/")))
		{
			Full.LeftChopInline(1);
		}
		return Full;
	}

	// The names from Root (exclusive) down to Path (inclusive). False when Path is not Root or below it.
	bool SplitBelow(const FString& Root, const FString& Path, FString& OutRoot, TArray<FString>& OutParts, FString& OutError)
	{
		OutRoot = Clean(Root);
		const FString Full = Clean(Path);
		OutParts.Reset();
		if (Root.IsEmpty() || Path.IsEmpty())
		{
			OutError = TEXT("no path given");
			return false;
		}
		if (Full.Equals(OutRoot, PathCase))
		{
			return true;
		}
		const FString Prefix = OutRoot.EndsWith(TEXT("/")) ? OutRoot : OutRoot + TEXT("/");
		if (!Full.StartsWith(Prefix, PathCase))
		{
			OutError = FString::Printf(TEXT("'%s' is not inside '%s'"), *Full, *OutRoot);
			return false;
		}
		Full.Mid(Prefix.Len()).ParseIntoArray(OutParts, TEXT("/"), true);
		for (const FString& Part : OutParts)
		{
			if (Part == TEXT(".") || Part == TEXT(".."))
			{
				OutError = FString::Printf(TEXT("'%s' is not inside '%s'"), *Full, *OutRoot);
				return false;
			}
		}
		return true;
	}

	FString Join(const FString& Root, const TArray<FString>& Parts, int32 Count)
	{
		FString Path = Root;
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Path = Path.EndsWith(TEXT("/")) ? Path + Parts[Index] : Path + TEXT("/") + Parts[Index];
		}
		return Path;
	}

	FString LinkRefusal(const FString& Path, const FString& Root)
	{
		return FString::Printf(TEXT("'%s' is a symbolic link; links below '%s' are not followed"), *Path, *Root);
	}

	FString KindRefusal(const FString& Path, EKind Kind, const TCHAR* What)
	{
		switch (Kind)
		{
		case EKind::Link:
			return FString::Printf(TEXT("'%s' is a symbolic link; it is not %s through"), *Path, What);
		case EKind::Folder:
			return FString::Printf(TEXT("'%s' is a folder, not a regular file; it is not %s"), *Path, What);
		default:
			return FString::Printf(TEXT("'%s' is not a regular file (a FIFO, socket or device); it is not %s"), *Path, What);
		}
	}

	// SplitBelow for an entry inside Root: Root itself is no entry.
	bool SplitParent(const FString& Root, const FString& Path, FString& OutRoot, TArray<FString>& OutParts, FString& OutError)
	{
		if (!SplitBelow(Root, Path, OutRoot, OutParts, OutError))
		{
			return false;
		}
		if (OutParts.Num() == 0)
		{
			OutError = FString::Printf(TEXT("'%s' is the folder itself"), *OutRoot);
			return false;
		}
		return true;
	}

	bool IsRoot(const FString& Root, const FString& Path)
	{
		return Clean(Root).Equals(Clean(Path), PathCase);
	}

	void SortByName(TArray<TessaronOwnedFiles::FEntry>& Entries)
	{
		Entries.Sort([](const TessaronOwnedFiles::FEntry& A, const TessaronOwnedFiles::FEntry& B) { return A.Name.Compare(B.Name, ESearchCase::CaseSensitive) < 0; });
	}

	// Reads the whole of a file opened by the caller (who checked it is no link); the handle is taken over.
	bool LoadAdopted(intptr_t Handle, const FString& Path, int64 MaxBytes, TArray<uint8>& OutBytes, FString& OutError)
	{
		TessaronRegularFiles::FReader Reader;
		if (Reader.Adopt(Handle) != TessaronRegularFiles::EOpen::Opened)
		{
			OutError = KindRefusal(Path, EKind::Other, TEXT("read"));
			return false;
		}
		if (TessaronRegularFiles::LoadOpened(Reader, MaxBytes, OutBytes) != TessaronRegularFiles::EOpen::Opened)
		{
			OutError = FString::Printf(TEXT("could not read '%s' (at most %lld bytes are read)"), *Path, static_cast<long long>(MaxBytes));
			return false;
		}
		return true;
	}

	bool MayReplace(EKind Existing, TessaronOwnedFiles::EWrite Mode)
	{
		switch (Mode)
		{
		case TessaronOwnedFiles::EWrite::CreateNew:
			return Existing == EKind::Missing;
		case TessaronOwnedFiles::EWrite::CreateOrReplace:
			return Existing == EKind::Missing || Existing == EKind::File;
		default:
			return Existing == EKind::Missing || Existing == EKind::File || Existing == EKind::Link;
		}
	}

	// Enough of the name to tell whose temporary file it is. All of a name near the file system's limit (255 bytes or
	// characters) would push the temporary name past it, and a file that may be written would not be.
	constexpr int32 TemporaryStemChars = 48;

	FString OwnTemporaryName(const FString& Name)
	{
		int32 Keep = FMath::Min(Name.Len(), TemporaryStemChars);
		// Never half of a UTF-16 pair: its lone half converts to no valid name.
		if (Keep > 0 && Keep < Name.Len() && Name[Keep - 1] >= 0xD800 && Name[Keep - 1] <= 0xDBFF)
		{
			--Keep;
		}
		return FString::Printf(TEXT(".%s.%u.%u.tmp"), *Name.Left(Keep), FPlatformProcess::GetCurrentProcessId(), GTemporaryCounter.fetch_add(1));
	}
}

#if PLATFORM_WINDOWS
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

	EKind KindOf(DWORD Attributes)
	{
		if (Attributes & FILE_ATTRIBUTE_REPARSE_POINT)
		{
			return EKind::Link;
		}
		return (Attributes & FILE_ATTRIBUTE_DIRECTORY) ? EKind::Folder : EKind::File;
	}

	// Opens the entry itself (a link is opened as the link), for Access; INVALID_HANDLE_VALUE when missing.
	HANDLE OpenEntry(const FString& Path, DWORD Access, DWORD Share, BY_HANDLE_FILE_INFORMATION& OutInfo)
	{
		const HANDLE Handle = ::CreateFileW(*Native(Path), Access, Share, nullptr, OPEN_EXISTING,
			FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
		if (Handle != INVALID_HANDLE_VALUE && !::GetFileInformationByHandle(Handle, &OutInfo))
		{
			::CloseHandle(Handle);
			return INVALID_HANDLE_VALUE;
		}
		return Handle;
	}

	bool IsMissingError(DWORD Error)
	{
		return Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND;
	}

	// The folders from Root down, each held open (without delete sharing, so none can be renamed or swapped for a
	// link while the handles are held) and checked not to be a reparse point.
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
			const HANDLE RootHandle = ::CreateFileW(*Native(Root), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
				FILE_FLAG_BACKUP_SEMANTICS, nullptr);
			if (RootHandle == INVALID_HANDLE_VALUE)
			{
				bMissing = IsMissingError(::GetLastError());
				OutError = FString::Printf(TEXT("could not open the folder '%s'"), *Root);
				return false;
			}
			Handles.Add(RootHandle);
			for (int32 Index = 0; Index < Count; ++Index)
			{
				Path = Join(Root, Parts, Index + 1);
				BY_HANDLE_FILE_INFORMATION Info;
				HANDLE Handle = OpenEntry(Path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, Info);
				if (Handle == INVALID_HANDLE_VALUE && bCreate && IsMissingError(::GetLastError()))
				{
					::CreateDirectoryW(*Native(Path), nullptr);
					Handle = OpenEntry(Path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, Info);
				}
				if (Handle == INVALID_HANDLE_VALUE)
				{
					bMissing = IsMissingError(::GetLastError());
					OutError = bMissing ? FString::Printf(TEXT("'%s' does not exist"), *Path) : FString::Printf(TEXT("could not open the folder '%s'"), *Path);
					return false;
				}
				Handles.Add(Handle);
				const EKind Kind = KindOf(Info.dwFileAttributes);
				if (Kind != EKind::Folder)
				{
					OutError = Kind == EKind::Link ? LinkRefusal(Path, Root) : FString::Printf(TEXT("'%s' is not a folder"), *Path);
					return false;
				}
			}
			return true;
		}

	private:
		TArray<HANDLE> Handles;
	};

	bool KindAt(const FString& Path, EKind& OutKind, BY_HANDLE_FILE_INFORMATION* OutInfo = nullptr)
	{
		BY_HANDLE_FILE_INFORMATION Info;
		const HANDLE Handle = OpenEntry(Path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, Info);
		if (Handle == INVALID_HANDLE_VALUE)
		{
			const DWORD Error = ::GetLastError();
			OutKind = EKind::Missing;
			return IsMissingError(Error);
		}
		::CloseHandle(Handle);
		OutKind = KindOf(Info.dwFileAttributes);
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
		const HANDLE Handle = OpenEntry(Path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, Info);
		if (Handle == INVALID_HANDLE_VALUE)
		{
			if (IsMissingError(::GetLastError()))
			{
				return true;
			}
			OutError = FString::Printf(TEXT("could not delete '%s'"), *Path);
			return false;
		}
		bool bOk = true;
		if (KindOf(Info.dwFileAttributes) == EKind::Folder)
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
			OutError = FString::Printf(TEXT("could not delete '%s'"), *Path);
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
			OutError = FString::Printf(TEXT("could not look at '%s'"), *Target);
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
			const HANDLE Old = OpenEntry(Temporary, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, Info);
			if (Old != INVALID_HANDLE_VALUE)
			{
				if (KindOf(Info.dwFileAttributes) != EKind::Folder)
				{
					DisposeHandle(Old);
				}
				::CloseHandle(Old);
			}
		}
		const HANDLE File = ::CreateFileW(*Native(Temporary), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
			FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
		if (File == INVALID_HANDLE_VALUE)
		{
			OutError = FString::Printf(TEXT("could not write %s"), *Temporary);
			return false;
		}
		bool bWritten = true;
		for (int64 Done = 0; bWritten && Done < Bytes.Num();)
		{
			DWORD Put = 0;
			const DWORD Want = DWORD(FMath::Min<int64>(Bytes.Num() - Done, 1 << 30));
			bWritten = ::WriteFile(File, Bytes.GetData() + Done, Want, &Put, nullptr) && Put > 0;
			Done += Put;
		}
		// Renamed by its handle: the name it lands on is replaced as an entry, never followed.
		if (!bWritten || !RenameHandle(File, Target, Mode != EWrite::CreateNew))
		{
			DisposeHandle(File);
			::CloseHandle(File);
			OutError = bWritten ? FString::Printf(TEXT("could not replace %s"), *Target) : FString::Printf(TEXT("could not write %s"), *Temporary);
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
		const HANDLE Handle = OpenEntry(Parent.Path, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, Info);
		if (Handle == INVALID_HANDLE_VALUE)
		{
			if (IsMissingError(::GetLastError()))
			{
				return true;
			}
			OutError = FString::Printf(TEXT("could not delete '%s'"), *Parent.Path);
			return false;
		}
		// The type is read from the handle that deletes, so a name swapped after a look cannot pass.
		const EKind Kind = KindOf(Info.dwFileAttributes);
		const bool bDeleted = Kind == EKind::File && DisposeHandle(Handle);
		::CloseHandle(Handle);
		if (!bDeleted)
		{
			OutError = Kind == EKind::File ? FString::Printf(TEXT("could not delete '%s'"), *Parent.Path) : KindRefusal(Parent.Path, Kind, TEXT("deleted"));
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
				Entry.Kind = KindOf(Found.dwFileAttributes);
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
		const HANDLE Handle = OpenEntry(Source.Path, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, Info);
		const bool bMoved = Handle != INVALID_HANDLE_VALUE && RenameHandle(Handle, Target.Path, false);
		if (Handle != INVALID_HANDLE_VALUE)
		{
			::CloseHandle(Handle);
		}
		if (!bMoved)
		{
			OutError = FString::Printf(TEXT("could not move %s"), *Source.Path);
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
		const HANDLE Handle = OpenEntry(Parent.Path, FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, Info);
		if (Handle == INVALID_HANDLE_VALUE)
		{
			OutError = FString::Printf(TEXT("could not open '%s'"), *Parent.Path);
			return false;
		}
		const uint64 Ticks = uint64(Time.GetTicks() - FileTimeOffsetTicks);
		FILETIME Stamp;
		Stamp.dwLowDateTime = DWORD(Ticks & 0xFFFFFFFFull);
		Stamp.dwHighDateTime = DWORD(Ticks >> 32);
		const bool bSet = KindOf(Info.dwFileAttributes) == EKind::File && ::SetFileTime(Handle, nullptr, &Stamp, &Stamp);
		::CloseHandle(Handle);
		if (!bSet)
		{
			OutError = FString::Printf(TEXT("could not set the time of '%s'"), *Parent.Path);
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
		const HANDLE Handle = OpenEntry(Parent.Path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, Info);
		if (Handle == INVALID_HANDLE_VALUE)
		{
			OutError = FString::Printf(TEXT("could not open '%s'"), *Parent.Path);
			return false;
		}
		const EKind Kind = KindOf(Info.dwFileAttributes);
		if (Kind != EKind::File)
		{
			::CloseHandle(Handle);
			OutError = KindRefusal(Parent.Path, Kind, TEXT("read"));
			return false;
		}
		return LoadAdopted(reinterpret_cast<intptr_t>(Handle), Parent.Path, MaxBytes, OutBytes, OutError);
	}
}
#else
namespace TessaronOwnedFilesLocal
{
	std::string Native(const FString& Text)
	{
		const FTCHARToUTF8 Utf8(*Text);
		return std::string(Utf8.Get(), Utf8.Length());
	}

	FString FromNative(const char* Text)
	{
		return FString(UTF8_TO_TCHAR(Text));
	}

	class FDescriptor
	{
	public:
		explicit FDescriptor(int InFd = -1) : Fd(InFd) {}
		~FDescriptor() { Reset(); }
		FDescriptor(const FDescriptor&) = delete;
		FDescriptor& operator=(const FDescriptor&) = delete;
		void Reset(int InFd = -1)
		{
			if (Fd >= 0)
			{
				::close(Fd);
			}
			Fd = InFd;
		}
		int Get() const { return Fd; }
		bool IsValid() const { return Fd >= 0; }
		int Release()
		{
			const int Held = Fd;
			Fd = -1;
			return Held;
		}

	private:
		int Fd;
	};

	EKind KindOf(mode_t Mode)
	{
		if (S_ISREG(Mode))
		{
			return EKind::File;
		}
		if (S_ISDIR(Mode))
		{
			return EKind::Folder;
		}
		return S_ISLNK(Mode) ? EKind::Link : EKind::Other;
	}

	// The entry Name in the folder Dir, looked at without following a link. False on an error other than
	// nothing being there.
	bool KindAt(int Dir, const std::string& Name, EKind& OutKind, struct stat* OutStat = nullptr)
	{
		struct stat Stat;
		if (::fstatat(Dir, Name.c_str(), &Stat, AT_SYMLINK_NOFOLLOW) != 0)
		{
			OutKind = EKind::Missing;
			return errno == ENOENT;
		}
		OutKind = KindOf(Stat.st_mode);
		if (OutStat)
		{
			*OutStat = Stat;
		}
		return true;
	}

	FDateTime FromTimespec(const struct timespec& Time)
	{
		return FDateTime::FromUnixTimestamp(int64(Time.tv_sec)) + FTimespan(int64(Time.tv_nsec) / 100);
	}

	// Opens Root, then each of the first Count parts below it as a folder without following a link; with bCreate
	// a missing one is made first. The descriptor of the last folder opened, or -1 with OutError set (and
	// bOutMissing when a folder is simply not there).
	int OpenChain(const FString& Root, const TArray<FString>& Parts, int32 Count, bool bCreate, FString& OutError, bool& bOutMissing)
	{
		bOutMissing = false;
		if (bCreate)
		{
			IFileManager::Get().MakeDirectory(*Root, true);
		}
		FDescriptor Current(::open(Native(Root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
		if (!Current.IsValid())
		{
			bOutMissing = errno == ENOENT;
			OutError = FString::Printf(TEXT("could not open the folder '%s'"), *Root);
			return -1;
		}
		for (int32 Index = 0; Index < Count; ++Index)
		{
			const std::string Name = Native(Parts[Index]);
			int Next = ::openat(Current.Get(), Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
			if (Next < 0 && errno == ENOENT && bCreate && (::mkdirat(Current.Get(), Name.c_str(), 0777) == 0 || errno == EEXIST))
			{
				Next = ::openat(Current.Get(), Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
			}
			if (Next < 0)
			{
				const FString Path = Join(Root, Parts, Index + 1);
				EKind Kind = EKind::Missing;
				KindAt(Current.Get(), Name, Kind);
				bOutMissing = Kind == EKind::Missing;
				OutError = Kind == EKind::Link ? LinkRefusal(Path, Root)
					: Kind == EKind::Missing   ? FString::Printf(TEXT("'%s' does not exist"), *Path)
					: Kind == EKind::Folder    ? FString::Printf(TEXT("could not open the folder '%s'"), *Path)
											   : FString::Printf(TEXT("'%s' is not a folder"), *Path);
				return -1;
			}
			Current.Reset(Next);
		}
		return Current.Release();
	}

	// The folder holding Path's last part, opened as OpenChain opens it.
	struct FParent
	{
		FString Root;
		TArray<FString> Parts;
		FDescriptor Folder;
		std::string Name;
		FString Path;
		bool bMissing = false;

		bool Open(const FString& InRoot, const FString& InPath, bool bCreate, FString& OutError)
		{
			if (!SplitParent(InRoot, InPath, Root, Parts, OutError))
			{
				return false;
			}
			Folder.Reset(OpenChain(Root, Parts, Parts.Num() - 1, bCreate, OutError, bMissing));
			Name = Native(Parts.Last());
			Path = Join(Root, Parts, Parts.Num());
			return Folder.IsValid();
		}
	};

	bool WriteAll(int Fd, const uint8* Data, int64 Size)
	{
		while (Size > 0)
		{
			const ssize_t Put = ::write(Fd, Data, size_t(FMath::Min<int64>(Size, 1 << 30)));
			if (Put < 0 && errno == EINTR)
			{
				continue;
			}
			if (Put <= 0)
			{
				return false;
			}
			Data += Put;
			Size -= Put;
		}
		return true;
	}

	bool RemoveAt(int Dir, const std::string& Name, const FString& Path, int32 Depth, FString& OutError)
	{
		EKind Kind = EKind::Missing;
		if (!KindAt(Dir, Name, Kind))
		{
			OutError = FString::Printf(TEXT("could not look at '%s'"), *Path);
			return false;
		}
		if (Kind == EKind::Missing)
		{
			return true;
		}
		if (Kind != EKind::Folder)
		{
			// A link goes as a link: unlinkat never touches what it leads to.
			if (::unlinkat(Dir, Name.c_str(), 0) != 0 && errno != ENOENT)
			{
				OutError = FString::Printf(TEXT("could not delete '%s'"), *Path);
				return false;
			}
			return true;
		}
		if (Depth > MaxDepth)
		{
			OutError = FString::Printf(TEXT("'%s' is nested too deeply to delete"), *Path);
			return false;
		}
		FDescriptor Sub(::openat(Dir, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
		if (!Sub.IsValid())
		{
			OutError = FString::Printf(TEXT("could not open the folder '%s'"), *Path);
			return false;
		}
		TArray<std::string> Names;
		if (DIR* Listing = ::fdopendir(::dup(Sub.Get())))
		{
			while (const dirent* Entry = ::readdir(Listing))
			{
				if (std::strcmp(Entry->d_name, ".") != 0 && std::strcmp(Entry->d_name, "..") != 0)
				{
					Names.Add(Entry->d_name);
				}
			}
			::closedir(Listing);
		}
		bool bOk = true;
		for (const std::string& Child : Names)
		{
			bOk = RemoveAt(Sub.Get(), Child, Path + TEXT("/") + FromNative(Child.c_str()), Depth + 1, OutError) && bOk;
		}
		if (bOk && ::unlinkat(Dir, Name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
		{
			OutError = FString::Printf(TEXT("could not delete '%s'"), *Path);
			return false;
		}
		return bOk;
	}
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
		if (!KindAt(Parent.Folder.Get(), Parent.Name, OutKind))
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
		bool bMissing = false;
		if (!SplitBelow(Root, Folder, Base, Parts, OutError))
		{
			return false;
		}
		FDescriptor Made(OpenChain(Base, Parts, Parts.Num(), true, OutError, bMissing));
		return Made.IsValid();
	}

	bool WriteFile(const FString& Root, const FString& Path, TArrayView<const uint8> Bytes, EWrite Mode, FString& OutError, const FString& TemporaryName)
	{
		FParent Parent;
		if (!Parent.Open(Root, Path, true, OutError))
		{
			return false;
		}
		const int Dir = Parent.Folder.Get();
		EKind Existing = EKind::Missing;
		struct stat ExistingStat;
		if (!KindAt(Dir, Parent.Name, Existing, &ExistingStat))
		{
			OutError = FString::Printf(TEXT("could not look at '%s'"), *Parent.Path);
			return false;
		}
		if (!MayReplace(Existing, Mode))
		{
			OutError = Existing == EKind::File ? FString::Printf(TEXT("'%s' already exists"), *Parent.Path) : KindRefusal(Parent.Path, Existing, TEXT("replaced"));
			return false;
		}
		const FString TemporaryText = TemporaryName.IsEmpty() ? OwnTemporaryName(Parent.Parts.Last()) : TemporaryName;
		const std::string Temporary = Native(TemporaryText);
		const FString TemporaryPath = FPaths::GetPath(Parent.Path) + TEXT("/") + TemporaryText;
		EKind Left = EKind::Missing;
		if (!TemporaryName.IsEmpty() && KindAt(Dir, Temporary, Left) && Left != EKind::Missing && Left != EKind::Folder)
		{
			::unlinkat(Dir, Temporary.c_str(), 0);
		}
		// A file being replaced may hold what others must not read (tokens): its text is never open to them on the
		// way, and the file's own rights are put on once it is whole.
		FDescriptor File(::openat(Dir, Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Existing == EKind::File ? 0600 : 0666));
		if (!File.IsValid())
		{
			OutError = FString::Printf(TEXT("could not write %s"), *TemporaryPath);
			return false;
		}
		bool bWritten = WriteAll(File.Get(), Bytes.GetData(), Bytes.Num());
		if (bWritten && Existing == EKind::File)
		{
			bWritten = ::fchmod(File.Get(), ExistingStat.st_mode & 07777) == 0;
		}
		const int Closed = ::close(File.Release());
		bWritten = bWritten && Closed == 0;
		if (!bWritten)
		{
			::unlinkat(Dir, Temporary.c_str(), 0);
			OutError = FString::Printf(TEXT("could not write %s"), *TemporaryPath);
			return false;
		}
		bool bPlaced = false;
		if (Mode != EWrite::CreateNew)
		{
			// rename replaces the entry at the name; a link planted there since the look is replaced, not followed.
			bPlaced = ::renameat(Dir, Temporary.c_str(), Dir, Parent.Name.c_str()) == 0;
		}
		else if (::linkat(Dir, Temporary.c_str(), Dir, Parent.Name.c_str(), 0) == 0)
		{
			// A second name fails when anything, a dangling link included, took the name meanwhile.
			bPlaced = true;
			::unlinkat(Dir, Temporary.c_str(), 0);
		}
		else if (errno != EEXIST)
		{
			// A file system without hard links: the look above is all there is.
			EKind Now = EKind::Missing;
			bPlaced = KindAt(Dir, Parent.Name, Now) && Now == EKind::Missing && ::renameat(Dir, Temporary.c_str(), Dir, Parent.Name.c_str()) == 0;
		}
		if (!bPlaced)
		{
			::unlinkat(Dir, Temporary.c_str(), 0);
			OutError = Mode == EWrite::CreateNew ? FString::Printf(TEXT("'%s' already exists"), *Parent.Path)
												 : FString::Printf(TEXT("could not replace %s"), *Parent.Path);
			return false;
		}
		return true;
	}

	bool DeleteRegularFile(const FString& Root, const FString& Path, FString& OutError)
	{
		FParent Parent;
		if (!Parent.Open(Root, Path, false, OutError))
		{
			return Parent.bMissing;
		}
		EKind Kind = EKind::Missing;
		if (!KindAt(Parent.Folder.Get(), Parent.Name, Kind))
		{
			OutError = FString::Printf(TEXT("could not look at '%s'"), *Parent.Path);
			return false;
		}
		if (Kind == EKind::Missing)
		{
			return true;
		}
		if (Kind != EKind::File)
		{
			OutError = KindRefusal(Parent.Path, Kind, TEXT("deleted"));
			return false;
		}
		// Unlinking a name removes that entry only; a link put there since the look goes, never what it names.
		if (::unlinkat(Parent.Folder.Get(), Parent.Name.c_str(), 0) != 0 && errno != ENOENT)
		{
			OutError = FString::Printf(TEXT("could not delete '%s'"), *Parent.Path);
			return false;
		}
		return true;
	}

	bool DeleteTree(const FString& Root, const FString& Path, FString& OutError)
	{
		FParent Parent;
		if (!Parent.Open(Root, Path, false, OutError))
		{
			return Parent.bMissing;
		}
		return RemoveAt(Parent.Folder.Get(), Parent.Name, Parent.Path, 0, OutError);
	}

	bool ListFolder(const FString& Root, const FString& Folder, TArray<FEntry>& OutEntries, FString& OutError)
	{
		OutEntries.Reset();
		FString Base;
		TArray<FString> Parts;
		bool bMissing = false;
		if (!SplitBelow(Root, Folder, Base, Parts, OutError))
		{
			return false;
		}
		FDescriptor Dir(OpenChain(Base, Parts, Parts.Num(), false, OutError, bMissing));
		if (!Dir.IsValid())
		{
			return false;
		}
		DIR* Listing = ::fdopendir(::dup(Dir.Get()));
		if (!Listing)
		{
			OutError = FString::Printf(TEXT("could not list '%s'"), *Join(Base, Parts, Parts.Num()));
			return false;
		}
		while (const dirent* Found = ::readdir(Listing))
		{
			if (std::strcmp(Found->d_name, ".") == 0 || std::strcmp(Found->d_name, "..") == 0)
			{
				continue;
			}
			struct stat Stat;
			if (::fstatat(Dir.Get(), Found->d_name, &Stat, AT_SYMLINK_NOFOLLOW) != 0)
			{
				continue;
			}
			FEntry& Entry = OutEntries.AddDefaulted_GetRef();
			Entry.Name = FromNative(Found->d_name);
			Entry.Kind = KindOf(Stat.st_mode);
			Entry.Size = int64(Stat.st_size);
			Entry.ModifiedTime = FromTimespec(Stat.st_mtim);
		}
		::closedir(Listing);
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
		if (!KindAt(Target.Folder.Get(), Target.Name, Existing) || (Existing != EKind::Missing && Existing != EKind::Folder))
		{
			OutError = FString::Printf(TEXT("'%s' is in the way"), *Target.Path);
			return false;
		}
		if (::renameat(Source.Folder.Get(), Source.Name.c_str(), Target.Folder.Get(), Target.Name.c_str()) != 0)
		{
			OutError = FString::Printf(TEXT("could not move %s"), *Source.Path);
			return false;
		}
		return true;
	}

	bool SetModifiedTime(const FString& Root, const FString& Path, const FDateTime& Time, FString& OutError)
	{
		FParent Parent;
		if (!Parent.Open(Root, Path, false, OutError))
		{
			return false;
		}
		EKind Kind = EKind::Missing;
		if (!KindAt(Parent.Folder.Get(), Parent.Name, Kind) || Kind != EKind::File)
		{
			OutError = Kind == EKind::Missing ? FString::Printf(TEXT("'%s' does not exist"), *Parent.Path) : KindRefusal(Parent.Path, Kind, TEXT("changed"));
			return false;
		}
		const int64 UnixTicks = Time.GetTicks() - FDateTime::FromUnixTimestamp(0).GetTicks();
		int64 Seconds = UnixTicks / ETimespan::TicksPerSecond;
		int64 Rest = UnixTicks % ETimespan::TicksPerSecond;
		if (Rest < 0)
		{
			Rest += ETimespan::TicksPerSecond;
			--Seconds;
		}
		struct timespec Times[2];
		Times[0].tv_sec = time_t(Seconds);
		Times[0].tv_nsec = long(Rest * 100);
		Times[1] = Times[0];
		if (::utimensat(Parent.Folder.Get(), Parent.Name.c_str(), Times, AT_SYMLINK_NOFOLLOW) != 0)
		{
			OutError = FString::Printf(TEXT("could not set the time of '%s'"), *Parent.Path);
			return false;
		}
		return true;
	}

	bool LoadFile(const FString& Root, const FString& Path, int64 MaxBytes, TArray<uint8>& OutBytes, FString& OutError)
	{
		OutBytes.Reset();
		FParent Parent;
		if (!Parent.Open(Root, Path, false, OutError))
		{
			return false;
		}
		// O_NONBLOCK: a FIFO at the name must not hold the editor.
		const int Fd = ::openat(Parent.Folder.Get(), Parent.Name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
		if (Fd < 0)
		{
			EKind Kind = EKind::Missing;
			KindAt(Parent.Folder.Get(), Parent.Name, Kind);
			OutError = Kind == EKind::Missing ? FString::Printf(TEXT("'%s' does not exist"), *Parent.Path)
				: Kind == EKind::File        ? FString::Printf(TEXT("could not open '%s'"), *Parent.Path)
											 : KindRefusal(Parent.Path, Kind, TEXT("read"));
			return false;
		}
		return LoadAdopted(Fd, Parent.Path, MaxBytes, OutBytes, OutError);
	}
}
#endif

namespace TessaronOwnedFiles
{
	FString ProjectRoot()
	{
		return FPaths::ConvertRelativePathToFull(FPaths::ProjectDir());
	}

	bool IsBelowProject(const FString& Path)
	{
		return FPaths::IsUnderDirectory(FPaths::ConvertRelativePathToFull(Path), ProjectRoot());
	}

	bool WriteText(const FString& Root, const FString& Path, const FString& Text, bool bByteOrderMark, EWrite Mode, FString& OutError,
		const FString& TemporaryName)
	{
		const FTCHARToUTF8 Utf8(*Text, Text.Len());
		TArray<uint8> Bytes;
		if (bByteOrderMark)
		{
			Bytes.Append({0xEF, 0xBB, 0xBF});
		}
		Bytes.Append(reinterpret_cast<const uint8*>(Utf8.Get()), Utf8.Length());
		return WriteFile(Root, Path, Bytes, Mode, OutError, TemporaryName);
	}
}
