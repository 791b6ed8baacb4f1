// Stand-in only: the bytes an asset keeps of the file it was imported from, as the engine keeps them in its
// editor bulk data: out of the editor's memory, read when asked for. A payload is immutable and cheap to copy
// (copies share the bytes). It lives in memory (bytes handed over, such as a generated image), in a copy of
// an imported file that the stand-in made in chunks, or in the stretch of a package file it was loaded from.
// File-backed payloads hold their file open: a package file replaced by a later save, or a deleted
// import file, leaves them whole.
#pragma once

#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "CoreTypes.h"
#include "Templates/Function.h"
#include "Templates/SharedPointer.h"

#ifndef CORE_API
#define CORE_API
#endif

namespace StandIn
{
	class FBulkPayload;

	// A file held open for the payloads read from it.
	class CORE_API FPayloadFile
	{
	public:
		// Null when the file cannot be opened for reading.
		static TSharedPtr<FPayloadFile, ESPMode::ThreadSafe> Open(const FString& Filename);
		~FPayloadFile();
		FPayloadFile(const FPayloadFile&) = delete;
		FPayloadFile& operator=(const FPayloadFile&) = delete;

		int64 Size() const { return FileSize; }
		// Count bytes at Offset; false past the end or on a read error.
		bool Read(int64 Offset, int64 Count, uint8* Out) const;

	private:
		friend class FBulkPayload;
		friend CORE_API bool WriteTextAndPayloads(const FString& Filename, const FString& Text, const TArray<FBulkPayload>& Payloads);
		FPayloadFile(int InFd, int64 InSize) : Fd(InFd), FileSize(InSize) {}
		int Fd = -1;
		int64 FileSize = 0;
	};

	class CORE_API FBulkPayload
	{
	public:
		FBulkPayload() = default;

		static FBulkPayload FromBytes(TArray<uint8> Bytes);
		// A copy of Filename, taken in chunks into a file of the stand-in's own (never held whole); false
		// with a reason when the file cannot be read or the copy written.
		static bool CopyFromFile(const FString& Filename, FBulkPayload& Out, FString& OutError);
		// As CopyFromFile, for Size bytes at Offset of Filename (an image inside a model file).
		static bool CopyFromFileRegion(const FString& Filename, int64 Offset, int64 Size, FBulkPayload& Out, FString& OutError);
		// Size bytes at Offset of an open file (a package file's payload); false when they are not all there.
		static bool FromFileRegion(const TSharedPtr<FPayloadFile, ESPMode::ThreadSafe>& File, int64 Offset, int64 Size, FBulkPayload& Out);

		int64 Num() const;
		bool IsEmpty() const { return Num() == 0; }
		// True when the bytes are in memory rather than in a file.
		bool IsInMemory() const;
		// Count bytes at Offset; false past the end or on a read error.
		bool Read(int64 Offset, int64 Count, uint8* Out) const;
		// Every byte in memory: a whole read of its file, which StandIn::LargestWholeFileRead counts.
		TArray<uint8> Load() const;
		// Hands the bytes over in pieces of at most ChunkBytes, in order; false when a read fails or Sink
		// answers false.
		bool ForEachChunk(int64 ChunkBytes, const TFunctionRef<bool(const uint8* Data, int64 Count)>& Sink) const;

	private:
		friend CORE_API bool WriteTextAndPayloads(const FString& Filename, const FString& Text, const TArray<FBulkPayload>& Payloads);
		struct FStorage;
		TSharedPtr<const FStorage, ESPMode::ThreadSafe> Storage;
	};

	// Files of text, then one NUL byte, then binary payloads (the stand-in's package files; a file without
	// payloads is text only). Writes Text as UTF-8, then, when there are payloads, the NUL and each payload in
	// order; false when the file cannot be written whole.
	CORE_API bool WriteTextAndPayloads(const FString& Filename, const FString& Text, const TArray<FBulkPayload>& Payloads);
	// Reads the text part (UTF-8, up to the NUL or the end) without the payloads. OutPayloadStart is the offset
	// of the first payload byte (-1 when the file has no NUL), OutFile the file held open for reading them.
	CORE_API bool ReadTextBeforePayloads(const FString& Filename, FString& OutText, int64& OutPayloadStart,
		TSharedPtr<FPayloadFile, ESPMode::ThreadSafe>& OutFile);
}
