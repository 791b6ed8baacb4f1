// The physical file system of the stand-in: POSIX calls behind IPlatformFile.
#include "GenericPlatform/GenericPlatformFile.h"
#include "HAL/PlatformFileManager.h"
#include "Misc/Paths.h"
#include "OsText.h"
#include "PathOps.h"
#include "VisitorCalls.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace StandIn::Os;

namespace
{
	constexpr int64 FileTimeUnixEpochTicks = 621355968000000000LL;
	constexpr int64 FileTimeTicksPerSecond = 10000000LL;

	FDateTime ToDateTime(const timespec& Time)
	{
		return FDateTime(FileTimeUnixEpochTicks + static_cast<int64>(Time.tv_sec) * FileTimeTicksPerSecond + Time.tv_nsec / 100);
	}

	timespec ToTimespec(const FDateTime& Time)
	{
		const int64 Ticks = Time.GetTicks() - FileTimeUnixEpochTicks;
		int64 Seconds = Ticks / FileTimeTicksPerSecond;
		int64 Remainder = Ticks % FileTimeTicksPerSecond;
		if (Remainder < 0)
		{
			Remainder += FileTimeTicksPerSecond;
			--Seconds;
		}
		timespec Result{};
		Result.tv_sec = static_cast<time_t>(Seconds);
		Result.tv_nsec = static_cast<long>(Remainder * 100);
		return Result;
	}

	bool StatPath(const TCHAR* Path, struct stat& Out)
	{
		return Path && stat(ToNative(Path).c_str(), &Out) == 0;
	}

	// Joins a directory and an entry name with exactly one '/'.
	std::u16string JoinEntry(std::u16string_view Directory, std::string_view Name)
	{
		std::u16string Result(Directory);
		PathOps::Append(Result, Utf8ToUtf16(Name));
		return Result;
	}

	struct FEntry
	{
		std::string Name;
		bool bIsDirectory = false;
		bool bIsSymlink = false;
	};

	// The entries of a directory, sorted by name so that listings do not depend on the file system's order.
	bool ListDirectory(const std::string& NativeDir, std::vector<FEntry>& Out)
	{
		DIR* Dir = opendir(NativeDir.empty() ? "." : NativeDir.c_str());
		if (!Dir)
		{
			return false;
		}
		while (dirent* Entry = readdir(Dir))
		{
			const std::string Name = Entry->d_name;
			if (Name == "." || Name == "..")
			{
				continue;
			}
			FEntry Item;
			Item.Name = Name;
			const std::string Full = NativeDir + (NativeDir.empty() || NativeDir.back() == '/' ? "" : "/") + Name;
			struct stat Lst{};
			if (lstat(Full.c_str(), &Lst) == 0 && S_ISLNK(Lst.st_mode))
			{
				Item.bIsSymlink = true;
				struct stat Target{};
				Item.bIsDirectory = stat(Full.c_str(), &Target) == 0 && S_ISDIR(Target.st_mode);
			}
			else
			{
				Item.bIsDirectory = S_ISDIR(Lst.st_mode);
			}
			Out.push_back(std::move(Item));
		}
		closedir(Dir);
		std::sort(Out.begin(), Out.end(), [](const FEntry& A, const FEntry& B) { return A.Name < B.Name; });
		return true;
	}

	FFileStatData ToStatData(const struct stat& St)
	{
		const bool bDirectory = S_ISDIR(St.st_mode);
		return FFileStatData(ToDateTime(St.st_ctim), ToDateTime(St.st_atim), ToDateTime(St.st_mtim),
			bDirectory ? -1 : static_cast<int64>(St.st_size), bDirectory, (St.st_mode & S_IWUSR) == 0);
	}

	class FPosixFileHandle final : public IFileHandle
	{
	public:
		explicit FPosixFileHandle(int InFd) : Fd(InFd) {}
		~FPosixFileHandle() override { close(Fd); }

		int64 Tell() override { return lseek(Fd, 0, SEEK_CUR); }
		bool Seek(int64 NewPosition) override { return NewPosition >= 0 && lseek(Fd, NewPosition, SEEK_SET) >= 0; }
		bool SeekFromEnd(int64 NewPositionRelativeToEnd) override { return NewPositionRelativeToEnd <= 0 && lseek(Fd, NewPositionRelativeToEnd, SEEK_END) >= 0; }

		bool Read(uint8* Destination, int64 BytesToRead) override
		{
			while (BytesToRead > 0)
			{
				const ssize_t Got = read(Fd, Destination, static_cast<size_t>(BytesToRead));
				if (Got < 0 && errno == EINTR)
				{
					continue;
				}
				if (Got <= 0)
				{
					return false;
				}
				Destination += Got;
				BytesToRead -= Got;
			}
			return true;
		}

		bool Write(const uint8* Source, int64 BytesToWrite) override
		{
			while (BytesToWrite > 0)
			{
				const ssize_t Put = write(Fd, Source, static_cast<size_t>(BytesToWrite));
				if (Put < 0 && errno == EINTR)
				{
					continue;
				}
				if (Put <= 0)
				{
					return false;
				}
				Source += Put;
				BytesToWrite -= Put;
			}
			return true;
		}

		bool Flush(const bool bFullFlush) override { return !bFullFlush || fsync(Fd) == 0; }
		bool Truncate(int64 NewSize) override { return ftruncate(Fd, NewSize) == 0; }

		int64 Size() override
		{
			struct stat St{};
			return fstat(Fd, &St) == 0 ? static_cast<int64>(St.st_size) : -1;
		}

	private:
		int Fd;
	};

	class FPhysicalPlatformFile final : public IPlatformFile
	{
	public:
		const TCHAR* GetName() const override { return TEXT("PhysicalFile"); }

		bool FileExists(const TCHAR* Filename) override
		{
			struct stat St{};
			return StatPath(Filename, St) && S_ISREG(St.st_mode);
		}

		int64 FileSize(const TCHAR* Filename) override
		{
			struct stat St{};
			if (!StatPath(Filename, St) || S_ISDIR(St.st_mode))
			{
				return -1;
			}
			return static_cast<int64>(St.st_size);
		}

		bool DeleteFile(const TCHAR* Filename) override
		{
			struct stat St{};
			const std::string Native = ToNative(Filename);
			if (lstat(Native.c_str(), &St) != 0 || S_ISDIR(St.st_mode))
			{
				return false;
			}
			return unlink(Native.c_str()) == 0;
		}

		bool IsReadOnly(const TCHAR* Filename) override
		{
			struct stat St{};
			return StatPath(Filename, St) && (St.st_mode & S_IWUSR) == 0;
		}

		ESymlinkResult IsSymlink(const TCHAR* Filename) override
		{
			struct stat Lst{};
			return Filename && lstat(ToNative(Filename).c_str(), &Lst) == 0 && S_ISLNK(Lst.st_mode) ? ESymlinkResult::Symlink : ESymlinkResult::NonSymlink;
		}

		bool MoveFile(const TCHAR* To, const TCHAR* From) override
		{
			return rename(ToNative(From).c_str(), ToNative(To).c_str()) == 0;
		}

		bool SetReadOnly(const TCHAR* Filename, bool bNewReadOnlyValue) override
		{
			struct stat St{};
			if (!StatPath(Filename, St))
			{
				return false;
			}
			mode_t Mode = St.st_mode & 07777;
			Mode = bNewReadOnlyValue ? (Mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (Mode | S_IWUSR);
			return chmod(ToNative(Filename).c_str(), Mode) == 0;
		}

		FDateTime GetTimeStamp(const TCHAR* Filename) override
		{
			struct stat St{};
			return StatPath(Filename, St) ? ToDateTime(St.st_mtim) : FDateTime::MinValue();
		}

		void SetTimeStamp(const TCHAR* Filename, FDateTime DateTime) override
		{
			timespec Times[2];
			Times[0].tv_sec = 0;
			Times[0].tv_nsec = UTIME_OMIT;
			Times[1] = ToTimespec(DateTime);
			utimensat(AT_FDCWD, ToNative(Filename).c_str(), Times, 0);
		}

		FDateTime GetAccessTimeStamp(const TCHAR* Filename) override
		{
			struct stat St{};
			return StatPath(Filename, St) ? ToDateTime(St.st_atim) : FDateTime::MinValue();
		}

		FString GetFilenameOnDisk(const TCHAR* Filename) override { return FString(Filename); }

		IFileHandle* OpenRead(const TCHAR* Filename, bool bAllowWrite) override
		{
			const int Fd = open(ToNative(Filename).c_str(), (bAllowWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
			if (Fd < 0)
			{
				return nullptr;
			}
			struct stat St{};
			if (fstat(Fd, &St) != 0 || S_ISDIR(St.st_mode))
			{
				close(Fd);
				return nullptr;
			}
			return new FPosixFileHandle(Fd);
		}

		IFileHandle* OpenWrite(const TCHAR* Filename, bool bAppend, bool bAllowRead) override
		{
			int Flags = (bAllowRead ? O_RDWR : O_WRONLY) | O_CREAT | O_CLOEXEC;
			Flags |= bAppend ? O_APPEND : O_TRUNC;
			const int Fd = open(ToNative(Filename).c_str(), Flags, 0666);
			return Fd < 0 ? nullptr : new FPosixFileHandle(Fd);
		}

		bool DirectoryExists(const TCHAR* Directory) override
		{
			struct stat St{};
			return StatPath(Directory, St) && S_ISDIR(St.st_mode);
		}

		bool CreateDirectory(const TCHAR* Directory) override
		{
			const std::string Native = ToNative(Directory);
			if (mkdir(Native.c_str(), 0777) == 0)
			{
				return true;
			}
			struct stat St{};
			return errno == EEXIST && stat(Native.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
		}

		bool DeleteDirectory(const TCHAR* Directory) override
		{
			return rmdir(ToNative(Directory).c_str()) == 0;
		}

		FFileStatData GetStatData(const TCHAR* FilenameOrDirectory) override
		{
			struct stat St{};
			return StatPath(FilenameOrDirectory, St) ? ToStatData(St) : FFileStatData();
		}

		bool IterateDirectory(const TCHAR* Directory, FDirectoryVisitor& Visitor) override
		{
			const std::u16string_view Dir = View(Directory);
			std::vector<FEntry> Entries;
			if (!ListDirectory(Utf16ToUtf8(Dir), Entries))
			{
				return false;
			}
			for (const FEntry& Entry : Entries)
			{
				const std::u16string Full = JoinEntry(Dir, Entry.Name);
				if (!Visitor.Visit(Full.c_str(), Entry.bIsDirectory))
				{
					return false;
				}
			}
			return true;
		}

		bool IterateDirectoryStat(const TCHAR* Directory, FDirectoryStatVisitor& Visitor) override
		{
			const std::u16string_view Dir = View(Directory);
			std::vector<FEntry> Entries;
			if (!ListDirectory(Utf16ToUtf8(Dir), Entries))
			{
				return false;
			}
			for (const FEntry& Entry : Entries)
			{
				const std::u16string Full = JoinEntry(Dir, Entry.Name);
				struct stat St{};
				if (stat(Utf16ToUtf8(Full).c_str(), &St) != 0)
				{
					continue;
				}
				if (!Visitor.Visit(Full.c_str(), ToStatData(St)))
				{
					return false;
				}
			}
			return true;
		}

		using IPlatformFile::IterateDirectory;
		using IPlatformFile::IterateDirectoryStat;

		// Depth first, not entering linked directories (a link back up would never end).
		bool IterateDirectoryRecursively(const TCHAR* Directory, FDirectoryVisitor& Visitor) override
		{
			const std::u16string_view Dir = View(Directory);
			std::vector<FEntry> Entries;
			if (!ListDirectory(Utf16ToUtf8(Dir), Entries))
			{
				return false;
			}
			for (const FEntry& Entry : Entries)
			{
				const std::u16string Full = JoinEntry(Dir, Entry.Name);
				if (!Visitor.Visit(Full.c_str(), Entry.bIsDirectory))
				{
					return false;
				}
				if (Entry.bIsDirectory && !Entry.bIsSymlink && !IterateRecursivelyWith(*this, Full.c_str(), Visitor))
				{
					return false;
				}
			}
			return true;
		}

		using IPlatformFile::IterateDirectoryRecursively;

		bool DeleteDirectoryRecursively(const TCHAR* Directory) override
		{
			const std::string Native = ToNative(Directory);
			struct stat St{};
			if (lstat(Native.c_str(), &St) != 0 || !S_ISDIR(St.st_mode))
			{
				return false;
			}
			return RemoveTree(Native);
		}

	private:
		// Removes links themselves, never what they point at.
		static bool RemoveTree(const std::string& Native)
		{
			std::vector<FEntry> Entries;
			if (!ListDirectory(Native, Entries))
			{
				return false;
			}
			bool bOk = true;
			for (const FEntry& Entry : Entries)
			{
				const std::string Full = Native + (Native.back() == '/' ? "" : "/") + Entry.Name;
				if (Entry.bIsDirectory && !Entry.bIsSymlink)
				{
					bOk = RemoveTree(Full) && bOk;
				}
				else
				{
					bOk = unlink(Full.c_str()) == 0 && bOk;
				}
			}
			return rmdir(Native.c_str()) == 0 && bOk;
		}
	};

	// Adapts a visitor function to the visitor interface.
	class FFuncVisitor final : public IPlatformFile::FDirectoryVisitor
	{
	public:
		explicit FFuncVisitor(IPlatformFile::FDirectoryVisitorFunc& InFunc) : Func(InFunc) {}
		bool Visit(const TCHAR* FilenameOrDirectory, bool bIsDirectory) override { return Func(FilenameOrDirectory, bIsDirectory); }

	private:
		IPlatformFile::FDirectoryVisitorFunc& Func;
	};

	class FFuncStatVisitor final : public IPlatformFile::FDirectoryStatVisitor
	{
	public:
		explicit FFuncStatVisitor(IPlatformFile::FDirectoryStatVisitorFunc& InFunc) : Func(InFunc) {}
		bool Visit(const TCHAR* FilenameOrDirectory, const FFileStatData& StatData) override { return Func(FilenameOrDirectory, StatData); }

	private:
		IPlatformFile::FDirectoryStatVisitorFunc& Func;
	};

	bool HasExtension(std::u16string_view Name, std::u16string_view Extension)
	{
		if (Extension.empty())
		{
			return true;
		}
		if (Extension.front() == u'*')
		{
			Extension.remove_prefix(1);
		}
		std::u16string WithDot;
		if (Extension.empty() || Extension.front() != u'.')
		{
			WithDot = u".";
		}
		WithDot.append(Extension);
		return Name.size() >= WithDot.size() && EqualsIgnoreCaseAscii(Name.substr(Name.size() - WithDot.size()), WithDot);
	}
}

IPlatformFile& IPlatformFile::GetPlatformPhysical()
{
	static FPhysicalPlatformFile* Physical = new FPhysicalPlatformFile();
	return *Physical;
}

bool IPlatformFile::IterateDirectory(const TCHAR* Directory, FDirectoryVisitorFunc Visitor)
{
	FFuncVisitor Adapter(Visitor);
	return IterateWith(*this, Directory, Adapter);
}

bool IPlatformFile::IterateDirectoryStat(const TCHAR* Directory, FDirectoryStatVisitorFunc Visitor)
{
	FFuncStatVisitor Adapter(Visitor);
	return IterateStatWith(*this, Directory, Adapter);
}

bool IPlatformFile::IterateDirectoryRecursively(const TCHAR* Directory, FDirectoryVisitor& Visitor)
{
	// Generic form for other implementations: walks with IterateDirectory.
	bool bContinue = true;
	IterateDirectory(Directory, [&](const TCHAR* Path, bool bIsDirectory) {
		bContinue = Visitor.Visit(Path, bIsDirectory) && (!bIsDirectory || IterateRecursivelyWith(*this, Path, Visitor));
		return bContinue;
	});
	return bContinue;
}

bool IPlatformFile::IterateDirectoryRecursively(const TCHAR* Directory, FDirectoryVisitorFunc Visitor)
{
	FFuncVisitor Adapter(Visitor);
	return IterateRecursivelyWith(*this, Directory, Adapter);
}

bool IPlatformFile::DeleteDirectoryRecursively(const TCHAR* Directory)
{
	TArray<FString> Files;
	TArray<FString> Directories;
	IterateDirectoryRecursively(Directory, [&](const TCHAR* Path, bool bIsDirectory) {
		(bIsDirectory ? Directories : Files).Add(FString(Path));
		return true;
	});
	for (const FString& File : Files)
	{
		DeleteFile(*File);
	}
	for (int32 Index = Directories.Num() - 1; Index >= 0; --Index)
	{
		DeleteDirectory(*Directories[Index]);
	}
	return DeleteDirectory(Directory);
}

bool IPlatformFile::CreateDirectoryTree(const TCHAR* Directory)
{
	std::u16string Path(View(Directory));
	PathOps::Normalize(Path);
	if (Path.empty())
	{
		return false;
	}
	std::u16string Prefix = Path[0] == u'/' ? u"/" : u"";
	for (std::u16string_view Part : PathOps::Components(Path))
	{
		Prefix.append(Part);
		if (!DirectoryExists(Prefix.c_str()) && !CreateDirectory(Prefix.c_str()))
		{
			return false;
		}
		Prefix.push_back(u'/');
	}
	return DirectoryExists(Path.c_str());
}

bool IPlatformFile::CopyFile(const TCHAR* To, const TCHAR* From, EPlatformFileRead ReadFlags, EPlatformFileWrite WriteFlags)
{
	// Opening the destination for writing would empty a source that is the same file.
	struct stat FromStat{};
	struct stat ToStat{};
	if (StatPath(From, FromStat) && StatPath(To, ToStat) && FromStat.st_dev == ToStat.st_dev && FromStat.st_ino == ToStat.st_ino)
	{
		return S_ISREG(FromStat.st_mode);
	}
	IFileHandle* Source = OpenRead(From);
	if (!Source)
	{
		return false;
	}
	IFileHandle* Dest = OpenWrite(To);
	if (!Dest)
	{
		delete Source;
		return false;
	}
	bool bOk = true;
	int64 Remaining = Source->Size();
	std::vector<uint8> Buffer(1 << 16);
	while (bOk && Remaining > 0)
	{
		const int64 Chunk = std::min<int64>(Remaining, static_cast<int64>(Buffer.size()));
		bOk = Source->Read(Buffer.data(), Chunk) && Dest->Write(Buffer.data(), Chunk);
		Remaining -= Chunk;
	}
	bOk = Dest->Flush() && bOk;
	delete Source;
	delete Dest;
	return bOk;
}

bool IPlatformFile::CopyDirectoryTree(const TCHAR* DestinationDirectory, const TCHAR* Source, bool bOverwriteAllExisting)
{
	if (!DirectoryExists(Source) || !CreateDirectoryTree(DestinationDirectory))
	{
		return false;
	}
	std::u16string SourceRoot(View(Source));
	PathOps::Normalize(SourceRoot);
	PathOps::Append(SourceRoot, u"");
	std::u16string DestRoot(View(DestinationDirectory));
	PathOps::Normalize(DestRoot);
	PathOps::Append(DestRoot, u"");
	bool bOk = true;
	IterateDirectoryRecursively(Source, [&](const TCHAR* Path, bool bIsDirectory) {
		std::u16string_view Relative = View(Path);
		if (Relative.size() >= SourceRoot.size())
		{
			Relative.remove_prefix(SourceRoot.size());
		}
		const std::u16string Target = DestRoot + std::u16string(Relative);
		if (bIsDirectory)
		{
			bOk = CreateDirectoryTree(Target.c_str()) && bOk;
		}
		else if (bOverwriteAllExisting || !FileExists(Target.c_str()))
		{
			bOk = CopyFile(Target.c_str(), Path) && bOk;
		}
		return true;
	});
	return bOk;
}

void IPlatformFile::FindFiles(TArray<FString>& FoundFiles, const TCHAR* Directory, const TCHAR* FileExtension)
{
	const std::u16string_view Extension = View(FileExtension);
	IterateDirectory(Directory, [&](const TCHAR* Path, bool bIsDirectory) {
		if (!bIsDirectory && HasExtension(View(Path), Extension))
		{
			FoundFiles.Add(FString(Path));
		}
		return true;
	});
}

void IPlatformFile::FindFilesRecursively(TArray<FString>& FoundFiles, const TCHAR* Directory, const TCHAR* FileExtension)
{
	const std::u16string_view Extension = View(FileExtension);
	IterateDirectoryRecursively(Directory, [&](const TCHAR* Path, bool bIsDirectory) {
		if (!bIsDirectory && HasExtension(View(Path), Extension))
		{
			FoundFiles.Add(FString(Path));
		}
		return true;
	});
}

FString IPlatformFile::ConvertToAbsolutePathForExternalAppForRead(const TCHAR* Filename)
{
	return FPaths::ConvertRelativePathToFull(FString(Filename));
}

FString IPlatformFile::ConvertToAbsolutePathForExternalAppForWrite(const TCHAR* Filename)
{
	return FPaths::ConvertRelativePathToFull(FString(Filename));
}

FPlatformFileManager& FPlatformFileManager::Get()
{
	static FPlatformFileManager* Instance = new FPlatformFileManager();
	return *Instance;
}

IPlatformFile& FPlatformFileManager::GetPlatformFile()
{
	IPlatformFile* Current = TopmostPlatformFile.load();
	return Current ? *Current : IPlatformFile::GetPlatformPhysical();
}

void FPlatformFileManager::SetPlatformFile(IPlatformFile& NewTopmostPlatformFile)
{
	TopmostPlatformFile.store(&NewTopmostPlatformFile);
}
