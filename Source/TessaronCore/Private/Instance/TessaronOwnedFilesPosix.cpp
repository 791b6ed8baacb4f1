// The POSIX half of TessaronOwnedFiles: every folder is reached from an open descriptor of the one above it, so
// what a name is when it is looked at is what the operation then acts on.
#include "TessaronOwnedFiles.h"

#if !PLATFORM_WINDOWS
#include "Containers/StringConv.h"
#include "HAL/FileManager.h"
#include "Instance/TessaronOwnedFilesShared.h"
#include "Misc/Paths.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

	ECommonReason CommonReasonOf(int32 Code)
	{
		switch (Code)
		{
		case ENOSPC:
			return ECommonReason::NoSpace;
		case EDQUOT:
			return ECommonReason::Quota;
		case EROFS:
			return ECommonReason::ReadOnly;
		case EACCES:
		case EPERM:
			return ECommonReason::Denied;
		default:
			return ECommonReason::None;
		}
	}

	// Whether a test made Step fail; errno then holds its error, and the call is not made.
	bool Injected(TessaronOwnedFiles::EWriteStep Step)
	{
		const int32 Code = InjectedFailure(Step);
		if (Code != 0)
		{
			errno = Code;
		}
		return Code != 0;
	}

	// The calls of a write that change the disk, each as the system makes it (-1 and errno on failure).
	int MakeFolderAt(int Dir, const std::string& Name)
	{
		return Injected(TessaronOwnedFiles::EWriteStep::MakeFolder) ? -1 : ::mkdirat(Dir, Name.c_str(), 0777);
	}

	int CreateFileAt(int Dir, const std::string& Name, mode_t Mode)
	{
		return Injected(TessaronOwnedFiles::EWriteStep::CreateTemporary) ? -1
																	: ::openat(Dir, Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
	}

	int RenameAt(int Dir, const std::string& From, const std::string& To)
	{
		return Injected(TessaronOwnedFiles::EWriteStep::PlaceFile) ? -1 : ::renameat(Dir, From.c_str(), Dir, To.c_str());
	}

	int LinkAt(int Dir, const std::string& From, const std::string& To)
	{
		return Injected(TessaronOwnedFiles::EWriteStep::PlaceFile) ? -1 : ::linkat(Dir, From.c_str(), Dir, To.c_str(), 0);
	}

	FDateTime FromTimespec(const struct timespec& Time)
	{
		return FDateTime::FromUnixTimestamp(int64(Time.tv_sec)) + FTimespan(int64(Time.tv_nsec) / 100);
	}

	// Opens Root, then each of the first Count parts below it as a folder, a link among them followed as the system
	// follows it (the project's folders are laid out by the user: Saved/ may live on another disk); with bCreate a
	// missing one is made first. The descriptor of the last folder opened, or -1 with OutError set (and bOutMissing
	// when a folder is simply not there). A folder that could not be made names the system's reason: on a full or
	// read-only disk it is not missing by choice.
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
			const int Failure = errno;
			bOutMissing = Failure == ENOENT;
			OutError = BecauseOf(FString::Printf(TEXT("could not open the folder '%s'"), *Root), Failure);
			return -1;
		}
		for (int32 Index = 0; Index < Count; ++Index)
		{
			const std::string Name = Native(Parts[Index]);
			int Next = ::openat(Current.Get(), Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
			int Failure = Next < 0 ? errno : 0;
			int MakeFailure = 0;
			if (Next < 0 && Failure == ENOENT && bCreate)
			{
				if (MakeFolderAt(Current.Get(), Name) == 0 || errno == EEXIST)
				{
					Next = ::openat(Current.Get(), Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
					Failure = Next < 0 ? errno : 0;
				}
				else
				{
					MakeFailure = errno;
				}
			}
			if (Next < 0)
			{
				const FString Path = Join(Root, Parts, Index + 1);
				if (MakeFailure != 0 && MakeFailure != ENOENT)
				{
					OutError = BecauseOf(FString::Printf(TEXT("could not make the folder '%s'"), *Path), MakeFailure);
					return -1;
				}
				EKind Kind = EKind::Missing;
				KindAt(Current.Get(), Name, Kind);
				bOutMissing = Kind == EKind::Missing;
				OutError = Kind == EKind::Link ? FolderLinkRefusal(Path)
					: Kind == EKind::Missing   ? FString::Printf(TEXT("'%s' does not exist"), *Path)
					: Kind == EKind::Folder    ? BecauseOf(FString::Printf(TEXT("could not open the folder '%s'"), *Path), Failure)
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

	// 0 once every byte is written, else the system's error.
	int WriteAll(int Fd, const uint8* Data, int64 Size)
	{
		while (Size > 0)
		{
			if (Injected(TessaronOwnedFiles::EWriteStep::WriteBytes))
			{
				return errno;
			}
			const ssize_t Put = ::write(Fd, Data, size_t(FMath::Min<int64>(Size, 1 << 30)));
			if (Put < 0 && errno == EINTR)
			{
				continue;
			}
			if (Put < 0)
			{
				return errno;
			}
			if (Put == 0)
			{
				return EIO;
			}
			Data += Put;
			Size -= Put;
		}
		return 0;
	}

	bool RemoveAt(int Dir, const std::string& Name, const FString& Path, int32 Depth, FString& OutError)
	{
		EKind Kind = EKind::Missing;
		if (!KindAt(Dir, Name, Kind))
		{
			const int Failure = errno;
			OutError = BecauseOf(FString::Printf(TEXT("could not look at '%s'"), *Path), Failure);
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
				const int Failure = errno;
				OutError = BecauseOf(FString::Printf(TEXT("could not delete '%s'"), *Path), Failure);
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
			const int Failure = errno;
			OutError = BecauseOf(FString::Printf(TEXT("could not open the folder '%s'"), *Path), Failure);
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
			const int Failure = errno;
			OutError = BecauseOf(FString::Printf(TEXT("could not delete '%s'"), *Path), Failure);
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
			const int Failure = errno;
			OutError = BecauseOf(FString::Printf(TEXT("could not look at '%s'"), *Parent.Path), Failure);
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
		FDescriptor File(CreateFileAt(Dir, Temporary, Existing == EKind::File ? 0600 : 0666));
		if (!File.IsValid())
		{
			const int Failure = errno;
			OutError = BecauseOf(FString::Printf(TEXT("could not write %s"), *TemporaryPath), Failure);
			return false;
		}
		int WriteFailure = WriteAll(File.Get(), Bytes.GetData(), Bytes.Num());
		if (WriteFailure == 0 && Existing == EKind::File && ::fchmod(File.Get(), ExistingStat.st_mode & 07777) != 0)
		{
			WriteFailure = errno;
		}
		// A full disk may refuse the bytes only when the file is closed (a network share, say).
		if (::close(File.Release()) != 0 && WriteFailure == 0)
		{
			WriteFailure = errno;
		}
		if (WriteFailure != 0)
		{
			::unlinkat(Dir, Temporary.c_str(), 0);
			OutError = BecauseOf(FString::Printf(TEXT("could not write %s"), *TemporaryPath), WriteFailure);
			return false;
		}
		int PlaceFailure = 0;
		if (Mode != EWrite::CreateNew)
		{
			// rename replaces the entry at the name; a link planted there since the look is replaced, not followed.
			PlaceFailure = RenameAt(Dir, Temporary, Parent.Name) == 0 ? 0 : errno;
		}
		else if (LinkAt(Dir, Temporary, Parent.Name) == 0)
		{
			// A second name fails when anything, a dangling link included, took the name meanwhile.
			::unlinkat(Dir, Temporary.c_str(), 0);
		}
		else if (errno == EEXIST)
		{
			PlaceFailure = EEXIST;
		}
		else
		{
			// A file system without hard links: the look above is all there is.
			EKind Now = EKind::Missing;
			PlaceFailure = !KindAt(Dir, Parent.Name, Now) ? errno
				: Now != EKind::Missing                  ? EEXIST
				: RenameAt(Dir, Temporary, Parent.Name) != 0 ? errno
															 : 0;
		}
		if (PlaceFailure != 0)
		{
			::unlinkat(Dir, Temporary.c_str(), 0);
			OutError = Mode != EWrite::CreateNew ? BecauseOf(FString::Printf(TEXT("could not replace %s"), *Parent.Path), PlaceFailure)
				: PlaceFailure == EEXIST          ? FString::Printf(TEXT("'%s' already exists"), *Parent.Path)
												  : BecauseOf(FString::Printf(TEXT("could not write %s"), *Parent.Path), PlaceFailure);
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
			const int Failure = errno;
			OutError = BecauseOf(FString::Printf(TEXT("could not look at '%s'"), *Parent.Path), Failure);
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
			const int Failure = errno;
			OutError = BecauseOf(FString::Printf(TEXT("could not delete '%s'"), *Parent.Path), Failure);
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
			const int Failure = errno;
			OutError = BecauseOf(FString::Printf(TEXT("could not move %s"), *Source.Path), Failure);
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
			const int Failure = errno;
			OutError = BecauseOf(FString::Printf(TEXT("could not set the time of '%s'"), *Parent.Path), Failure);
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
