// IFileManager over the current platform file, with the engine's flags and wildcard rules.
#include "HAL/FileManager.h"

#include "HAL/PlatformFileManager.h"
#include "Misc/Paths.h"
#include "OsText.h"
#include "PathOps.h"
#include "StandIn/DiskSpace.h"
#include "StandIn/FileCopies.h"
#include "CoreGlobals.h"
#include "VisitorCalls.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace StandIn::Os;

namespace StandIn
{
	namespace FileManagerWriterFailure
	{
		std::mutex GMutex;
		FString GCloseFailsFor;

		bool CloseFails(const FString& Filename)
		{
			std::lock_guard<std::mutex> Guard(GMutex);
			return !GCloseFailsFor.IsEmpty() && FPaths::ConvertRelativePathToFull(Filename) == GCloseFailsFor;
		}
	}

	namespace FileManagerCopies
	{
		std::mutex GMutex;
		TArray<FRecordedFileCopy> GCopies;

		void Record(const TCHAR* Source, const TCHAR* Destination)
		{
			FRecordedFileCopy Copy{ FPaths::ConvertRelativePathToFull(Source), FPaths::ConvertRelativePathToFull(Destination), IsInGameThread() };
			std::lock_guard<std::mutex> Guard(GMutex);
			if (GCopies.Num() >= 4096)
			{
				GCopies.RemoveAt(0);
			}
			GCopies.Add(MoveTemp(Copy));
		}
	}

	TArray<FRecordedFileCopy> GetRecordedFileCopies()
	{
		std::lock_guard<std::mutex> Guard(FileManagerCopies::GMutex);
		return FileManagerCopies::GCopies;
	}

	void ResetRecordedFileCopies()
	{
		std::lock_guard<std::mutex> Guard(FileManagerCopies::GMutex);
		FileManagerCopies::GCopies.Reset();
	}

	void SetFileWriterCloseFails(const FString& Filename)
	{
		std::lock_guard<std::mutex> Guard(FileManagerWriterFailure::GMutex);
		FileManagerWriterFailure::GCloseFailsFor = Filename.IsEmpty() ? FString() : FPaths::ConvertRelativePathToFull(Filename);
	}
}

namespace
{
	bool MatchesAll(std::u16string_view Pattern)
	{
		return Pattern == u"*" || Pattern == u"*.*";
	}

	// FArchive over an open platform file handle: a reader or a writer.
	class FFileManagerArchive final : public FArchive
	{
	public:
		FFileManagerArchive(IFileHandle* InHandle, bool bInLoading, const FString& InFilename = FString())
			: Handle(InHandle)
			, Filename(InFilename)
		{
			ArIsLoading = bInLoading;
			ArIsSaving = !bInLoading;
		}
		~FFileManagerArchive() override { Close(); }

		void Serialize(void* V, int64 Length) override
		{
			if (!Handle || Length <= 0)
			{
				return;
			}
			const bool bOk = ArIsLoading ? Handle->Read(static_cast<uint8*>(V), Length) : Handle->Write(static_cast<const uint8*>(V), Length);
			if (!bOk)
			{
				ArIsError = true;
			}
		}
		int64 Tell() override { return Handle ? Handle->Tell() : -1; }
		int64 TotalSize() override { return Handle ? Handle->Size() : -1; }
		void Seek(int64 InPos) override
		{
			if (Handle && !Handle->Seek(InPos))
			{
				ArIsError = true;
			}
		}
		void Flush() override
		{
			if (Handle && !Handle->Flush())
			{
				ArIsError = true;
			}
		}
		bool Close() override
		{
			if (Handle)
			{
				if (ArIsSaving && (!Handle->Flush() || StandIn::FileManagerWriterFailure::CloseFails(Filename)))
				{
					ArIsError = true;
				}
				delete Handle;
				Handle = nullptr;
			}
			return !ArIsError;
		}

	private:
		IFileHandle* Handle = nullptr;
		FString Filename;
	};

	class FFileManagerGeneric final : public IFileManager
	{
	public:
		IPlatformFile& Platform() { return FPlatformFileManager::Get().GetPlatformFile(); }

		bool FileExists(const TCHAR* Filename) override { return Platform().FileExists(Filename); }
		bool DirectoryExists(const TCHAR* InDirectory) override { return Platform().DirectoryExists(InDirectory); }
		bool IsReadOnly(const TCHAR* Filename) override { return Platform().IsReadOnly(Filename); }
		bool IsSymlink(const TCHAR* Path) override { return Platform().IsSymlink(Path) == ESymlinkResult::Symlink; }

		bool MakeDirectory(const TCHAR* Path, bool Tree) override
		{
			std::u16string Dir(View(Path));
			PathOps::Normalize(Dir);
			while (Dir.size() > 1 && Dir.back() == u'/')
			{
				Dir.pop_back();
			}
			if (Dir.empty())
			{
				return false;
			}
			if (Platform().DirectoryExists(Dir.c_str()))
			{
				return true;
			}
			return Tree ? Platform().CreateDirectoryTree(Dir.c_str()) : Platform().CreateDirectory(Dir.c_str());
		}

		bool Delete(const TCHAR* Filename, bool RequireExists, bool EvenReadOnly, bool Quiet) override
		{
			IPlatformFile& File = Platform();
			if (!File.FileExists(Filename))
			{
				// A dangling link is still removable.
				struct stat Lst{};
				const bool bDanglingLink = lstat(ToNative(Filename).c_str(), &Lst) == 0 && S_ISLNK(Lst.st_mode);
				if (!bDanglingLink)
				{
					return !RequireExists && !File.DirectoryExists(Filename);
				}
			}
			if (File.IsReadOnly(Filename))
			{
				if (!EvenReadOnly)
				{
					return false;
				}
				File.SetReadOnly(Filename, false);
			}
			return File.DeleteFile(Filename);
		}

		bool DeleteDirectory(const TCHAR* Path, bool RequireExists, bool Tree) override
		{
			IPlatformFile& File = Platform();
			if (!File.DirectoryExists(Path))
			{
				return !RequireExists;
			}
			return Tree ? File.DeleteDirectoryRecursively(Path) : File.DeleteDirectory(Path);
		}

		// Whether Dest may be written over: it is absent, or Replace is set and it is writable (a read-only
		// one is made writable when EvenIfReadOnly is set).
		bool MayReplace(const TCHAR* Dest, bool Replace, bool EvenIfReadOnly)
		{
			IPlatformFile& File = Platform();
			if (!File.FileExists(Dest))
			{
				return true;
			}
			if (!File.IsReadOnly(Dest))
			{
				return Replace;
			}
			if (!Replace || !EvenIfReadOnly)
			{
				return false;
			}
			File.SetReadOnly(Dest, false);
			return true;
		}

		// As the engine's: with Replace the target is deleted first and the move that follows never
		// overwrites, so a reader can find no file for a moment and a move that then fails loses the target.
		bool Move(const TCHAR* Dest, const TCHAR* Src, bool Replace, bool EvenIfReadOnly, bool Attributes, bool bDoNotRetryOrError) override
		{
			IPlatformFile& File = Platform();
			if (!MayReplace(Dest, Replace, EvenIfReadOnly) || (File.FileExists(Dest) && !File.DeleteFile(Dest)))
			{
				return false;
			}
			MakeDirectory(*FPaths::GetPath(FString(Dest)), true);

			const std::string NativeSrc = ToNative(Src);
			const std::string NativeDest = ToNative(Dest);
			struct stat SrcStat{};
			if (lstat(NativeSrc.c_str(), &SrcStat) != 0)
			{
				return false;
			}
			int Result = renameat2(AT_FDCWD, NativeSrc.c_str(), AT_FDCWD, NativeDest.c_str(), RENAME_NOREPLACE);
			if (Result != 0 && (errno == EINVAL || errno == ENOSYS))
			{
				// A file system without RENAME_NOREPLACE: link + unlink keeps "never overwrite".
				Result = S_ISREG(SrcStat.st_mode) ? link(NativeSrc.c_str(), NativeDest.c_str()) : -1;
				if (Result == 0)
				{
					unlink(NativeSrc.c_str());
				}
			}
			if (Result == 0)
			{
				return true;
			}
			if (errno != EXDEV || !S_ISREG(SrcStat.st_mode))
			{
				return false;
			}
			// Another file system: copy beside the destination, move into place, then drop the source.
			const std::u16string Temp = std::u16string(View(Dest)) + u".moving." + Utf8ToUtf16(std::to_string(getpid()));
			if (!File.CopyFile(Temp.c_str(), Src))
			{
				File.DeleteFile(Temp.c_str());
				return false;
			}
			chmod(Utf16ToUtf8(Temp).c_str(), SrcStat.st_mode & 07777);
			if (renameat2(AT_FDCWD, Utf16ToUtf8(Temp).c_str(), AT_FDCWD, NativeDest.c_str(), RENAME_NOREPLACE) != 0)
			{
				File.DeleteFile(Temp.c_str());
				return false;
			}
			unlink(NativeSrc.c_str());
			return true;
		}

		uint32 Copy(const TCHAR* Dest, const TCHAR* Src, bool Replace, bool EvenIfReadOnly, bool Attributes,
			FCopyProgress* Progress, EFileRead ReadFlags, EFileWrite WriteFlags) override
		{
			StandIn::FileManagerCopies::Record(Src, Dest);
			IPlatformFile& File = Platform();
			if (!File.FileExists(Src))
			{
				return COPY_Fail;
			}
			if (!MayReplace(Dest, Replace, EvenIfReadOnly))
			{
				return COPY_Fail;
			}
			MakeDirectory(*FPaths::GetPath(FString(Dest)), true);
			if (Progress && !Progress->Poll(0.0f))
			{
				return COPY_Canceled;
			}
			if (!File.CopyFile(Dest, Src))
			{
				return COPY_Fail;
			}
			if (Attributes)
			{
				struct stat St{};
				if (stat(ToNative(Src).c_str(), &St) == 0)
				{
					chmod(ToNative(Dest).c_str(), St.st_mode & 07777);
					File.SetTimeStamp(Dest, File.GetTimeStamp(Src));
				}
			}
			if (Progress)
			{
				Progress->Poll(1.0f);
			}
			return COPY_OK;
		}

		int64 FileSize(const TCHAR* Filename) override { return Platform().FileSize(Filename); }
		FDateTime GetTimeStamp(const TCHAR* Path) override { return Platform().GetTimeStamp(Path); }

		bool SetTimeStamp(const TCHAR* Path, FDateTime TimeStamp) override
		{
			IPlatformFile& File = Platform();
			if (!File.FileExists(Path) && !File.DirectoryExists(Path))
			{
				return false;
			}
			File.SetTimeStamp(Path, TimeStamp);
			return File.GetTimeStamp(Path) == TimeStamp;
		}

		FDateTime GetAccessTimeStamp(const TCHAR* Filename) override { return Platform().GetAccessTimeStamp(Filename); }
		FFileStatData GetStatData(const TCHAR* FilenameOrDirectory) override { return Platform().GetStatData(FilenameOrDirectory); }

		double GetFileAgeSeconds(const TCHAR* Filename) override
		{
			const FDateTime Stamp = GetTimeStamp(Filename);
			if (Stamp == FDateTime::MinValue())
			{
				return -1.0;
			}
			return (FDateTime::UtcNow() - Stamp).GetTotalSeconds();
		}

		void FindFiles(TArray<FString>& FileNames, const TCHAR* Filename, bool Files, bool Directories) override
		{
			std::u16string Wildcard(View(Filename));
			PathOps::Normalize(Wildcard);
			const size_t Slash = Wildcard.find_last_of(u'/');
			const std::u16string Directory = Slash == std::u16string::npos ? std::u16string(u".") : Wildcard.substr(0, Slash + 1);
			std::u16string Pattern = Slash == std::u16string::npos ? Wildcard : Wildcard.substr(Slash + 1);
			if (Pattern.empty())
			{
				Pattern = u"*";
			}
			const bool bAll = MatchesAll(Pattern);
			Platform().IterateDirectory(Directory.c_str(), [&](const TCHAR* Path, bool bIsDirectory) {
				const std::u16string_view Full = View(Path);
				const size_t NameStart = Full.find_last_of(u'/');
				const std::u16string_view Name = NameStart == std::u16string_view::npos ? Full : Full.substr(NameStart + 1);
				if ((bIsDirectory ? Directories : Files) && (bAll || MatchesWildcard(Name, Pattern)))
				{
					FileNames.Add(ToFString(Name));
				}
				return true;
			});
		}

		void FindFiles(TArray<FString>& FoundFiles, const TCHAR* Directory, const TCHAR* FileExtension) override
		{
			std::u16string Wildcard(View(Directory));
			PathOps::Append(Wildcard, u"");
			std::u16string_view Extension = View(FileExtension);
			if (!Extension.empty() && Extension.front() == u'*')
			{
				Extension.remove_prefix(1);
			}
			if (!Extension.empty() && Extension.front() == u'.')
			{
				Extension.remove_prefix(1);
			}
			Wildcard += Extension.empty() ? std::u16string(u"*") : u"*." + std::u16string(Extension);
			FindFiles(FoundFiles, Wildcard.c_str(), true, false);
		}

		void FindFilesRecursive(TArray<FString>& FileNames, const TCHAR* StartDirectory, const TCHAR* Filename,
			bool Files, bool Directories, bool bClearFileNames) override
		{
			if (bClearFileNames)
			{
				FileNames.Empty();
			}
			FindFilesRecursiveInternal(FileNames, View(StartDirectory), View(Filename), Files, Directories);
		}

		bool IterateDirectory(const TCHAR* Directory, IPlatformFile::FDirectoryVisitor& Visitor) override { return IterateWith(Platform(), Directory, Visitor); }
		bool IterateDirectory(const TCHAR* Directory, IPlatformFile::FDirectoryVisitorFunc Visitor) override { return Platform().IterateDirectory(Directory, Visitor); }
		bool IterateDirectoryRecursively(const TCHAR* Directory, IPlatformFile::FDirectoryVisitor& Visitor) override { return IterateRecursivelyWith(Platform(), Directory, Visitor); }
		bool IterateDirectoryRecursively(const TCHAR* Directory, IPlatformFile::FDirectoryVisitorFunc Visitor) override { return Platform().IterateDirectoryRecursively(Directory, Visitor); }
		bool IterateDirectoryStat(const TCHAR* Directory, IPlatformFile::FDirectoryStatVisitor& Visitor) override { return IterateStatWith(Platform(), Directory, Visitor); }
		bool IterateDirectoryStat(const TCHAR* Directory, IPlatformFile::FDirectoryStatVisitorFunc Visitor) override { return Platform().IterateDirectoryStat(Directory, Visitor); }

		FString GetFilenameOnDisk(const TCHAR* Filename) override { return Platform().GetFilenameOnDisk(Filename); }
		FString ConvertToAbsolutePathForExternalAppForRead(const TCHAR* Filename) override { return Platform().ConvertToAbsolutePathForExternalAppForRead(Filename); }
		FString ConvertToAbsolutePathForExternalAppForWrite(const TCHAR* Filename) override { return Platform().ConvertToAbsolutePathForExternalAppForWrite(Filename); }

		FArchive* CreateFileReader(const TCHAR* Filename, uint32 ReadFlags) override
		{
			IFileHandle* Handle = Platform().OpenRead(Filename, (ReadFlags & FILEREAD_AllowWrite) != 0);
			return Handle ? new FFileManagerArchive(Handle, true) : nullptr;
		}

		FArchive* CreateFileWriter(const TCHAR* Filename, uint32 WriteFlags) override
		{
			IPlatformFile& File = Platform();
			if (File.FileExists(Filename) && File.IsReadOnly(Filename))
			{
				if (!(WriteFlags & FILEWRITE_EvenIfReadOnly))
				{
					return nullptr;
				}
				File.SetReadOnly(Filename, false);
			}
			if ((WriteFlags & FILEWRITE_NoReplaceExisting) && File.FileExists(Filename))
			{
				return nullptr;
			}
			MakeDirectory(*FPaths::GetPath(FString(Filename)), true);
			IFileHandle* Handle = File.OpenWrite(Filename, (WriteFlags & FILEWRITE_Append) != 0, (WriteFlags & FILEWRITE_AllowRead) != 0);
			return Handle ? new FFileManagerArchive(Handle, false, FString(Filename)) : nullptr;
		}

		FString ConvertToRelativePath(const TCHAR* Filename) override
		{
			FString Result(Filename);
			FPaths::MakePathRelativeTo(Result, *FPaths::RootDir());
			return Result;
		}

	private:
		void FindFilesRecursiveInternal(TArray<FString>& FileNames, std::u16string_view StartDirectory, std::u16string_view Pattern,
			bool Files, bool Directories)
		{
			std::u16string Wildcard(StartDirectory);
			PathOps::Append(Wildcard, Pattern);
			TArray<FString> Found;
			FindFiles(Found, Wildcard.c_str(), Files, Directories);
			for (const FString& Name : Found)
			{
				std::u16string Full(StartDirectory);
				PathOps::Append(Full, View(Name));
				FileNames.Add(ToFString(Full));
			}

			TArray<FString> SubDirectories;
			std::u16string AllDirs(StartDirectory);
			PathOps::Append(AllDirs, u"*");
			FindFiles(SubDirectories, AllDirs.c_str(), false, true);
			for (const FString& Sub : SubDirectories)
			{
				std::u16string Next(StartDirectory);
				PathOps::Append(Next, View(Sub));
				struct stat Lst{};
				if (lstat(Utf16ToUtf8(Next).c_str(), &Lst) == 0 && S_ISLNK(Lst.st_mode))
				{
					continue; // a linked directory could lead back up the tree
				}
				FindFilesRecursiveInternal(FileNames, Next, Pattern, Files, Directories);
			}
		}
	};
}

IFileManager& IFileManager::Get()
{
	static FFileManagerGeneric* Instance = new FFileManagerGeneric();
	return *Instance;
}
