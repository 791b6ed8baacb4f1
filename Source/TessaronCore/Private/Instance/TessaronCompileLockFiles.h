#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"

namespace TessaronCompileLock
{
	// 16 lower-case hex digits: 64-bit FNV-1a of the UTF-8 absolute project file path with '/' separators.
	FString MakeProjectKey();
	// The path the key is hashed from.
	FString GetNormalizedProjectPath();
	// FNV-1a 64 of the UTF-8 bytes of Text.
	uint64 HashFnv1a64(const FString& Text);

	// "compile-lock-<key>.lock" and "compile-lock-<key>.json" in the instance folder.
	FString GetLockFilePath();
	FString GetHolderFilePath();

	// The holder record, or null when the file is missing, not a JSON object or has no non-empty "holder".
	TSharedPtr<FJsonObject> ReadHolder();
	// Writes a record through a temporary file; false when the holder file was not replaced.
	bool WriteHolderAtomic(const TSharedRef<FJsonObject>& Record);

	// An exclusive lock on byte 0 of the lock file, polled every 20 ms up to TimeoutSeconds. Each guard
	// opens its own handle, so two guards exclude each other in one process as well as across processes.
	class FScopedLockFile
	{
	public:
		FScopedLockFile(const FString& Path, double TimeoutSeconds);
		~FScopedLockFile();

		FScopedLockFile(const FScopedLockFile&) = delete;
		FScopedLockFile& operator=(const FScopedLockFile&) = delete;

		bool IsLocked() const { return bLocked; }
		bool HasFile() const;

	private:
		bool bLocked = false;
		// A native handle (HANDLE on Windows, file descriptor elsewhere); invalid when opening failed.
		intptr_t FileHandle = -1;
	};
}
