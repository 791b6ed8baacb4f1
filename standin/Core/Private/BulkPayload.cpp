// Bulk payloads: bytes in memory or in a file held open (a copy the stand-in made, or a package file's stretch),
// and the text-then-payloads files of packages.
#include "StandIn/BulkPayload.h"

#include "CoreMinimal.h"
#include "HAL/PlatformProcess.h"
#include "OsText.h"
#include "StandIn/FileReads.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace StandIn::Os;

namespace BulkPayloadLocal
{
	constexpr int64 CopyChunkBytes = int64(1) << 20;
	// Payloads up to this size are simply kept in memory: a file held open for each small asset would only
	// use up descriptors.
	constexpr int64 InMemoryBytes = int64(64) << 10;

	bool ReadAt(int Fd, int64 Offset, int64 Count, uint8* Out)
	{
		while (Count > 0)
		{
			const ssize_t Got = pread(Fd, Out, size_t(Count), off_t(Offset));
			if (Got < 0 && errno == EINTR)
			{
				continue;
			}
			if (Got <= 0)
			{
				return false;
			}
			Out += Got;
			Offset += Got;
			Count -= Got;
		}
		return true;
	}

	bool WriteAll(int Fd, const uint8* Data, int64 Count)
	{
		while (Count > 0)
		{
			const ssize_t Put = write(Fd, Data, size_t(Count));
			if (Put < 0 && errno == EINTR)
			{
				continue;
			}
			if (Put <= 0)
			{
				return false;
			}
			Data += Put;
			Count -= Put;
		}
		return true;
	}

	// Count bytes from InFd at InOffset to the end of OutFd, copied by the kernel where it can (no buffer in
	// this process, and far quicker for a large file), else through a buffer.
	bool CopyBetweenFiles(int InFd, int64 InOffset, int OutFd, int64 Count)
	{
		loff_t In = loff_t(InOffset);
		while (Count > 0)
		{
			const ssize_t Copied = copy_file_range(InFd, &In, OutFd, nullptr, size_t(FMath::Min<int64>(Count, CopyChunkBytes)), 0);
			if (Copied < 0 && errno == EINTR)
			{
				continue;
			}
			if (Copied <= 0)
			{
				break;
			}
			Count -= Copied;
		}
		TArray<uint8> Buffer;
		Buffer.SetNumUninitialized(int32(FMath::Min(Count, CopyChunkBytes)));
		while (Count > 0)
		{
			const int64 Piece = FMath::Min<int64>(Count, Buffer.Num());
			if (!ReadAt(InFd, int64(In), Piece, Buffer.GetData()) || !WriteAll(OutFd, Buffer.GetData(), Piece))
			{
				return false;
			}
			In += Piece;
			Count -= Piece;
		}
		return true;
	}

	// A new file of the stand-in's own that nothing else can reach: its name is gone as soon as it is open.
	int OpenAnonymousFile()
	{
		std::string Template = ToNative(FString(FPlatformProcess::UserTempDir())) + "/dravik-standin-payload-XXXXXX";
		const int Fd = mkstemp(Template.data());
		if (Fd >= 0)
		{
			unlink(Template.c_str());
			fcntl(Fd, F_SETFD, FD_CLOEXEC);
		}
		return Fd;
	}
}

namespace StandIn
{
	struct FBulkPayload::FStorage
	{
		TArray<uint8> Bytes;
		TSharedPtr<FPayloadFile, ESPMode::ThreadSafe> File;
		int64 Offset = 0;
		int64 Size = 0;
	};

	TSharedPtr<FPayloadFile, ESPMode::ThreadSafe> FPayloadFile::Open(const FString& Filename)
	{
		const int Fd = open(ToNative(Filename).c_str(), O_RDONLY | O_CLOEXEC);
		if (Fd < 0)
		{
			return nullptr;
		}
		struct stat St{};
		if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode))
		{
			close(Fd);
			return nullptr;
		}
		return TSharedPtr<FPayloadFile, ESPMode::ThreadSafe>(new FPayloadFile(Fd, int64(St.st_size)));
	}

	FPayloadFile::~FPayloadFile()
	{
		if (Fd >= 0)
		{
			close(Fd);
		}
	}

	bool FPayloadFile::Read(int64 Offset, int64 Count, uint8* Out) const
	{
		if (Offset < 0 || Count < 0 || Offset > FileSize || Count > FileSize - Offset)
		{
			return false;
		}
		return BulkPayloadLocal::ReadAt(Fd, Offset, Count, Out);
	}

	FBulkPayload FBulkPayload::FromBytes(TArray<uint8> Bytes)
	{
		TSharedPtr<FStorage, ESPMode::ThreadSafe> Storage = MakeShared<FStorage, ESPMode::ThreadSafe>();
		Storage->Size = Bytes.Num();
		Storage->Bytes = MoveTemp(Bytes);
		FBulkPayload Payload;
		Payload.Storage = Storage;
		return Payload;
	}

	bool FBulkPayload::CopyFromFile(const FString& Filename, FBulkPayload& Out, FString& OutError)
	{
		return CopyFromFileRegion(Filename, 0, -1, Out, OutError);
	}

	bool FBulkPayload::CopyFromFileRegion(const FString& Filename, int64 Offset, int64 Size, FBulkPayload& Out, FString& OutError)
	{
		using namespace BulkPayloadLocal;
		const TSharedPtr<FPayloadFile, ESPMode::ThreadSafe> Source = FPayloadFile::Open(Filename);
		if (!Source)
		{
			OutError = FString::Printf(TEXT("cannot read %s"), *Filename);
			return false;
		}
		// A negative size: the whole file.
		const int64 Count = Size < 0 ? Source->Size() : Size;
		if (Offset < 0 || Offset > Source->Size() || Count > Source->Size() - Offset)
		{
			OutError = FString::Printf(TEXT("%s holds no %lld bytes at %lld"), *Filename, static_cast<long long>(Count), static_cast<long long>(Offset));
			return false;
		}
		if (Count <= InMemoryBytes)
		{
			FBulkPayload Whole;
			if (!FromFileRegion(Source, Offset, Count, Whole))
			{
				OutError = FString::Printf(TEXT("cannot read %s"), *Filename);
				return false;
			}
			Out = Whole;
			return true;
		}
		const int Fd = OpenAnonymousFile();
		if (Fd < 0)
		{
			OutError = FString::Printf(TEXT("cannot make a copy of %s in %s"), *Filename, FPlatformProcess::UserTempDir());
			return false;
		}
		const TSharedPtr<FPayloadFile, ESPMode::ThreadSafe> Copy(new FPayloadFile(Fd, 0));
		if (!CopyBetweenFiles(Source->Fd, Offset, Fd, Count))
		{
			OutError = FString::Printf(TEXT("cannot copy %s"), *Filename);
			return false;
		}
		Copy->FileSize = Count;
		TSharedPtr<FStorage, ESPMode::ThreadSafe> Storage = MakeShared<FStorage, ESPMode::ThreadSafe>();
		Storage->File = Copy;
		Storage->Size = Count;
		Out.Storage = Storage;
		return true;
	}

	bool FBulkPayload::FromFileRegion(const TSharedPtr<FPayloadFile, ESPMode::ThreadSafe>& File, int64 Offset, int64 Size, FBulkPayload& Out)
	{
		if (!File || Offset < 0 || Size < 0 || Offset > File->Size() || Size > File->Size() - Offset)
		{
			return false;
		}
		if (Size <= BulkPayloadLocal::InMemoryBytes)
		{
			TArray<uint8> Bytes;
			Bytes.SetNumUninitialized(int32(Size));
			if (!File->Read(Offset, Size, Bytes.GetData()))
			{
				return false;
			}
			NoteWholeFileRead(Size);
			Out = FromBytes(MoveTemp(Bytes));
			return true;
		}
		TSharedPtr<FStorage, ESPMode::ThreadSafe> Storage = MakeShared<FStorage, ESPMode::ThreadSafe>();
		Storage->File = File;
		Storage->Offset = Offset;
		Storage->Size = Size;
		Out.Storage = Storage;
		return true;
	}

	int64 FBulkPayload::Num() const
	{
		return Storage ? Storage->Size : 0;
	}

	bool FBulkPayload::IsInMemory() const
	{
		return !Storage || !Storage->File;
	}

	bool FBulkPayload::Read(int64 Offset, int64 Count, uint8* Out) const
	{
		if (Offset < 0 || Count < 0 || Offset > Num() || Count > Num() - Offset)
		{
			return false;
		}
		if (Count == 0)
		{
			return true;
		}
		if (!Storage->File)
		{
			FMemory::Memcpy(Out, Storage->Bytes.GetData() + Offset, Count);
			return true;
		}
		return Storage->File->Read(Storage->Offset + Offset, Count, Out);
	}

	TArray<uint8> FBulkPayload::Load() const
	{
		if (!Storage)
		{
			return {};
		}
		if (!Storage->File)
		{
			return Storage->Bytes;
		}
		TArray<uint8> Bytes;
		if (Storage->Size > MAX_int32)
		{
			return Bytes;
		}
		Bytes.SetNumUninitialized(int32(Storage->Size));
		if (!Read(0, Storage->Size, Bytes.GetData()))
		{
			Bytes.Empty();
			return Bytes;
		}
		NoteWholeFileRead(Storage->Size);
		return Bytes;
	}

	bool FBulkPayload::ForEachChunk(int64 ChunkBytes, const TFunctionRef<bool(const uint8* Data, int64 Count)>& Sink) const
	{
		if (!Storage || Storage->Size == 0)
		{
			return true;
		}
		if (!Storage->File)
		{
			for (int64 Offset = 0; Offset < Storage->Size; Offset += ChunkBytes)
			{
				if (!Sink(Storage->Bytes.GetData() + Offset, FMath::Min(ChunkBytes, Storage->Size - Offset)))
				{
					return false;
				}
			}
			return true;
		}
		TArray<uint8> Buffer;
		Buffer.SetNumUninitialized(int32(FMath::Min(ChunkBytes, Storage->Size)));
		for (int64 Offset = 0; Offset < Storage->Size; Offset += Buffer.Num())
		{
			const int64 Count = FMath::Min<int64>(Buffer.Num(), Storage->Size - Offset);
			if (!Read(Offset, Count, Buffer.GetData()) || !Sink(Buffer.GetData(), Count))
			{
				return false;
			}
		}
		return true;
	}

	bool WriteTextAndPayloads(const FString& Filename, const FString& Text, const TArray<FBulkPayload>& Payloads)
	{
		using namespace BulkPayloadLocal;
		const int Fd = open(ToNative(Filename).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
		if (Fd < 0)
		{
			return false;
		}
		const std::string Utf8 = Utf16ToUtf8(View(Text));
		bool bWritten = WriteAll(Fd, reinterpret_cast<const uint8*>(Utf8.data()), int64(Utf8.size()));
		if (bWritten && Payloads.Num() > 0)
		{
			const uint8 Separator = 0;
			bWritten = WriteAll(Fd, &Separator, 1);
			for (const FBulkPayload& Payload : Payloads)
			{
				if (Payload.Storage && Payload.Storage->File)
				{
					bWritten = bWritten && CopyBetweenFiles(Payload.Storage->File->Fd, Payload.Storage->Offset, Fd, Payload.Storage->Size);
					continue;
				}
				bWritten = bWritten && Payload.ForEachChunk(CopyChunkBytes, [Fd](const uint8* Data, int64 Count) { return WriteAll(Fd, Data, Count); });
			}
		}
		return close(Fd) == 0 && bWritten;
	}

	bool ReadTextBeforePayloads(const FString& Filename, FString& OutText, int64& OutPayloadStart, TSharedPtr<FPayloadFile, ESPMode::ThreadSafe>& OutFile)
	{
		OutFile = FPayloadFile::Open(Filename);
		if (!OutFile)
		{
			return false;
		}
		std::string Utf8;
		OutPayloadStart = -1;
		uint8 Buffer[65536];
		for (int64 Offset = 0; Offset < OutFile->Size() && OutPayloadStart < 0;)
		{
			const int64 Count = FMath::Min<int64>(sizeof(Buffer), OutFile->Size() - Offset);
			if (!OutFile->Read(Offset, Count, Buffer))
			{
				return false;
			}
			const void* Nul = memchr(Buffer, 0, size_t(Count));
			const int64 Taken = Nul ? int64(static_cast<const uint8*>(Nul) - Buffer) : Count;
			Utf8.append(reinterpret_cast<const char*>(Buffer), size_t(Taken));
			if (Nul)
			{
				OutPayloadStart = Offset + Taken + 1;
			}
			Offset += Count;
		}
		// A byte-order mark, as the file reader of text files skips it.
		if (Utf8.rfind("\xEF\xBB\xBF", 0) == 0)
		{
			Utf8.erase(0, 3);
		}
		OutText = FromNative(Utf8);
		return true;
	}
}
