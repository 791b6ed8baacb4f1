#include "TessaronZipArchive.h"

#include "HAL/PlatformFileManager.h"
#include "GenericPlatform/GenericPlatformFile.h"

namespace TessaronZipDirectory
{
	namespace ZipDirectoryLocal
	{
		constexpr uint32 EndSignature = 0x06054b50;
		constexpr uint32 Zip64LocatorSignature = 0x07064b50;
		constexpr uint32 Zip64EndSignature = 0x06064b50;
		constexpr uint32 CentralHeaderSignature = 0x02014b50;
		constexpr int64 EndRecordSize = 22;
		constexpr int64 Zip64LocatorSize = 20;
		constexpr int64 Zip64EndRecordSize = 56;
		constexpr int64 CentralHeaderSize = 46;
		constexpr int64 MaxCommentSize = 0xFFFF;
		// A directory larger than this cannot describe MaxEntries entries of sensible names.
		constexpr int64 MaxDirectoryBytes = 256ll * 1024 * 1024;
		constexpr uint16 UnixHost = 3;
		constexpr uint32 UnixTypeMask = 0170000;
		constexpr uint32 UnixLinkType = 0120000;

		uint16 U16(const uint8* P) { return static_cast<uint16>(P[0] | (P[1] << 8)); }
		uint32 U32(const uint8* P) { return static_cast<uint32>(U16(P)) | (static_cast<uint32>(U16(P + 2)) << 16); }
		uint64 U64(const uint8* P) { return static_cast<uint64>(U32(P)) | (static_cast<uint64>(U32(P + 4)) << 32); }

		struct FDirectoryPlace
		{
			uint64 Entries = 0;
			uint64 Size = 0;
			uint64 Offset = 0;
			// Where the end record (or the ZIP64 end record) starts: the directory lies just before it.
			int64 EndRecordOffset = 0;
		};

		bool ReadZip64End(int64 ArchiveSize, FReadRange ReadRange, int64 LocatorOffset, FDirectoryPlace& Place, FString& OutError)
		{
			TArray<uint8> Locator;
			if (LocatorOffset < 0 || !ReadRange(LocatorOffset, Zip64LocatorSize, Locator) || U32(Locator.GetData()) != Zip64LocatorSignature)
			{
				OutError = TEXT("the ZIP64 end record locator is missing");
				return false;
			}
			const uint64 RecordOffset = U64(Locator.GetData() + 8);
			TArray<uint8> Record;
			if (RecordOffset > static_cast<uint64>(ArchiveSize) - Zip64EndRecordSize
				|| !ReadRange(static_cast<int64>(RecordOffset), Zip64EndRecordSize, Record) || U32(Record.GetData()) != Zip64EndSignature)
			{
				OutError = TEXT("the ZIP64 end record is missing");
				return false;
			}
			Place.Entries = U64(Record.GetData() + 32);
			Place.Size = U64(Record.GetData() + 40);
			Place.Offset = U64(Record.GetData() + 48);
			Place.EndRecordOffset = static_cast<int64>(RecordOffset);
			return true;
		}

		bool FindDirectory(int64 ArchiveSize, FReadRange ReadRange, FDirectoryPlace& Place, FString& OutError)
		{
			if (ArchiveSize < EndRecordSize)
			{
				OutError = TEXT("not a zip archive (too short for an end record)");
				return false;
			}
			const int64 TailSize = FMath::Min<int64>(ArchiveSize, EndRecordSize + MaxCommentSize);
			const int64 TailOffset = ArchiveSize - TailSize;
			TArray<uint8> Tail;
			if (!ReadRange(TailOffset, TailSize, Tail))
			{
				OutError = TEXT("the archive could not be read");
				return false;
			}
			for (int64 At = TailSize - EndRecordSize; At >= 0; --At)
			{
				const uint8* Record = Tail.GetData() + At;
				if (U32(Record) != EndSignature || At + EndRecordSize + U16(Record + 20) != TailSize)
				{
					continue;
				}
				Place.Entries = U16(Record + 10);
				Place.Size = U32(Record + 12);
				Place.Offset = U32(Record + 16);
				Place.EndRecordOffset = TailOffset + At;
				if (Place.Entries == 0xFFFF || Place.Size == 0xFFFFFFFFu || Place.Offset == 0xFFFFFFFFu)
				{
					return ReadZip64End(ArchiveSize, ReadRange, Place.EndRecordOffset - Zip64LocatorSize, Place, OutError);
				}
				return true;
			}
			OutError = TEXT("not a zip archive (no end record)");
			return false;
		}

		// The sizes a ZIP64 extra field carries for the fields whose 32-bit value is all ones.
		void ApplyZip64Extra(const uint8* Extra, int64 ExtraLength, uint64& UnpackedSize, uint64& PackedSize)
		{
			for (int64 At = 0; At + 4 <= ExtraLength;)
			{
				const uint16 Id = U16(Extra + At);
				const int64 Length = U16(Extra + At + 2);
				const uint8* Data = Extra + At + 4;
				if (At + 4 + Length > ExtraLength)
				{
					return;
				}
				if (Id == 0x0001)
				{
					int64 Used = 0;
					if (UnpackedSize == 0xFFFFFFFFu && Used + 8 <= Length)
					{
						UnpackedSize = U64(Data + Used);
						Used += 8;
					}
					if (PackedSize == 0xFFFFFFFFu && Used + 8 <= Length)
					{
						PackedSize = U64(Data + Used);
					}
					return;
				}
				At += 4 + Length;
			}
		}

		FString NameText(const uint8* Name, int32 Length)
		{
			const FUTF8ToTCHAR Converted(reinterpret_cast<const ANSICHAR*>(Name), Length);
			return FString(Converted.Length(), Converted.Get());
		}

		bool IsSeparator(TCHAR C) { return C == TEXT('/') || C == TEXT('\\'); }
	}

	bool ReadEntries(int64 ArchiveSize, FReadRange ReadRange, TArray<FEntry>& OutEntries, FString& OutError)
	{
		using namespace ZipDirectoryLocal;
		OutEntries.Reset();
		FDirectoryPlace Place;
		if (!FindDirectory(ArchiveSize, ReadRange, Place, OutError))
		{
			return false;
		}
		if (Place.Entries > static_cast<uint64>(MaxEntries))
		{
			OutError = FString::Printf(TEXT("the archive holds %llu entries, more than the %d allowed"),
				static_cast<unsigned long long>(Place.Entries), MaxEntries);
			return false;
		}
		if (Place.Size > static_cast<uint64>(MaxDirectoryBytes) || Place.Size > static_cast<uint64>(Place.EndRecordOffset))
		{
			OutError = TEXT("the central directory is larger than the archive allows");
			return false;
		}
		// Data prepended to the archive (a self-extractor) shifts every offset; the directory then still
		// ends where the end record begins.
		int64 DirectoryOffset = static_cast<int64>(Place.Offset);
		if (Place.Offset + Place.Size != static_cast<uint64>(Place.EndRecordOffset))
		{
			DirectoryOffset = Place.EndRecordOffset - static_cast<int64>(Place.Size);
		}
		TArray<uint8> Directory;
		if (!ReadRange(DirectoryOffset, static_cast<int64>(Place.Size), Directory))
		{
			OutError = TEXT("the central directory could not be read");
			return false;
		}
		const uint8* Data = Directory.GetData();
		const int64 Size = Directory.Num();
		int64 At = 0;
		for (uint64 Index = 0; Index < Place.Entries; ++Index)
		{
			if (At + CentralHeaderSize > Size || U32(Data + At) != CentralHeaderSignature)
			{
				OutError = FString::Printf(TEXT("the central directory is damaged at entry %llu"), static_cast<unsigned long long>(Index + 1));
				return false;
			}
			const uint8* Header = Data + At;
			const int64 NameLength = U16(Header + 28);
			const int64 ExtraLength = U16(Header + 30);
			const int64 CommentLength = U16(Header + 32);
			if (At + CentralHeaderSize + NameLength + ExtraLength + CommentLength > Size)
			{
				OutError = FString::Printf(TEXT("the central directory is damaged at entry %llu"), static_cast<unsigned long long>(Index + 1));
				return false;
			}
			const uint8* Name = Header + CentralHeaderSize;
			FEntry Entry;
			Entry.Name = NameText(Name, static_cast<int32>(NameLength));
			for (int64 I = 0; I < NameLength; ++I)
			{
				Entry.bNameHasNul |= Name[I] == 0;
			}
			uint64 PackedSize = U32(Header + 20);
			Entry.UnpackedSize = U32(Header + 24);
			ApplyZip64Extra(Name + NameLength, ExtraLength, Entry.UnpackedSize, PackedSize);
			Entry.bIsDirectory = NameLength > 0 && (Name[NameLength - 1] == '/' || Name[NameLength - 1] == '\\');
			const uint16 Host = static_cast<uint16>(U16(Header + 4) >> 8);
			const uint32 External = U32(Header + 38);
			Entry.bIsLink = Host == UnixHost && ((External >> 16) & UnixTypeMask) == UnixLinkType;
			OutEntries.Add(MoveTemp(Entry));
			At += CentralHeaderSize + NameLength + ExtraLength + CommentLength;
		}
		return true;
	}

	FString CheckEntry(const FEntry& Entry)
	{
		using namespace ZipDirectoryLocal;
		const FString& Name = Entry.Name;
		if (Name.IsEmpty())
		{
			return TEXT("it has no name");
		}
		if (Entry.bIsLink)
		{
			return TEXT("it is a symbolic link");
		}
		if (Entry.bNameHasNul)
		{
			return TEXT("its name holds a NUL character");
		}
		if (Name.Contains(TEXT("\""), ESearchCase::CaseSensitive))
		{
			return TEXT("its name holds a double quote");
		}
		if (IsSeparator(Name[0]))
		{
			return TEXT("it has an absolute name");
		}
		if (Name.Len() >= 2 && Name[1] == TEXT(':') && FChar::IsAlpha(Name[0]))
		{
			return TEXT("its name starts with a drive letter");
		}
		int32 Start = 0;
		for (int32 I = 0; I <= Name.Len(); ++I)
		{
			if (I == Name.Len() || IsSeparator(Name[I]))
			{
				if (I - Start == 2 && Name[Start] == TEXT('.') && Name[Start + 1] == TEXT('.'))
				{
					return TEXT("its name climbs out of the destination folder with '..'");
				}
				Start = I + 1;
			}
		}
		return FString();
	}

	bool CheckArchive(int64 ArchiveSize, FReadRange ReadRange, FString& OutError)
	{
		TArray<FEntry> Entries;
		if (!ReadEntries(ArchiveSize, ReadRange, Entries, OutError))
		{
			return false;
		}
		uint64 Total = 0;
		for (const FEntry& Entry : Entries)
		{
			const FString Reason = CheckEntry(Entry);
			if (!Reason.IsEmpty())
			{
				OutError = FString::Printf(TEXT("zip entry '%s' refused: %s"), *Entry.Name, *Reason);
				return false;
			}
			Total += Entry.UnpackedSize;
			if (Entry.UnpackedSize > MaxUnpackedBytes || Total > MaxUnpackedBytes)
			{
				OutError = FString::Printf(TEXT("the archive unpacks to more than the %llu bytes allowed"), static_cast<unsigned long long>(MaxUnpackedBytes));
				return false;
			}
		}
		return true;
	}

	bool CheckArchiveFile(const FString& ZipPath, FString& OutError)
	{
		TUniquePtr<IFileHandle> Handle(FPlatformFileManager::Get().GetPlatformFile().OpenRead(*ZipPath));
		if (!Handle)
		{
			OutError = FString::Printf(TEXT("cannot open '%s'"), *ZipPath);
			return false;
		}
		const int64 Size = Handle->Size();
		auto Read = [&Handle, Size](int64 Offset, int64 Length, TArray<uint8>& Out)
		{
			if (Offset < 0 || Length < 0 || Offset > Size || Length > Size - Offset)
			{
				return false;
			}
			Out.SetNumUninitialized(static_cast<int32>(Length));
			return Handle->Seek(Offset) && Handle->Read(Out.GetData(), Length);
		};
		return CheckArchive(Size, Read, OutError);
	}

	bool CheckArchiveBytes(TConstArrayView<uint8> Bytes, FString& OutError)
	{
		const int64 Size = Bytes.Num();
		auto Read = [&Bytes, Size](int64 Offset, int64 Length, TArray<uint8>& Out)
		{
			if (Offset < 0 || Length < 0 || Offset > Size || Length > Size - Offset)
			{
				return false;
			}
			Out.Reset();
			Out.Append(Bytes.GetData() + Offset, static_cast<int32>(Length));
			return true;
		};
		return CheckArchive(Size, Read, OutError);
	}
}
