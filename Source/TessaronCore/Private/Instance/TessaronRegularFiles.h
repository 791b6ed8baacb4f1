#pragma once

#include "CoreMinimal.h"

// Reading a file this editor did not write itself (another process's instance file, a file a project
// carries, a tree staged for an update). Such a name may hold a FIFO, a device or a link to one: the
// engine's readers open those and wait for ever, or read without end. Every such read goes through here.
namespace TessaronRegularFiles
{
	enum class EOpen : uint8
	{
		Opened,
		// Nothing at the name (or a folder on the way is missing).
		Missing,
		// A folder, FIFO, socket or device: never read.
		NotRegular,
		// Larger than the reader's bound.
		TooLarge,
		// There, but it could not be opened or read (rights, a lock held by a writer on Windows).
		Failed,
	};

	// Bound of LoadFile for the small JSON files processes share (instance, lock, state and account files).
	constexpr int64 SmallFileBytes = 4 * 1024 * 1024;

	// One open file: opened without waiting for a writer, its type checked on the opened handle (so a name
	// swapped between a look and the open cannot pass) and read in chunks.
	class FReader
	{
	public:
		FReader() = default;
		~FReader();
		FReader(const FReader&) = delete;
		FReader& operator=(const FReader&) = delete;

		// Links are followed: where they lead is what gets checked.
		EOpen Open(const FString& Path);
		// Takes over a handle opened elsewhere (a file descriptor, or a HANDLE on Windows) and checks it the same
		// way; the handle is closed when it is no regular file.
		EOpen Adopt(intptr_t OpenedHandle);
		// The size when opened.
		int64 Size() const { return FileSize; }
		// Up to Count bytes into Buffer; the number read, 0 at the end, -1 on a read error.
		int64 Read(void* Buffer, int64 Count);
		void Close();

	private:
		intptr_t Handle = -1;
		int64 FileSize = 0;
	};

	// The whole file into OutBytes when it is a regular file of at most MaxBytes bytes. OutBytes is
	// emptied on any other outcome.
	EOpen LoadFile(const FString& Path, int64 MaxBytes, TArray<uint8>& OutBytes);

	// The same for a file already opened.
	EOpen LoadOpened(FReader& Reader, int64 MaxBytes, TArray<uint8>& OutBytes);

	// The same as text (UTF-8, or UTF-16 with a byte-order mark, as the engine's loader reads it).
	EOpen LoadFileToString(const FString& Path, int64 MaxBytes, FString& OutText);
}
