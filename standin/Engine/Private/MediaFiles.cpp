// Readers of the image and audio files that the stand-in imports, and the PNG writer.
#include "StandIn/MediaFiles.h"

#include <zlib.h>

#include <cstdio>
#include <string>

namespace MediaFilesLocal
{
	// Decoded images larger than this are refused rather than inflated.
	constexpr int64 MaxImageBytes = int64(1) << 30;

	// Each byte is widened before its shift, because a plain uint8 would promote to signed int and
	// a top byte of 0x80 or more would shift into the sign bit. Data must have four readable
	// bytes; the callers check that first.
	uint32 ReadU32BE(const uint8* Data)
	{
		return (uint32(Data[0]) << 24) | (uint32(Data[1]) << 16) | (uint32(Data[2]) << 8) | uint32(Data[3]);
	}

	// Builds the value from the last byte down to the first, so the first byte ends up lowest: 44
	// AC 00 00 in hex gives 0xAC44, which is 44100. Count may be at most 4, since a uint32 holds
	// no more, and the caller has to know that the bytes exist.
	uint32 ReadLE(const uint8* Data, int32 Count)
	{
		uint32 Value = 0;
		for (int32 Index = Count - 1; Index >= 0; --Index)
		{
			Value = (Value << 8) | Data[Index];
		}
		return Value;
	}

	// Tag is measured with strlen, so it cannot contain a zero byte. Data shorter than the tag is
	// a plain mismatch, not an error, which lets callers probe short or empty arrays.
	bool StartsWith(const TArray<uint8>& Bytes, int64 Offset, const char* Tag)
	{
		const int64 Length = int64(strlen(Tag));
		if (Offset < 0 || Offset + Length > Bytes.Num())
		{
			return false;
		}
		return FMemory::Memcmp(Bytes.GetData() + Offset, Tag, Length) == 0;
	}

	// Returns false every time, so a reader can store its reason and leave in one statement.
	bool Fail(FString& OutError, const FString& Reason)
	{
		OutError = Reason;
		return false;
	}

	// Bytes of the filtered image data (a filter byte before each row, per interlace pass).
	int64 PngRawSize(int64 Width, int64 Height, int64 BitsPerPixel, bool bInterlaced)
	{
		// A row is rounded up to whole bytes and then gets its filter byte: 3 pixels of 1 bit take
		// (3 + 7) / 8 + 1 = 2 bytes. A pass without columns or rows has no filter bytes either,
		// hence the explicit zero.
		auto PassBytes = [BitsPerPixel](int64 W, int64 H) -> int64 {
			return W == 0 || H == 0 ? 0 : H * ((W * BitsPerPixel + 7) / 8 + 1);
		};
		if (!bInterlaced)
		{
			return PassBytes(Width, Height);
		}
		// One row per Adam7 pass: first column, first row, column step, row step.
		static const int32 Passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
		int64 Total = 0;
		for (const auto& Pass : Passes)
		{
			// Counts the columns a pass touches, rounding up. For a width of 10, the first pass
			// gives (10 - 0 + 7) / 8 = 2 (columns 0 and 8) and the second gives (10 - 4 + 7) / 8 =
			// 1 (column 4). An image no wider than the pass's first column gets 0.
			const int64 W = Width > Pass[0] ? (Width - Pass[0] + Pass[2] - 1) / Pass[2] : 0;
			const int64 H = Height > Pass[1] ? (Height - Pass[1] + Pass[3] - 1) / Pass[3] : 0;
			Total += PassBytes(W, H);
		}
		return Total;
	}

	// The number of bytes the zlib stream inflates to, or -1 when it is broken or goes past Limit.
	int64 InflatedSize(const TArray<uint8>& Stream, int64 Limit)
	{
		z_stream Z = {};
		if (inflateInit(&Z) != Z_OK)
		{
			return -1;
		}
		// The inflated bytes are overwritten on each turn, since just their count matters; memory
		// use stays constant however large the image is.
		uint8 Scratch[16384];
		Z.next_in = const_cast<Bytef*>(Stream.GetData());
		Z.avail_in = uInt(Stream.Num());
		int Status = Z_OK;
		while (Status == Z_OK)
		{
			Z.next_out = Scratch;
			Z.avail_out = sizeof(Scratch);
			Status = inflate(&Z, Z_NO_FLUSH);
			// The limit check keeps a small stream that expands enormously from being inflated to
			// its end. Z_BUF_ERROR with no input left means that the stream was cut short.
			if (int64(Z.total_out) > Limit || (Status == Z_BUF_ERROR && Z.avail_in == 0))
			{
				break;
			}
		}
		// Z_STREAM_END is reported once zlib has also matched the checksum at the end of the
		// stream, so a truncated or altered stream gives -1 even if enough bytes came out.
		const int64 Total = Status == Z_STREAM_END ? int64(Z.total_out) : -1;
		inflateEnd(&Z);
		return Total;
	}

	// The first chunk, which must be IHDR: the image's size and how many bits each pixel takes.
	bool ReadPngHeader(const uint8* Type, int64 Length, const uint8* Data, StandIn::FImageFileInfo& OutInfo, int64& OutBitsPerPixel,
		bool& bOutInterlaced, FString& OutError)
	{
		// The length is tested before Data is touched. Both callers rely on this: one may have
		// fewer than 13 bytes behind Data, the other fills its header buffer only when the chunk
		// is 13 bytes long.
		if (FMemory::Memcmp(Type, "IHDR", 4) != 0 || Length != 13)
		{
			return Fail(OutError, TEXT("the PNG does not begin with its IHDR chunk"));
		}
		const int64 Width = ReadU32BE(Data);
		const int64 Height = ReadU32BE(Data + 4);
		const int32 BitDepth = Data[8];
		const int32 ColourType = Data[9];
		// Samples per pixel for each colour type. A palette image (3) stores one index per pixel,
		// and 0 marks an unknown type, which the next test refuses.
		const int32 Channels = ColourType == 0 ? 1 : ColourType == 2 ? 3 : ColourType == 3 ? 1 : ColourType == 4 ? 2 : ColourType == 6 ? 4 : 0;
		// Sizes above 0x7FFFFFFF are refused because they are stored as int32 below. Data[12] is
		// the interlace method, where 0 and 1 are the defined values.
		if (Width == 0 || Height == 0 || Width > 0x7FFFFFFF || Height > 0x7FFFFFFF || Channels == 0
			|| (BitDepth != 1 && BitDepth != 2 && BitDepth != 4 && BitDepth != 8 && BitDepth != 16) || Data[12] > 1)
		{
			return Fail(OutError, TEXT("the PNG header is not valid"));
		}
		OutInfo.Width = int32(Width);
		OutInfo.Height = int32(Height);
		// For example, RGBA at 8 bits gives 4 * 8 = 32, and a 1-bit palette image gives 1.
		OutBitsPerPixel = int64(Channels) * BitDepth;
		bOutInterlaced = Data[12] == 1;
		return true;
	}

	// Walks the chunks of a PNG held in memory, checks each CRC, gathers the image data and
	// finally compares its inflated size with the one the header implies. The caller must have
	// matched the 8-byte signature, as the walk starts right after it.
	bool ReadPng(const TArray<uint8>& Bytes, StandIn::FImageFileInfo& OutInfo, FString& OutError)
	{
		int64 Offset = 8;
		bool bHeader = false;
		bool bEnd = false;
		bool bInterlaced = false;
		int64 BitsPerPixel = 0;
		TArray<uint8> ImageData;
		while (!bEnd)
		{
			// 12 bytes is the smallest chunk: length, type and CRC around empty data. Passing this
			// test makes the length and type readable before the chunk's own length is known.
			if (Offset + 12 > Bytes.Num())
			{
				return Fail(OutError, TEXT("the PNG ends before its IEND chunk"));
			}
			const int64 Length = ReadU32BE(Bytes.GetData() + Offset);
			if (Length > 0x7FFFFFFF || Offset + 12 + Length > Bytes.Num())
			{
				return Fail(OutError, TEXT("a PNG chunk runs past the end of the data"));
			}
			const uint8* Type = Bytes.GetData() + Offset + 4;
			const uint8* Data = Type + 4;
			// The CRC covers the type and the data but not the length field, so it starts at Type
			// and runs for Length + 4 bytes.
			const uint32 Crc = uint32(crc32(0L, Type, uInt(Length + 4)));
			if (Crc != ReadU32BE(Data + Length))
			{
				return Fail(OutError, TEXT("a PNG chunk fails its CRC check"));
			}
			// Whatever comes first is handed to the header check, so no IDAT or IEND can be acted
			// on before the size and pixel format are known.
			if (!bHeader)
			{
				if (!ReadPngHeader(Type, Length, Data, OutInfo, BitsPerPixel, bInterlaced, OutError))
				{
					return false;
				}
				bHeader = true;
			}
			else if (FMemory::Memcmp(Type, "IDAT", 4) == 0)
			{
				// A PNG may split one zlib stream over several IDAT chunks at arbitrary points, so
				// the pieces have to be joined in file order before inflating.
				ImageData.Append(Data, int32(Length));
			}
			else if (FMemory::Memcmp(Type, "IEND", 4) == 0)
			{
				bEnd = true;
			}
			// Other chunk types are stepped over once their CRC has matched. Bytes after IEND are
			// not looked at.
			Offset += 12 + Length;
		}
		// The size limit is applied before anything is inflated, and the same figure then serves
		// as the inflate limit, so a stream yielding more than the header promises is given up
		// early.
		const int64 Expected = PngRawSize(OutInfo.Width, OutInfo.Height, BitsPerPixel, bInterlaced);
		if (Expected > MaxImageBytes)
		{
			return Fail(OutError, FString::Printf(TEXT("the PNG is too large (%dx%d)"), OutInfo.Width, OutInfo.Height));
		}
		if (ImageData.Num() == 0 || InflatedSize(ImageData, Expected) != Expected)
		{
			return Fail(OutError, TEXT("the PNG image data is damaged or does not match its size"));
		}
		OutInfo.Format = ETextureSourceCompressionFormat::TSCF_PNG;
		return true;
	}

	// A zlib stream fed a piece at a time, counting what it inflates to.
	class FInflateCount
	{
	public:
		// The member initialisers have already zeroed Z when this body runs, which inflateInit
		// needs in order to pick zlib's default allocators.
		FInflateCount() { bOk = inflateInit(&Z) == Z_OK; }
		~FInflateCount() { inflateEnd(&Z); }
		// A copy would share zlib's internal state, and both destructors would then release it.
		FInflateCount(const FInflateCount&) = delete;
		FInflateCount& operator=(const FInflateCount&) = delete;

		// False once the stream is broken or inflates past Limit.
		bool Feed(const uint8* Data, int64 Count, int64 Limit)
		{
			Z.next_in = const_cast<Bytef*>(Data);
			Z.avail_in = uInt(Count);
			// Input left over after the end of the stream is ignored. Once bOk is false it stays
			// false, so later calls do no work and keep reporting the failure.
			while (bOk && !bEnd && Z.avail_in > 0)
			{
				uint8 Scratch[16384];
				Z.next_out = Scratch;
				Z.avail_out = sizeof(Scratch);
				const int Status = inflate(&Z, Z_NO_FLUSH);
				bEnd = Status == Z_STREAM_END;
				// The limit is tested after each block of output, so the overshoot is at most one
				// Scratch buffer.
				bOk = (Status == Z_OK || bEnd) && int64(Z.total_out) <= Limit;
			}
			return bOk;
		}

		// What the whole stream inflated to, or -1 when it is broken or unfinished.
		int64 Total() const { return bOk && bEnd ? int64(Z.total_out) : -1; }

	private:
		z_stream Z = {};
		bool bOk = false;
		bool bEnd = false;
	};

	// As ReadPng, over a payload read a piece at a time: each chunk's CRC over its pieces, the image data
	// inflated as it passes.
	bool ReadPng(const StandIn::FBulkPayload& File, StandIn::FImageFileInfo& OutInfo, FString& OutError)
	{
		// 1 MiB at a time: a chunk of 2.5 MiB is read as 1, 1 and 0.5 MiB, all through the same
		// buffer.
		constexpr int64 Piece = 1 << 20;
		TArray<uint8> Buffer;
		Buffer.SetNumUninitialized(int32(Piece));
		int64 Offset = 8;
		bool bHeader = false;
		bool bEnd = false;
		bool bInterlaced = false;
		int64 BitsPerPixel = 0;
		int64 Expected = 0;
		bool bAnyData = false;
		// Lives across all chunks, because consecutive IDAT chunks continue the same zlib stream.
		FInflateCount Inflated;
		while (!bEnd)
		{
			uint8 ChunkHead[8];
			if (Offset + 12 > File.Num() || !File.Read(Offset, 8, ChunkHead))
			{
				return Fail(OutError, TEXT("the PNG ends before its IEND chunk"));
			}
			const int64 Length = ReadU32BE(ChunkHead);
			if (Length > 0x7FFFFFFF || Offset + 12 + Length > File.Num())
			{
				return Fail(OutError, TEXT("a PNG chunk runs past the end of the data"));
			}
			const uint8* Type = ChunkHead + 4;
			// Requiring bHeader guarantees that Expected is set before any data is fed. An IDAT in
			// first place is just run through the CRC and then refused by ReadPngHeader.
			const bool bImageData = bHeader && FMemory::Memcmp(Type, "IDAT", 4) == 0;
			// Starts the CRC with the type; the loop below carries it on over the data, giving the
			// same value as one pass over both.
			uLong Crc = crc32(0L, Type, 4);
			uint8 HeaderData[13];
			for (int64 Done = 0; Done < Length;)
			{
				const int64 Count = FMath::Min(Piece, Length - Done);
				if (!File.Read(Offset + 8 + Done, Count, Buffer.GetData()))
				{
					return Fail(OutError, TEXT("a PNG chunk runs past the end of the data"));
				}
				Crc = crc32(Crc, Buffer.GetData(), uInt(Count));
				// The header is copied out because Buffer is reused. With any other length
				// HeaderData stays unfilled, and ReadPngHeader refuses that length without reading
				// it.
				if (!bHeader && Length == 13)
				{
					FMemory::Memcpy(HeaderData, Buffer.GetData(), 13);
				}
				if (bImageData)
				{
					bAnyData = true;
					if (!Inflated.Feed(Buffer.GetData(), Count, Expected))
					{
						return Fail(OutError, TEXT("the PNG image data is damaged or does not match its size"));
					}
				}
				Done += Count;
			}
			uint8 Stored[4];
			// The stored CRC follows the data, so it can be compared only after the pieces have
			// gone through. Image data has been inflated by then, but nothing is accepted until
			// this matches.
			if (!File.Read(Offset + 8 + Length, 4, Stored) || uint32(Crc) != ReadU32BE(Stored))
			{
				return Fail(OutError, TEXT("a PNG chunk fails its CRC check"));
			}
			if (!bHeader)
			{
				if (!ReadPngHeader(Type, Length, HeaderData, OutInfo, BitsPerPixel, bInterlaced, OutError))
				{
					return false;
				}
				Expected = PngRawSize(OutInfo.Width, OutInfo.Height, BitsPerPixel, bInterlaced);
				// Checked as soon as the header is known, so an oversized image is refused before
				// any of its data is inflated.
				if (Expected > MaxImageBytes)
				{
					return Fail(OutError, FString::Printf(TEXT("the PNG is too large (%dx%d)"), OutInfo.Width, OutInfo.Height));
				}
				bHeader = true;
			}
			else if (FMemory::Memcmp(Type, "IEND", 4) == 0)
			{
				bEnd = true;
			}
			Offset += 12 + Length;
		}
		// Total is -1 for a stream that has not reached its end, so one cut short fails here even
		// though each Feed succeeded.
		if (!bAnyData || Inflated.Total() != Expected)
		{
			return Fail(OutError, TEXT("the PNG image data is damaged or does not match its size"));
		}
		OutInfo.Format = ETextureSourceCompressionFormat::TSCF_PNG;
		return true;
	}

	// Hops from segment to segment until a frame header gives the size; the pixel data is neither
	// decoded nor checked. It starts behind the two-byte start marker that the caller has matched.
	bool ReadJpeg(const TArray<uint8>& Bytes, StandIn::FImageFileInfo& OutInfo, FString& OutError)
	{
		int64 Offset = 2;
		while (Offset + 4 <= Bytes.Num())
		{
			if (Bytes[Offset] != 0xFF)
			{
				return Fail(OutError, TEXT("the JPEG has a damaged segment"));
			}
			const uint8 Marker = Bytes[Offset + 1];
			// A marker may be preceded by extra 0xFF fill bytes. Moving on by one byte makes the
			// last 0xFF before the marker code the start of the segment.
			if (Marker == 0xFF)
			{
				++Offset;
				continue;
			}
			// The length counts its own two bytes but not the marker, so less than 2 is impossible
			// and the next segment lies at Offset + 2 + Length.
			const int64 Length = (int64(Bytes[Offset + 2]) << 8) | Bytes[Offset + 3];
			if (Length < 2 || Offset + 2 + Length > Bytes.Num())
			{
				break;
			}
			// C0 to CF are the frame headers, apart from C4 (Huffman tables), C8 (reserved) and CC
			// (arithmetic coding conditions), which share the range.
			const bool bFrame = Marker >= 0xC0 && Marker <= 0xCF && Marker != 0xC4 && Marker != 0xC8 && Marker != 0xCC;
			if (bFrame)
			{
				// Length, precision, height, width and component count take 8 bytes. With that
				// assured, the reads up to Offset + 8 stay inside the segment checked above.
				if (Length < 8)
				{
					break;
				}
				OutInfo.Height = int32((int32(Bytes[Offset + 5]) << 8) | Bytes[Offset + 6]);
				OutInfo.Width = int32((int32(Bytes[Offset + 7]) << 8) | Bytes[Offset + 8]);
				if (OutInfo.Width == 0 || OutInfo.Height == 0)
				{
					return Fail(OutError, TEXT("the JPEG frame header gives no size"));
				}
				OutInfo.Format = ETextureSourceCompressionFormat::TSCF_JPEG;
				return true;
			}
			Offset += 2 + Length;
		}
		return Fail(OutError, TEXT("the JPEG ends before its frame header"));
	}

	// Largest side of an HDR image the stand-in accepts (the engine's own limit is of this order).
	constexpr int32 MaxHdrSide = 1 << 15;

	bool ReadRadiance(const TArray<uint8>& Bytes, StandIn::FImageFileInfo& OutInfo, FString& OutError)
	{
		// Header lines up to an empty line, then the resolution line ("-Y 512 +X 1024" and its turns).
		int64 Offset = 0;
		bool bBlankSeen = false;
		// A header line has to start within the first 64 KiB, which bounds the search in data that
		// never shows an empty line.
		while (Offset < Bytes.Num() && Offset < 65536)
		{
			int64 End = Offset;
			while (End < Bytes.Num() && Bytes[End] != '\n')
			{
				++End;
			}
			if (End >= Bytes.Num())
			{
				break;
			}
			const std::string Line(reinterpret_cast<const char*>(Bytes.GetData() + Offset), size_t(End - Offset));
			Offset = End + 1;
			// Header lines are skipped without being interpreted. The line after the first empty
			// one is taken as the resolution, and it either succeeds or fails the whole read.
			if (!bBlankSeen)
			{
				bBlankSeen = Line.empty();
				continue;
			}
			char AxisA[3] = {};
			char AxisB[3] = {};
			long long First = 0;
			long long Second = 0;
			// Each axis needs a sign and a letter, and exactly one of the two must be Y. "%2s"
			// writes at most two characters and a terminator, which is what the three-byte arrays
			// hold.
			if (std::sscanf(Line.c_str(), "%2s %lld %2s %lld", AxisA, &First, AxisB, &Second) != 4 || (AxisA[0] != '+' && AxisA[0] != '-')
				|| (AxisB[0] != '+' && AxisB[0] != '-') || (AxisA[1] == 'Y') == (AxisB[1] == 'Y') || (AxisA[1] != 'X' && AxisA[1] != 'Y')
				|| (AxisB[1] != 'X' && AxisB[1] != 'Y'))
			{
				return Fail(OutError, TEXT("the Radiance resolution line is not valid"));
			}
			// The order of the axes decides which number is which: "-Y 512 +X 1024" has Y first,
			// so the width is Second, 1024, and the height is First, 512.
			const long long Width = AxisA[1] == 'X' ? First : Second;
			const long long Height = AxisA[1] == 'X' ? Second : First;
			if (Width < 1 || Height < 1 || Width > MaxHdrSide || Height > MaxHdrSide)
			{
				return Fail(OutError, TEXT("the Radiance image size is not valid"));
			}
			if (Offset >= Bytes.Num())
			{
				return Fail(OutError, TEXT("the Radiance image has no pixel data"));
			}
			OutInfo.Width = int32(Width);
			OutInfo.Height = int32(Height);
			return true;
		}
		return Fail(OutError, TEXT("the Radiance header does not end"));
	}

	bool ReadExr(const TArray<uint8>& Bytes, StandIn::FImageFileInfo& OutInfo, FString& OutError)
	{
		// Attributes follow the magic number and version: name, type, size, value; an empty name ends them.
		int64 Offset = 8;
		// Reads a zero-terminated string and moves Offset past the terminator. It returns false
		// when the data ends first or no terminator follows within 256 characters, so damaged data
		// cannot build an endless name.
		auto ReadName = [&Bytes, &Offset](std::string& Out)
		{
			Out.clear();
			while (Offset < Bytes.Num() && Bytes[Offset] != 0 && Out.size() < 256)
			{
				Out.push_back(char(Bytes[Offset++]));
			}
			if (Offset >= Bytes.Num() || Bytes[Offset] != 0)
			{
				return false;
			}
			++Offset;
			return true;
		};
		std::string Name;
		std::string Type;
		while (ReadName(Name))
		{
			if (Name.empty())
			{
				return Fail(OutError, TEXT("the EXR header has no dataWindow"));
			}
			if (!ReadName(Type) || Offset + 4 > Bytes.Num())
			{
				break;
			}
			// The size is read as signed, so that a negative one can be refused; otherwise Offset
			// could move backwards.
			const int64 Size = int64(int32(ReadLE(Bytes.GetData() + Offset, 4)));
			Offset += 4;
			if (Size < 0 || Offset + Size > Bytes.Num())
			{
				break;
			}
			if (Name == "dataWindow" && Type == "box2i" && Size == 16)
			{
				const uint8* Box = Bytes.GetData() + Offset;
				// The box holds the smallest x and y, then the largest x and y, all inclusive,
				// hence the + 1: 0 to 1023 is 1024 wide. The corners are widened to int64 first
				// because their difference may not fit in an int32.
				const int64 Width = int64(int32(ReadLE(Box + 8, 4))) - int64(int32(ReadLE(Box, 4))) + 1;
				const int64 Height = int64(int32(ReadLE(Box + 12, 4))) - int64(int32(ReadLE(Box + 4, 4))) + 1;
				if (Width < 1 || Height < 1 || Width > MaxHdrSide || Height > MaxHdrSide)
				{
					return Fail(OutError, TEXT("the EXR data window is not valid"));
				}
				OutInfo.Width = int32(Width);
				OutInfo.Height = int32(Height);
				return true;
			}
			Offset += Size;
		}
		return Fail(OutError, TEXT("the EXR header is damaged"));
	}

	// What the sound readers read from: bytes in memory or a bulk payload, a few bytes at a time, so a sound
	// kept in a file is never read whole.
	class FByteSource
	{
	public:
		// Keeps a pointer to the caller's bytes, not a copy, so the array must outlive this object
		// and keep its size.
		explicit FByteSource(const TArray<uint8>& InBytes) : Bytes(&InBytes), Size(InBytes.Num()) {}
		explicit FByteSource(const StandIn::FBulkPayload& InPayload) : Payload(&InPayload), Size(InPayload.Num()) {}

		int64 Num() const { return Size; }

		bool Read(int64 Offset, int64 Count, uint8* Out) const
		{
			// Count is compared with Size - Offset rather than adding the two, which cannot
			// overflow for large values. A request that does not fit fails as a whole instead of
			// being shortened.
			if (Offset < 0 || Count < 0 || Offset > Size || Count > Size - Offset)
			{
				return false;
			}
			if (Bytes)
			{
				FMemory::Memcpy(Out, Bytes->GetData() + Offset, Count);
				return true;
			}
			return Payload->Read(Offset, Count, Out);
		}

		bool StartsWith(int64 Offset, const char* Tag) const
		{
			const int64 Length = int64(strlen(Tag));
			uint8 Found[16];
			return Length <= int64(sizeof(Found)) && Read(Offset, Length, Found) && FMemory::Memcmp(Found, Tag, Length) == 0;
		}

		// The first offset at or after From where Match holds for the bytes there (at least Width of them), or -1.
		int64 FindForward(int64 From, int64 Width, const TFunctionRef<bool(const uint8*)>& Match) const
		{
			TArray<uint8> Window;
			// Windows overlap by Width - 1 bytes so that a match across a boundary is found: with
			// 65536-byte windows and a Width of 4, the next one starts 65533 bytes further. The
			// loop condition leaves at least Width bytes in each window, so the step is at least
			// 1.
			for (int64 Start = FMath::Max<int64>(From, 0); Start + Width <= Size; Start += Window.Num() - Width + 1)
			{
				Window.SetNumUninitialized(int32(FMath::Min<int64>(WindowBytes, Size - Start)));
				if (!Read(Start, Window.Num(), Window.GetData()))
				{
					return -1;
				}
				for (int64 Index = 0; Index + Width <= Window.Num(); ++Index)
				{
					if (Match(Window.GetData() + Index))
					{
						return Start + Index;
					}
				}
			}
			return -1;
		}

		// The last offset at or before Last where Match holds (at least Width bytes there), or -1.
		int64 FindBackward(int64 Last, int64 Width, const TFunctionRef<bool(const uint8*)>& Match) const
		{
			TArray<uint8> Window;
			// The mirror of FindForward: End is the exclusive end of the window, and each step
			// keeps Width - 1 bytes of the previous window in view. Last + Width is clamped to
			// Size so that a match never reaches past the data.
			for (int64 End = FMath::Min(Last + Width, Size); End - Width >= 0; End -= Window.Num() - Width + 1)
			{
				const int64 Start = FMath::Max<int64>(0, End - WindowBytes);
				Window.SetNumUninitialized(int32(End - Start));
				if (!Read(Start, Window.Num(), Window.GetData()))
				{
					return -1;
				}
				for (int64 Index = Window.Num() - Width; Index >= 0; --Index)
				{
					if (Match(Window.GetData() + Index))
					{
						return Start + Index;
					}
				}
				// The window has reached the start of the data, so nothing is left to search.
				if (Start == 0)
				{
					break;
				}
			}
			return -1;
		}

	private:
		static constexpr int64 WindowBytes = int64(64) << 10;
		const TArray<uint8>* Bytes = nullptr;
		const StandIn::FBulkPayload* Payload = nullptr;
		int64 Size = 0;
	};

	// Walks the RIFF chunks after the 12-byte RIFF/WAVE header, taking the format and the amount
	// of sample data. The two may come in either order, as the duration is worked out after the
	// walk.
	bool ReadWav(const FByteSource& Source, StandIn::FSoundFileInfo& OutInfo, FString& OutError)
	{
		int64 Offset = 12;
		uint32 ByteRate = 0;
		int64 DataSize = -1;
		uint8 Chunk[24];
		while (Offset + 8 <= Source.Num() && Source.Read(Offset, 8, Chunk))
		{
			const int64 Size = ReadLE(Chunk + 4, 4);
			// A declared size may exceed what the file holds, as in a recording cut short.
			// Clamping makes the duration reflect the bytes that are there.
			const int64 Available = FMath::Min<int64>(Size, Source.Num() - Offset - 8);
			if (FMemory::Memcmp(Chunk, "fmt ", 4) == 0)
			{
				// The 16 format bytes go behind the 8-byte chunk head in the same buffer, so the
				// channel count sits at 10, the sample rate at 12 and the byte rate at 16.
				if (Available < 16 || !Source.Read(Offset + 8, 16, Chunk + 8))
				{
					return Fail(OutError, TEXT("the WAV format chunk is too short"));
				}
				OutInfo.NumChannels = int32(ReadLE(Chunk + 10, 2));
				OutInfo.SampleRate = int32(ReadLE(Chunk + 12, 4));
				ByteRate = ReadLE(Chunk + 16, 4);
			}
			else if (FMemory::Memcmp(Chunk, "data", 4) == 0)
			{
				DataSize = Available;
			}
			// RIFF chunks are padded to an even length and the padding is not part of Size: a
			// chunk of 5 bytes takes 8 + 5 + 1 = 14.
			Offset += 8 + Size + (Size & 1);
		}
		// Also keeps the division below from being by zero.
		if (OutInfo.NumChannels <= 0 || OutInfo.SampleRate <= 0 || ByteRate == 0)
		{
			return Fail(OutError, TEXT("the WAV file has no valid format chunk"));
		}
		if (DataSize < 0)
		{
			return Fail(OutError, TEXT("the WAV file has no data chunk"));
		}
		// For example, 352800 bytes at 176400 bytes per second last 2 seconds.
		OutInfo.Duration = double(DataSize) / ByteRate;
		return true;
	}

	bool ReadFlac(const FByteSource& Source, StandIn::FSoundFileInfo& OutInfo, FString& OutError)
	{
		// The first metadata block is STREAMINFO (type 0, 34 bytes).
		uint8 Head[42];
		// The 42 bytes are the 4-byte marker, a 4-byte block header and the 34 bytes of
		// STREAMINFO. The mask drops the flag for the last metadata block, which may be set or
		// clear.
		if (!Source.Read(0, sizeof(Head), Head) || (Head[4] & 0x7F) != 0 || Head[5] != 0 || Head[6] != 0 || Head[7] != 34)
		{
			return Fail(OutError, TEXT("the FLAC stream has no STREAMINFO block"));
		}
		const uint8* Info = Head + 8;
		// The rate is 20 bits long and ends in the upper half of Info[12]: the bytes 0A C4 4x give
		// 0xA000 + 0xC40 + 4 = 44100. The next three bits hold the channel count less one.
		OutInfo.SampleRate = int32((uint32(Info[10]) << 12) | (uint32(Info[11]) << 4) | (Info[12] >> 4));
		OutInfo.NumChannels = ((Info[12] >> 1) & 0x7) + 1;
		// The sample count has 36 bits: the low half of Info[13] on top of the following four
		// bytes. A count of zero gives a duration of zero.
		const uint64 Samples = (uint64(Info[13] & 0x0F) << 32) | ReadU32BE(Info + 14);
		if (OutInfo.SampleRate == 0)
		{
			return Fail(OutError, TEXT("the FLAC stream gives no sample rate"));
		}
		OutInfo.Duration = double(Samples) / OutInfo.SampleRate;
		return true;
	}

	bool ReadOgg(const FByteSource& Source, StandIn::FSoundFileInfo& OutInfo, FString& OutError)
	{
		// The first page holds the codec's identification header after its segment table.
		uint8 Segments = 0;
		if (Source.Num() < 27 || !Source.Read(26, 1, &Segments))
		{
			return Fail(OutError, TEXT("the Ogg stream is too short"));
		}
		// The page header is 27 bytes, and its last byte is the number of one-byte entries in the
		// segment table. With a single entry the packet starts at 28.
		const int64 Packet = 27 + int64(Segments);
		uint8 Header[16];
		double GranuleRate = 0.0;
		if (Source.StartsWith(Packet, "\x01vorbis") && Source.Read(Packet, 16, Header))
		{
			OutInfo.NumChannels = Header[11];
			OutInfo.SampleRate = int32(ReadLE(Header + 12, 4));
			GranuleRate = OutInfo.SampleRate;
		}
		else if (Source.StartsWith(Packet, "OpusHead") && Source.Read(Packet, 16, Header))
		{
			OutInfo.NumChannels = Header[9];
			OutInfo.SampleRate = int32(ReadLE(Header + 12, 4));
			// Opus granule positions count at 48 kHz whatever input rate the header states, so the
			// duration must not be computed from SampleRate.
			GranuleRate = 48000.0;
		}
		else
		{
			return Fail(OutError, TEXT("the Ogg stream is neither Vorbis nor Opus"));
		}
		if (OutInfo.NumChannels == 0 || OutInfo.SampleRate <= 0)
		{
			return Fail(OutError, TEXT("the Ogg stream's header gives no channels or rate"));
		}
		// The last page's granule position counts the samples.
		const int64 LastPage = Source.FindBackward(Source.Num() - 27, 4, [](const uint8* At) { return FMemory::Memcmp(At, "OggS", 4) == 0; });
		uint8 Granule[8];
		if (LastPage >= 0 && Source.Read(LastPage + 6, 8, Granule))
		{
			const uint64 Position = uint64(ReadLE(Granule, 4)) | (uint64(ReadLE(Granule + 4, 4)) << 32);
			// All bits set means that no packet ends on this page, so it gives no position; the
			// duration is then reported as 0.
			OutInfo.Duration = Position == ~uint64(0) ? 0.0 : double(Position) / GranuleRate;
		}
		return true;
	}

	bool ReadMp3(const FByteSource& Source, StandIn::FSoundFileInfo& OutInfo, FString& OutError)
	{
		int64 Offset = 0;
		uint8 Tag[10];
		if (Source.StartsWith(0, "ID3") && Source.Read(0, sizeof(Tag), Tag))
		{
			// The ID3 size uses 7 bits per byte and leaves out the 10-byte tag header: size bytes
			// 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the search starts at 267. Skipping the tag
			// keeps its contents, such as a picture, from being taken for a frame.
			Offset = 10 + ((int64(Tag[6] & 0x7F) << 21) | (int64(Tag[7] & 0x7F) << 14) | (int64(Tag[8] & 0x7F) << 7) | int64(Tag[9] & 0x7F));
		}
		// A frame starts with 11 set bits. The first match is the one judged; if its header fails
		// the test below, no later one is tried.
		Offset = Source.FindForward(Offset, 4, [](const uint8* At) { return At[0] == 0xFF && (At[1] & 0xE0) == 0xE0; });
		uint8 Frame[4];
		if (Offset < 0 || !Source.Read(Offset, 4, Frame))
		{
			return Fail(OutError, TEXT("the MP3 data has no audio frame"));
		}
		const int32 Version = (Frame[1] >> 3) & 0x3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
		const int32 Layer = (Frame[1] >> 1) & 0x3;   // 1: layer III
		const int32 BitrateIndex = Frame[2] >> 4;
		const int32 RateIndex = (Frame[2] >> 2) & 0x3;
		static const int32 Rates[3] = {44100, 48000, 32000};
		static const int32 Mpeg1Layer3[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
		static const int32 Mpeg2Layer3[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
		// Rules out the reserved version, the other layers, the reserved rate index and the bit
		// rate indexes 0 and 15, which name no usable rate. This also keeps Rates within its three
		// entries and Kbps above zero.
		if (Version == 1 || Layer != 1 || RateIndex == 3 || BitrateIndex == 0 || BitrateIndex == 15)
		{
			return Fail(OutError, TEXT("the MP3 frame header is not a layer III header"));
		}
		// The table holds the MPEG-1 rates; MPEG-2 halves them and MPEG-2.5 quarters them, so
		// index 0 means 44100, 22050 or 11025.
		OutInfo.SampleRate = Rates[RateIndex] / (Version == 3 ? 1 : Version == 2 ? 2 : 4);
		OutInfo.NumChannels = (Frame[3] >> 6) == 3 ? 1 : 2;
		const int32 Kbps = Version == 3 ? Mpeg1Layer3[BitrateIndex] : Mpeg2Layer3[BitrateIndex];
		// Constant bit rate assumed: the length follows from the size.
		OutInfo.Duration = double(Source.Num() - Offset) * 8.0 / (Kbps * 1000.0);
		return true;
	}

	// Picks the reader from the first bytes, never from a file name. The signatures are tested
	// first and the MP3 sync bits last, as a bare MP3 stream has no signature of its own.
	bool ReadSound(const FByteSource& Source, StandIn::FSoundFileInfo& OutInfo, FString& OutError)
	{
		OutInfo = StandIn::FSoundFileInfo();
		// Zeroed because fewer than two bytes may be read into it; an empty source then matches no
		// format and ends in the error below.
		uint8 Head[2] = {};
		Source.Read(0, FMath::Min<int64>(2, Source.Num()), Head);
		if (Source.StartsWith(0, "RIFF") && Source.StartsWith(8, "WAVE"))
		{
			OutInfo.Format = TEXT("wav");
			return ReadWav(Source, OutInfo, OutError);
		}
		if (Source.StartsWith(0, "fLaC"))
		{
			OutInfo.Format = TEXT("flac");
			return ReadFlac(Source, OutInfo, OutError);
		}
		if (Source.StartsWith(0, "OggS"))
		{
			OutInfo.Format = TEXT("ogg");
			return ReadOgg(Source, OutInfo, OutError);
		}
		if (Source.StartsWith(0, "ID3") || (Source.Num() >= 2 && Head[0] == 0xFF && (Head[1] & 0xE0) == 0xE0))
		{
			OutInfo.Format = TEXT("mp3");
			return ReadMp3(Source, OutInfo, OutError);
		}
		return Fail(OutError, TEXT("the data is not a WAV, MP3, Ogg or FLAC file"));
	}

	// The first bytes of a payload, enough for any image header the readers look at.
	TArray<uint8> ReadHead(const StandIn::FBulkPayload& File)
	{
		constexpr int64 HeadBytes = int64(1) << 20;
		TArray<uint8> Head;
		Head.SetNumUninitialized(int32(FMath::Min(HeadBytes, File.Num())));
		// A failed read leaves an empty array, which matches no signature, so the caller reports
		// an unknown format.
		if (!File.Read(0, Head.Num(), Head.GetData()))
		{
			Head.Empty();
		}
		return Head;
	}
}

namespace StandIn
{
	// A true result for a PNG means that its chunks and inflated size were checked, while for a
	// JPEG only the segments up to the frame header were. After a failure OutInfo may already hold
	// a format size or other values, so go by the result.
	bool ReadImageFile(const TArray<uint8>& Bytes, FImageFileInfo& OutInfo, FString& OutError)
	{
		using namespace MediaFilesLocal;
		OutInfo = FImageFileInfo();
		static const uint8 PngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
		if (Bytes.Num() >= 8 && FMemory::Memcmp(Bytes.GetData(), PngSignature, 8) == 0)
		{
			return ReadPng(Bytes, OutInfo, OutError);
		}
		if (Bytes.Num() >= 3 && Bytes[0] == 0xFF && Bytes[1] == 0xD8 && Bytes[2] == 0xFF)
		{
			return ReadJpeg(Bytes, OutInfo, OutError);
		}
		return Fail(OutError, TEXT("the data is neither a PNG nor a JPEG image"));
	}

	bool ReadHdrImageFile(const TArray<uint8>& Bytes, FImageFileInfo& OutInfo, FString& OutExtension, FString& OutError)
	{
		using namespace MediaFilesLocal;
		OutInfo = FImageFileInfo();
		OutExtension.Empty();
		if (StartsWith(Bytes, 0, "#?RADIANCE\n") || StartsWith(Bytes, 0, "#?RGBE\n"))
		{
			OutExtension = TEXT("hdr");
			return ReadRadiance(Bytes, OutInfo, OutError);
		}
		// The length test covers the version field behind the magic number, since ReadExr starts
		// at offset 8.
		if (StartsWith(Bytes, 0, "\x76\x2f\x31\x01") && Bytes.Num() >= 8)
		{
			OutExtension = TEXT("exr");
			return ReadExr(Bytes, OutInfo, OutError);
		}
		return Fail(OutError, TEXT("the data is neither a Radiance HDR nor an OpenEXR image"));
	}

	bool ReadSoundFile(const TArray<uint8>& Bytes, FSoundFileInfo& OutInfo, FString& OutError)
	{
		return MediaFilesLocal::ReadSound(MediaFilesLocal::FByteSource(Bytes), OutInfo, OutError);
	}

	bool ReadSoundFile(const FBulkPayload& File, FSoundFileInfo& OutInfo, FString& OutError)
	{
		return MediaFilesLocal::ReadSound(MediaFilesLocal::FByteSource(File), OutInfo, OutError);
	}

	bool ReadImageFile(const FBulkPayload& File, FImageFileInfo& OutInfo, FString& OutError)
	{
		TArray<uint8> Head = MediaFilesLocal::ReadHead(File);
		// A PNG is checked chunk by chunk and inflated as it is read, a piece at a time: never held whole.
		static const uint8 PngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
		// When the head already holds the whole file, the in-memory reader below does the same
		// checks without reading again, so the piecewise path is kept for longer files.
		if (Head.Num() >= 8 && FMemory::Memcmp(Head.GetData(), PngSignature, 8) == 0 && Head.Num() < File.Num())
		{
			return MediaFilesLocal::ReadPng(File, OutInfo, OutError);
		}
		return ReadImageFile(Head, OutInfo, OutError);
	}

	// Works on the head alone, so the header has to end within it; the pixel data beyond is not
	// examined.
	bool ReadHdrImageFile(const FBulkPayload& File, FImageFileInfo& OutInfo, FString& OutExtension, FString& OutError)
	{
		return ReadHdrImageFile(MediaFilesLocal::ReadHead(File), OutInfo, OutExtension, OutError);
	}

	// Writes 8-bit RGBA as a PNG with a single IDAT chunk. Rgba must hold Width * Height * 4
	// bytes, rows from top to bottom without padding, as the size is not checked here. An empty
	// array is returned if compression fails.
	TArray<uint8> EncodePng(int32 Width, int32 Height, const TArray<uint8>& Rgba)
	{
		using namespace MediaFilesLocal;
		auto PutU32 = [](TArray<uint8>& Out, uint32 Value) {
			for (int32 Shift = 24; Shift >= 0; Shift -= 8)
			{
				Out.Add(uint8(Value >> Shift));
			}
		};
		auto PutChunk = [&PutU32](TArray<uint8>& Out, const char* Type, const TArray<uint8>& Data) {
			PutU32(Out, uint32(Data.Num()));
			// Start is taken after the length has been written, so the CRC covers the type and the
			// data alone, as the readers above expect.
			const int32 Start = Out.Num();
			Out.Append(reinterpret_cast<const uint8*>(Type), 4);
			Out.Append(Data);
			PutU32(Out, uint32(crc32(0L, Out.GetData() + Start, uInt(Out.Num() - Start))));
		};
		// Filter byte 0 before each row.
		TArray<uint8> Raw;
		// Each row takes its pixels plus the filter byte: a 2x2 image needs 2 * (2 * 4 + 1) = 18
		// bytes.
		Raw.Reserve(int64(Height) * (int64(Width) * 4 + 1));
		for (int32 Y = 0; Y < Height; ++Y)
		{
			Raw.Add(0);
			Raw.Append(Rgba.GetData() + int64(Y) * Width * 4, Width * 4);
		}
		// Packed goes in as the capacity, zlib's worst case for this input, and comes back from
		// compress2 as the size really used. The array is cut to that size afterwards so that no
		// unwritten bytes reach the IDAT chunk.
		uLongf Packed = compressBound(uLong(Raw.Num()));
		TArray<uint8> Deflated;
		Deflated.SetNumUninitialized(int32(Packed));
		if (compress2(Deflated.GetData(), &Packed, Raw.GetData(), uLong(Raw.Num()), Z_BEST_SPEED) != Z_OK)
		{
			return {};
		}
		Deflated.SetNum(int32(Packed));
		TArray<uint8> Out;
		static const uint8 Signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
		Out.Append(Signature, 8);
		TArray<uint8> Header;
		PutU32(Header, uint32(Width));
		PutU32(Header, uint32(Height));
		// 8 bits, RGBA, deflate, no filter method, no interlace.
		Header.Append({8, 6, 0, 0, 0});
		PutChunk(Out, "IHDR", Header);
		PutChunk(Out, "IDAT", Deflated);
		PutChunk(Out, "IEND", TArray<uint8>());
		return Out;
	}
}
