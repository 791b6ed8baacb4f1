// Small zip archives written byte by byte (stored, no compression), so a test can hold exactly the entry
// it is about: a name that climbs out, a link, a size that lies.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace ZipFixture
{
	struct FEntry
	{
		std::string Name;
		std::string Data;
		bool bUnixLink = false;
		// Written in the central directory in place of the real size when set.
		uint32_t DeclaredSize = 0;
		// A wrong checksum: the directory reads fine but the tools refuse the data.
		bool bBadCrc = false;
		// The local header's own name and size, when set, in place of the directory's.
		std::string LocalName;
		int64_t LocalSize = -1;
		// Written as a local entry but left out of the central directory.
		bool bUnlisted = false;
		// The directory points this entry at the previous entry's local header.
		bool bSharesPreviousHeader = false;
		// Flag bit 3: zeros in the local header, crc and sizes in a signed descriptor after the data
		// (DescriptorCrc, when set, replaces the real checksum there).
		bool bDescriptor = false;
		int64_t DescriptorCrc = -1;
		// Extra fields, already encoded (see Extra), in the local header and in the directory.
		std::string LocalExtra;
		std::string CentralExtra;
		// Flag bit 11 clear: the name's bytes are in no stated encoding.
		bool bNotUtf8 = false;
	};

	inline uint32_t Crc32(const std::string& Data)
	{
		uint32_t Crc = 0xFFFFFFFFu;
		for (unsigned char C : Data)
		{
			Crc ^= C;
			for (int Bit = 0; Bit < 8; ++Bit)
			{
				Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
			}
		}
		return ~Crc;
	}

	inline void Put16(std::string& Out, uint32_t V)
	{
		Out.push_back(static_cast<char>(V & 0xFF));
		Out.push_back(static_cast<char>((V >> 8) & 0xFF));
	}

	inline void Put32(std::string& Out, uint32_t V)
	{
		Put16(Out, V & 0xFFFF);
		Put16(Out, V >> 16);
	}

	inline void Put64(std::string& Out, uint64_t V)
	{
		Put32(Out, static_cast<uint32_t>(V & 0xFFFFFFFFu));
		Put32(Out, static_cast<uint32_t>(V >> 32));
	}

	// One extra field: its id, its length, then Body.
	inline std::string Extra(uint32_t Id, const std::string& Body)
	{
		std::string Out;
		Put16(Out, Id);
		Put16(Out, static_cast<uint32_t>(Body.size()));
		return Out + Body;
	}

	// libarchive's 'xl' field holding a Unix "version made by" and external attributes with Mode.
	inline std::string XlExtra(uint32_t Mode)
	{
		std::string Body(1, '\x05');
		Put16(Body, (3u << 8) | 20u);
		Put32(Body, Mode << 16);
		return Extra(0x6c78, Body);
	}

	// Info-ZIP's Unicode Path field: the checksum of the header's name, then the name the tools use instead.
	inline std::string UnicodePathExtra(const std::string& HeaderName, const std::string& NewName)
	{
		std::string Body(1, '\x01');
		Put32(Body, Crc32(HeaderName));
		return Extra(0x7075, Body + NewName);
	}

	// An extended timestamp, as most writers add: changes nothing about the entry's name or type.
	inline std::string TimestampExtra()
	{
		std::string Body(1, '\x01');
		Put32(Body, 1700000000u);
		return Extra(0x5455, Body);
	}

	// Zip64EndRecord: ZIP64 end record and locator before the end record, whose own values still fit.
	inline std::string Make(const std::vector<FEntry>& Entries, const std::string& Prefix = std::string(), const std::string& Comment = std::string(),
		bool bZip64EndRecord = false)
	{
		std::string Out = Prefix;
		std::string Directory;
		uint32_t PreviousOffset = 0;
		int Listed = 0;
		for (const FEntry& Entry : Entries)
		{
			uint32_t Offset = static_cast<uint32_t>(Out.size() - Prefix.size());
			const uint32_t Crc = Crc32(Entry.Data) ^ (Entry.bBadCrc ? 0x1234u : 0u);
			const uint32_t Size = static_cast<uint32_t>(Entry.Data.size());
			const uint32_t Flags = (Entry.bNotUtf8 ? 0u : 0x0800u) | (Entry.bDescriptor ? 0x0008u : 0u);
			const std::string& LocalName = Entry.LocalName.empty() ? Entry.Name : Entry.LocalName;
			const uint32_t LocalSize = Entry.LocalSize >= 0 ? static_cast<uint32_t>(Entry.LocalSize) : Size;
			if (!Entry.bSharesPreviousHeader)
			{
				Put32(Out, 0x04034b50);
				Put16(Out, 20);
				Put16(Out, Flags);
				Put16(Out, 0);
				Put16(Out, 0);
				Put16(Out, 0x21);
				Put32(Out, Entry.bDescriptor ? 0u : Crc);
				Put32(Out, Entry.bDescriptor ? 0u : LocalSize);
				Put32(Out, Entry.bDescriptor ? 0u : LocalSize);
				Put16(Out, static_cast<uint32_t>(LocalName.size()));
				Put16(Out, static_cast<uint32_t>(Entry.LocalExtra.size()));
				Out += LocalName;
				Out += Entry.LocalExtra;
				Out += Entry.Data;
				if (Entry.bDescriptor)
				{
					Put32(Out, 0x08074b50);
					Put32(Out, Entry.DescriptorCrc >= 0 ? static_cast<uint32_t>(Entry.DescriptorCrc) : Crc);
					Put32(Out, Size);
					Put32(Out, Size);
				}
			}
			else
			{
				Offset = PreviousOffset;
			}
			PreviousOffset = Offset;
			if (Entry.bUnlisted)
			{
				continue;
			}
			++Listed;

			Put32(Directory, 0x02014b50);
			Put16(Directory, (3u << 8) | 20u);
			Put16(Directory, 20);
			Put16(Directory, Flags);
			Put16(Directory, 0);
			Put16(Directory, 0);
			Put16(Directory, 0x21);
			Put32(Directory, Crc);
			Put32(Directory, Size);
			Put32(Directory, Entry.DeclaredSize ? Entry.DeclaredSize : Size);
			Put16(Directory, static_cast<uint32_t>(Entry.Name.size()));
			Put16(Directory, static_cast<uint32_t>(Entry.CentralExtra.size()));
			Put16(Directory, 0);
			Put16(Directory, 0);
			Put16(Directory, 0);
			const bool bDirectory = !Entry.Name.empty() && Entry.Name.back() == '/';
			const uint32_t Mode = Entry.bUnixLink ? 0120777u : (bDirectory ? 040755u : 0100644u);
			Put32(Directory, Mode << 16);
			Put32(Directory, Offset);
			Directory += Entry.Name;
			Directory += Entry.CentralExtra;
		}
		const uint32_t DirectoryOffset = static_cast<uint32_t>(Out.size() - Prefix.size());
		Out += Directory;
		if (bZip64EndRecord)
		{
			const uint64_t RecordOffset = Out.size() - Prefix.size();
			Put32(Out, 0x06064b50);
			Put64(Out, 44);
			Put16(Out, 45);
			Put16(Out, 45);
			Put32(Out, 0);
			Put32(Out, 0);
			Put64(Out, static_cast<uint64_t>(Listed));
			Put64(Out, static_cast<uint64_t>(Listed));
			Put64(Out, Directory.size());
			Put64(Out, DirectoryOffset);
			Put32(Out, 0x07064b50);
			Put32(Out, 0);
			Put64(Out, RecordOffset);
			Put32(Out, 1);
		}
		Put32(Out, 0x06054b50);
		Put16(Out, 0);
		Put16(Out, 0);
		Put16(Out, static_cast<uint32_t>(Listed));
		Put16(Out, static_cast<uint32_t>(Listed));
		Put32(Out, static_cast<uint32_t>(Directory.size()));
		Put32(Out, DirectoryOffset);
		Put16(Out, static_cast<uint32_t>(Comment.size()));
		Out += Comment;
		return Out;
	}

	inline void Write(const std::string& Path, const std::string& Bytes)
	{
		std::ofstream(Path, std::ios::binary).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
	}
}
