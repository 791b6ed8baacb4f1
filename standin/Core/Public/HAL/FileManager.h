// Stand-in for the engine's HAL/FileManager.h: IFileManager, the engine's file manager over the platform file.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "GenericPlatform/GenericPlatformFile.h"
#include "Misc/DateTime.h"
#include "Serialization/Archive.h"

enum EFileWrite
{
	FILEWRITE_None = 0x00,
	FILEWRITE_NoFail = 0x01,
	FILEWRITE_NoReplaceExisting = 0x02,
	FILEWRITE_EvenIfReadOnly = 0x04,
	FILEWRITE_Append = 0x08,
	FILEWRITE_AllowRead = 0x10,
	FILEWRITE_Silent = 0x20,
};

enum EFileRead
{
	FILEREAD_None = 0x00,
	FILEREAD_NoFail = 0x01,
	FILEREAD_Silent = 0x02,
	FILEREAD_AllowWrite = 0x04,
};

enum ECopyResult
{
	COPY_OK = 0x00,
	COPY_Fail = 0x01,
	COPY_Canceled = 0x02,
};

struct FCopyProgress
{
	virtual ~FCopyProgress() = default;
	// Return false to cancel the copy.
	virtual bool Poll(float Fraction) = 0;
};

class IFileManager
{
public:
	static IFileManager& Get();

	virtual ~IFileManager() = default;

	// True for an existing regular file (not a directory).
	virtual bool FileExists(const TCHAR* Filename) = 0;
	virtual bool DirectoryExists(const TCHAR* InDirectory) = 0;
	virtual bool IsReadOnly(const TCHAR* Filename) = 0;
	// True for a symbolic link (the link itself, whatever it points at); false when it is not one or the
	// platform cannot tell.
	virtual bool IsSymlink(const TCHAR* Path) = 0;

	// Creates the directory; with Tree, every missing parent too. True when it exists afterwards.
	virtual bool MakeDirectory(const TCHAR* Path, bool Tree = false) = 0;
	// Deletes a file. A missing file is success unless RequireExists; a read-only one fails unless EvenReadOnly.
	virtual bool Delete(const TCHAR* Filename, bool RequireExists = false, bool EvenReadOnly = false, bool Quiet = false) = 0;
	// Deletes a directory (with Tree, everything in it; links inside are removed, not followed).
	virtual bool DeleteDirectory(const TCHAR* Path, bool RequireExists = false, bool Tree = false) = 0;
	// Renames Src to Dest, creating Dest's folder; without Replace an existing Dest makes the move fail.
	// With Replace an existing Dest is deleted first and then Src moved in, as the engine does: not atomic,
	// and a move that fails after the delete leaves no Dest.
	virtual bool Move(const TCHAR* Dest, const TCHAR* Src, bool Replace = true, bool EvenIfReadOnly = false,
		bool Attributes = false, bool bDoNotRetryOrError = false) = 0;
	virtual uint32 Copy(const TCHAR* Dest, const TCHAR* Src, bool Replace = true, bool EvenIfReadOnly = false,
		bool Attributes = false, FCopyProgress* Progress = nullptr, EFileRead ReadFlags = FILEREAD_None,
		EFileWrite WriteFlags = FILEWRITE_None) = 0;

	// Size in bytes; -1 when missing or a directory.
	virtual int64 FileSize(const TCHAR* Filename) = 0;
	// UTC modification time; FDateTime::MinValue() when missing.
	virtual FDateTime GetTimeStamp(const TCHAR* Path) = 0;
	virtual bool SetTimeStamp(const TCHAR* Path, FDateTime TimeStamp) = 0;
	virtual FDateTime GetAccessTimeStamp(const TCHAR* Filename) = 0;
	virtual FFileStatData GetStatData(const TCHAR* FilenameOrDirectory) = 0;
	// Seconds since the last modification, or -1 when the file is missing.
	virtual double GetFileAgeSeconds(const TCHAR* Filename) = 0;

	// Adds the bare names (no path) of the entries matching a wildcard path such as "/dir/*.json".
	virtual void FindFiles(TArray<FString>& FileNames, const TCHAR* Filename, bool Files, bool Directories) = 0;
	// Adds the bare names of the files in Directory, optionally only those with the extension ("json" or ".json").
	virtual void FindFiles(TArray<FString>& FoundFiles, const TCHAR* Directory, const TCHAR* FileExtension = nullptr) = 0;
	// Adds full paths (StartDirectory joined with the relative path) of the matching entries at any depth.
	virtual void FindFilesRecursive(TArray<FString>& FileNames, const TCHAR* StartDirectory, const TCHAR* Filename,
		bool Files, bool Directories, bool bClearFileNames = true) = 0;

	virtual bool IterateDirectory(const TCHAR* Directory, IPlatformFile::FDirectoryVisitor& Visitor) = 0;
	virtual bool IterateDirectory(const TCHAR* Directory, IPlatformFile::FDirectoryVisitorFunc Visitor) = 0;
	virtual bool IterateDirectoryRecursively(const TCHAR* Directory, IPlatformFile::FDirectoryVisitor& Visitor) = 0;
	virtual bool IterateDirectoryRecursively(const TCHAR* Directory, IPlatformFile::FDirectoryVisitorFunc Visitor) = 0;
	virtual bool IterateDirectoryStat(const TCHAR* Directory, IPlatformFile::FDirectoryStatVisitor& Visitor) = 0;
	virtual bool IterateDirectoryStat(const TCHAR* Directory, IPlatformFile::FDirectoryStatVisitorFunc Visitor) = 0;

	virtual FString GetFilenameOnDisk(const TCHAR* Filename) = 0;
	virtual FString ConvertToAbsolutePathForExternalAppForRead(const TCHAR* Filename) = 0;
	virtual FString ConvertToAbsolutePathForExternalAppForWrite(const TCHAR* Filename) = 0;
	virtual FString ConvertToRelativePath(const TCHAR* Filename) = 0;

	// A reader (EFileRead flags) or writer (EFileWrite flags) the caller deletes; null when the file cannot be
	// opened. A writer truncates unless FILEWRITE_Append, and refuses a read-only file unless
	// FILEWRITE_EvenIfReadOnly; write errors set the archive's error flag.
	virtual FArchive* CreateFileReader(const TCHAR* Filename, uint32 ReadFlags = 0) = 0;
	virtual FArchive* CreateFileWriter(const TCHAR* Filename, uint32 WriteFlags = 0) = 0;
};
