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
		constexpr uint32 LocalHeaderSignature = 0x04034b50;
		constexpr uint32 DataDescriptorSignature = 0x08074b50;
		constexpr int64 LocalHeaderSize = 30;
		// Bit 3 of the flags: crc and sizes follow the data in a descriptor (the local header holds zeros).
		constexpr uint16 DataDescriptorFlag = 0x0008;
		// How much of a self-extractor's stub is read at a time while looking for hidden local headers.
		constexpr int64 PrefixChunk = 64 * 1024;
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
				// A writer that did not know the sizes in advance (Info-ZIP reading a pipe) adds ZIP64 end records
				// although every value fits: the directory then ends where they begin.
				FDirectoryPlace Zip64Place;
				FString Ignored;
				if (ReadZip64End(ArchiveSize, ReadRange, Place.EndRecordOffset - Zip64LocatorSize, Zip64Place, Ignored))
				{
					Place = Zip64Place;
				}
				return true;
			}
			OutError = TEXT("not a zip archive (no end record)");
			return false;
		}

		// The sizes (and the local header's offset) a ZIP64 extra field carries for the fields whose 32-bit
		// value is all ones, in the order the format gives them.
		void ApplyZip64Extra(const uint8* Extra, int64 ExtraLength, uint64& UnpackedSize, uint64& PackedSize, uint64* LocalOffset = nullptr)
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
						Used += 8;
					}
					if (LocalOffset && *LocalOffset == 0xFFFFFFFFu && Used + 8 <= Length)
					{
						*LocalOffset = U64(Data + Used);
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

		// Extra fields the extracting tools obey over the header's own name and the directory's attributes:
		// a Unicode path renames the entry; libarchive's 'xl' field and the ASi and PKWARE Unix fields carry a
		// file mode or a link target. What the field carries, or null for any other field.
		const TCHAR* NameOrTypeFieldMeaning(uint16 Id)
		{
			switch (Id)
			{
			case 0x7075: return TEXT("a Unicode path");
			case 0x6c78: return TEXT("file attributes");
			case 0x756e: return TEXT("a Unix mode and link");
			case 0x000d: return TEXT("a Unix link");
			default: return nullptr;
			}
		}

		// The id of the first such field among an entry's extra fields, 0 when there is none.
		uint16 FindNameOrTypeField(const uint8* Extra, int64 ExtraLength)
		{
			for (int64 At = 0; At + 4 <= ExtraLength; At += 4 + static_cast<int64>(U16(Extra + At + 2)))
			{
				if (NameOrTypeFieldMeaning(U16(Extra + At)))
				{
					return U16(Extra + At);
				}
			}
			return 0;
		}

		FString NameOrTypeFieldReason(const TCHAR* Where, uint16 Id)
		{
			return FString::Printf(TEXT("%s carries extra field 0x%04x (%s), which would give it another name or type than the one checked"),
				Where, static_cast<uint32>(Id), NameOrTypeFieldMeaning(Id));
		}
	}

	namespace ZipDirectoryLocal
	{
		// Where the listed entries lie: the directory's start in the archive and how far every recorded
		// offset is shifted by data prepended to the archive.
		struct FEntriesPlace
		{
			int64 DirectoryOffset = 0;
			int64 Shift = 0;
		};

		bool ReadEntriesAt(int64 ArchiveSize, FReadRange ReadRange, TArray<FEntry>& OutEntries, FEntriesPlace& OutPlace, FString& OutError);
	}

	bool ReadEntries(int64 ArchiveSize, FReadRange ReadRange, TArray<FEntry>& OutEntries, FString& OutError)
	{
		ZipDirectoryLocal::FEntriesPlace Place;
		return ZipDirectoryLocal::ReadEntriesAt(ArchiveSize, ReadRange, OutEntries, Place, OutError);
	}

	bool ZipDirectoryLocal::ReadEntriesAt(int64 ArchiveSize, FReadRange ReadRange, TArray<FEntry>& OutEntries, FEntriesPlace& OutPlace, FString& OutError)
	{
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
		OutPlace.DirectoryOffset = DirectoryOffset;
		OutPlace.Shift = DirectoryOffset - static_cast<int64>(FMath::Min<uint64>(Place.Offset, static_cast<uint64>(ArchiveSize)));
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
			Entry.RawName.Append(Name, static_cast<int32>(NameLength));
			Entry.Flags = U16(Header + 8);
			Entry.Method = U16(Header + 10);
			Entry.Crc32 = U32(Header + 16);
			Entry.PackedSize = U32(Header + 20);
			Entry.UnpackedSize = U32(Header + 24);
			Entry.LocalHeaderOffset = U32(Header + 42);
			ApplyZip64Extra(Name + NameLength, ExtraLength, Entry.UnpackedSize, Entry.PackedSize, &Entry.LocalHeaderOffset);
			Entry.bIsDirectory = NameLength > 0 && (Name[NameLength - 1] == '/' || Name[NameLength - 1] == '\\');
			const uint16 Host = static_cast<uint16>(U16(Header + 4) >> 8);
			const uint32 External = U32(Header + 38);
			Entry.bIsLink = Host == UnixHost && ((External >> 16) & UnixTypeMask) == UnixLinkType;
			Entry.NameOrTypeField = FindNameOrTypeField(Name + NameLength, ExtraLength);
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
		if (NameOrTypeFieldMeaning(Entry.NameOrTypeField))
		{
			return NameOrTypeFieldReason(TEXT("it"), Entry.NameOrTypeField);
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

	namespace ZipDirectoryLocal
	{
		FString Refused(const FEntry& Entry, const TCHAR* Reason)
		{
			return FString::Printf(TEXT("zip entry '%s' refused: %s"), *Entry.Name, Reason);
		}

		// A self-extractor's stub may hold anything but a local header, which a tool reading the archive
		// from its start would take for an entry.
		bool PrefixHidesAnEntry(int64 PrefixSize, FReadRange ReadRange)
		{
			TArray<uint8> Chunk;
			for (int64 At = 0; At < PrefixSize; At += PrefixChunk)
			{
				// Three bytes more than the chunk: a signature across two chunks is still found. The first
				// listed entry follows the prefix, so they always exist.
				const int64 Starts = FMath::Min<int64>(PrefixChunk, PrefixSize - At);
				if (!ReadRange(At, Starts + 3, Chunk))
				{
					return true;
				}
				for (int64 I = 0; I < Starts; ++I)
				{
					if (U32(Chunk.GetData() + I) == LocalHeaderSignature)
					{
						return true;
					}
				}
			}
			return false;
		}

		// The data descriptor after an entry's data: its length (12 or 16 bytes, 20 or 24 with ZIP64 sizes),
		// chosen so that the next entry (or the directory) starts right after it. False when no length fits
		// or the descriptor disagrees with the directory.
		bool ReadDescriptor(const FEntry& Entry, int64 DataEnd, int64 NextStart, FReadRange ReadRange, int64& OutLength)
		{
			const int64 Room = NextStart - DataEnd;
			TArray<uint8> Bytes;
			if (Room < 12 || Room > 24 || !ReadRange(DataEnd, Room, Bytes))
			{
				return false;
			}
			const bool bSigned = U32(Bytes.GetData()) == DataDescriptorSignature;
			const int64 Start = bSigned ? 4 : 0;
			const int64 SizesLength = Room - Start - 4;
			const uint8* Crc = Bytes.GetData() + Start;
			if (SizesLength == 8)
			{
				if (U32(Crc) != Entry.Crc32 || U32(Crc + 4) != Entry.PackedSize || U32(Crc + 8) != Entry.UnpackedSize)
				{
					return false;
				}
			}
			else if (SizesLength == 16)
			{
				if (U32(Crc) != Entry.Crc32 || U64(Crc + 4) != Entry.PackedSize || U64(Crc + 12) != Entry.UnpackedSize)
				{
					return false;
				}
			}
			else
			{
				return false;
			}
			OutLength = Room;
			return true;
		}

		// Every listed entry's local header repeats what the directory says, and the entries tile the
		// archive from the first byte after any prefix up to the directory.
		bool CheckLocalHeaders(int64 ArchiveSize, FReadRange ReadRange, const TArray<FEntry>& Entries, const FEntriesPlace& Place, FString& OutError)
		{
			if (Place.Shift < 0)
			{
				OutError = TEXT("the central directory lies before the offset it records");
				return false;
			}
			if (Place.Shift > 0 && PrefixHidesAnEntry(Place.Shift, ReadRange))
			{
				OutError = TEXT("the data in front of the archive holds a zip entry the central directory does not list");
				return false;
			}
			TArray<int32> Order;
			Order.Reserve(Entries.Num());
			for (int32 Index = 0; Index < Entries.Num(); ++Index)
			{
				if (Entries[Index].LocalHeaderOffset > static_cast<uint64>(ArchiveSize))
				{
					OutError = Refused(Entries[Index], TEXT("its local header lies past the end of the archive"));
					return false;
				}
				Order.Add(Index);
			}
			Order.StableSort([&Entries](int32 A, int32 B) { return Entries[A].LocalHeaderOffset < Entries[B].LocalHeaderOffset; });
			int64 Expected = Place.Shift;
			TArray<uint8> Header;
			TArray<uint8> Name;
			for (int32 Position = 0; Position < Order.Num(); ++Position)
			{
				const FEntry& Entry = Entries[Order[Position]];
				const int64 Offset = static_cast<int64>(Entry.LocalHeaderOffset) + Place.Shift;
				if (Offset != Expected)
				{
					OutError = Refused(Entry, Offset < Expected ? TEXT("its data overlaps another entry's")
						: TEXT("data the central directory does not list lies in front of it"));
					return false;
				}
				if (!ReadRange(Offset, LocalHeaderSize, Header) || U32(Header.GetData()) != LocalHeaderSignature)
				{
					OutError = Refused(Entry, TEXT("its local header is missing"));
					return false;
				}
				const uint16 Flags = U16(Header.GetData() + 6);
				const uint16 Method = U16(Header.GetData() + 8);
				const int64 NameLength = U16(Header.GetData() + 26);
				const int64 ExtraLength = U16(Header.GetData() + 28);
				if (NameLength != Entry.RawName.Num() || !ReadRange(Offset + LocalHeaderSize, NameLength + ExtraLength, Name)
					|| (NameLength > 0 && FMemory::Memcmp(Name.GetData(), Entry.RawName.GetData(), NameLength) != 0))
				{
					OutError = Refused(Entry, TEXT("its local header names another file than the central directory"));
					return false;
				}
				if (const uint16 FieldId = FindNameOrTypeField(Name.GetData() + NameLength, ExtraLength))
				{
					OutError = Refused(Entry, *NameOrTypeFieldReason(TEXT("its local header"), FieldId));
					return false;
				}
				if (Method != Entry.Method || (Flags & DataDescriptorFlag) != (Entry.Flags & DataDescriptorFlag))
				{
					OutError = Refused(Entry, TEXT("its local header disagrees with the central directory on how it is stored"));
					return false;
				}
				if (!(Flags & DataDescriptorFlag))
				{
					uint64 Unpacked = U32(Header.GetData() + 22);
					uint64 Packed = U32(Header.GetData() + 18);
					ApplyZip64Extra(Name.GetData() + NameLength, ExtraLength, Unpacked, Packed);
					if (U32(Header.GetData() + 14) != Entry.Crc32 || Packed != Entry.PackedSize || Unpacked != Entry.UnpackedSize)
					{
						OutError = Refused(Entry, TEXT("its local header disagrees with the central directory on its size or checksum"));
						return false;
					}
				}
				const int64 DataStart = Offset + LocalHeaderSize + NameLength + ExtraLength;
				if (Entry.PackedSize > static_cast<uint64>(ArchiveSize - FMath::Min(DataStart, ArchiveSize)))
				{
					OutError = Refused(Entry, TEXT("its data runs past the end of the archive"));
					return false;
				}
				Expected = DataStart + static_cast<int64>(Entry.PackedSize);
				if (Flags & DataDescriptorFlag)
				{
					const int64 NextStart = Position + 1 < Order.Num()
						? static_cast<int64>(FMath::Min(Entries[Order[Position + 1]].LocalHeaderOffset, static_cast<uint64>(ArchiveSize))) + Place.Shift
						: Place.DirectoryOffset;
					int64 DescriptorLength = 0;
					if (!ReadDescriptor(Entry, Expected, NextStart, ReadRange, DescriptorLength))
					{
						OutError = Refused(Entry, TEXT("the data descriptor after it disagrees with the central directory"));
						return false;
					}
					Expected += DescriptorLength;
				}
			}
			if (Expected != Place.DirectoryOffset)
			{
				OutError = TEXT("data the central directory does not list lies between the last entry and the directory");
				return false;
			}
			return true;
		}
	}

	bool CheckArchive(int64 ArchiveSize, FReadRange ReadRange, FString& OutError, TArray<FEntry>* OutCheckedEntries)
	{
		TArray<FEntry> Entries;
		ZipDirectoryLocal::FEntriesPlace Place;
		if (!ZipDirectoryLocal::ReadEntriesAt(ArchiveSize, ReadRange, Entries, Place, OutError))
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
		if (!ZipDirectoryLocal::CheckLocalHeaders(ArchiveSize, ReadRange, Entries, Place, OutError))
		{
			return false;
		}
		if (OutCheckedEntries)
		{
			*OutCheckedEntries = MoveTemp(Entries);
		}
		return true;
	}

	bool CheckArchiveFile(const FString& ZipPath, FString& OutError, TArray<FEntry>* OutCheckedEntries)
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
		return CheckArchive(Size, Read, OutError, OutCheckedEntries);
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
