// Bulk payloads: the files textures and sounds are imported from, kept out of memory, written after a package's
// document as raw bytes, and read back from the package file, whatever happens to that file or the imported
// one afterwards.
#include "world_test_helpers.h"

#include "AssetImportTask.h"
#include "AssetToolsModule.h"
#include "Engine/Texture2D.h"
#include "Misc/Base64.h"
#include "Sound/SoundWave.h"
#include "StandIn/FileReads.h"
#include "StandIn/MediaFiles.h"
#include "sound_file_fixtures.h"

#include <algorithm>
#include <fstream>
#include <regex>

using namespace WorldTest;

namespace
{
	std::string Text(const TArray<uint8>& Bytes)
	{
		return std::string(reinterpret_cast<const char*>(Bytes.GetData()), size_t(Bytes.Num()));
	}

	// Noise that no format reader mistakes for a header, and that Base64 or text would change.
	TArray<uint8> Noise(int32 Count, uint32 Seed)
	{
		TArray<uint8> Out;
		Out.SetNumUninitialized(Count);
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Seed = Seed * 1664525u + 1013904223u;
			Out[Index] = uint8(Seed >> 24);
		}
		return Out;
	}

	// The CRC-32 a PNG chunk carries over its type and data.
	uint32 PngCrc(const uint8* Data, int64 Count)
	{
		uint32 Crc = 0xFFFFFFFFu;
		for (int64 Index = 0; Index < Count; ++Index)
		{
			Crc ^= Data[Index];
			for (int Bit = 0; Bit < 8; ++Bit)
			{
				Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
			}
		}
		return ~Crc;
	}

	// Png with a chunk of Type and Data put before its IEND chunk.
	TArray<uint8> WithChunk(const TArray<uint8>& Png, const char* Type, const TArray<uint8>& Data)
	{
		TArray<uint8> Chunk;
		for (int32 Shift = 24; Shift >= 0; Shift -= 8)
		{
			Chunk.Add(uint8(uint32(Data.Num()) >> Shift));
		}
		Chunk.Append(reinterpret_cast<const uint8*>(Type), 4);
		Chunk.Append(Data);
		const uint32 Crc = PngCrc(Chunk.GetData() + 4, Chunk.Num() - 4);
		for (int32 Shift = 24; Shift >= 0; Shift -= 8)
		{
			Chunk.Add(uint8(Crc >> Shift));
		}
		TArray<uint8> Out(Png.GetData(), Png.Num() - 12);
		Out.Append(Chunk);
		Out.Append(Png.GetData() + Png.Num() - 12, 12);
		return Out;
	}

	// A 16-bit WAV whose samples are noise, Seconds long at 8000 Hz mono.
	TArray<uint8> NoisyWav(double Seconds, uint32 Seed)
	{
		TArray<uint8> Wav = SoundFileFixtures::Wav(8000, 1, Seconds);
		const TArray<uint8> Samples = Noise(Wav.Num() - 44, Seed);
		FMemory::Memcpy(Wav.GetData() + 44, Samples.GetData(), Samples.Num());
		return Wav;
	}

	class BulkPayloads : public FWorldTest
	{
	protected:
		// Imports File through the asset tools as /Game/<Folder>/<Name>; the made asset or null.
		template <typename TAsset>
		TAsset* Import(const std::string& File, const TCHAR* Folder, const TCHAR* Name, bool bReplace = false)
		{
			UAssetImportTask* Task = NewObject<UAssetImportTask>(GetTransientPackage());
			Task->Filename = F(File);
			Task->DestinationPath = Folder;
			Task->DestinationName = Name;
			Task->bAutomated = true;
			Task->bReplaceExisting = bReplace;
			FAssetToolsModule::GetModule().Get().ImportAssetTasks({Task});
			return Task->GetObjects().Num() == 1 ? Cast<TAsset>(Task->GetObjects()[0]) : nullptr;
		}

		// The package file's document (the text before the NUL) and its payload bytes (after it).
		void Split(const std::string& Path, std::string& OutDocument, std::string& OutPayloads)
		{
			const std::string Bytes = OsTest::ReadBytes(Path);
			const size_t Nul = Bytes.find('\0');
			OutDocument = Bytes.substr(0, Nul);
			OutPayloads = Nul == std::string::npos ? std::string() : Bytes.substr(Nul + 1);
		}
	};
}

TEST_F(BulkPayloads, ImportedFilesAreSavedAsRawBytesAfterTheDocumentAndLoadBack)
{
	const TArray<uint8> Wav = NoisyWav(10.0, 7);
	OsTest::WriteBytes(Temp.Path("in/hit.wav"), Text(Wav));
	TArray<uint8> Pixels;
	Pixels.Init(0x40, 32 * 16 * 4);
	const TArray<uint8> Png = StandIn::EncodePng(32, 16, Pixels);
	OsTest::WriteBytes(Temp.Path("in/leaf.png"), Text(Png));

	USoundWave* Sound = Import<USoundWave>(Temp.Path("in/hit.wav"), TEXT("/Game/Audio"), TEXT("S_Hit"));
	UTexture2D* Texture = Import<UTexture2D>(Temp.Path("in/leaf.png"), TEXT("/Game/Tex"), TEXT("T_Leaf"));
	ASSERT_NE(Sound, nullptr);
	ASSERT_NE(Texture, nullptr);
	EXPECT_FALSE(Sound->GetStandInPayload().IsInMemory()) << "a sound of 160 kB is kept in a file, not in memory";
	ASSERT_TRUE(Save(Sound->GetOutermost()));
	ASSERT_TRUE(Save(Texture->GetOutermost()));

	struct FCase
	{
		const char* Name;
		std::string File;
		TArray<uint8> Bytes;
	};
	const FCase Cases[] = {
		{"sound", ContentFile("Audio/S_Hit.uasset"), Wav},
		{"texture", ContentFile("Tex/T_Leaf.uasset"), Png},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		std::string Document;
		std::string Payloads;
		Split(Case.File, Document, Payloads);
		EXPECT_EQ(Payloads, Text(Case.Bytes)) << "the file follows the document byte for byte";
		TSharedPtr<FJsonObject> Parsed;
		ASSERT_TRUE(FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(F(Document)), Parsed));
		EXPECT_EQ(Parsed->GetIntegerField(TEXT("version")), 2);
		EXPECT_EQ(Document.find(U8(FBase64::Encode(Case.Bytes.GetData(), 48))), std::string::npos) << "no Base64 of the file in the text";
	}

	// The imported file goes away; what loads back is read from the package file.
	std::filesystem::remove_all(Temp.Path("in"));
	DiscardGamePackages();
	const USoundWave* Loaded = LoadObject<USoundWave>(nullptr, TEXT("/Game/Audio/S_Hit.S_Hit"));
	const UTexture2D* LoadedTexture = LoadObject<UTexture2D>(nullptr, TEXT("/Game/Tex/T_Leaf.T_Leaf"));
	ASSERT_NE(Loaded, nullptr);
	ASSERT_NE(LoadedTexture, nullptr);
	EXPECT_EQ(Loaded->GetStandInFile(), Wav);
	EXPECT_EQ(Loaded->GetStandInFormat(), TEXT("wav"));
	EXPECT_FLOAT_EQ(Loaded->Duration, 10.0f);
	EXPECT_EQ(LoadedTexture->Source.GetStandInFile(), Png);
	EXPECT_EQ(LoadedTexture->GetSizeX(), 32);

	// A package without payloads stays a JSON document alone.
	std::string Document;
	std::string Payloads;
	UPackage* Plain = CreatePackage(TEXT("/Game/Tex/T_Plain"));
	UTexture2D* Generated = NewObject<UTexture2D>(Plain, TEXT("T_Plain"), RF_Public | RF_Standalone);
	Generated->Source.Init(2, 2, 1, 1, TSF_BGRA8);
	ASSERT_TRUE(Save(Plain));
	Split(ContentFile("Tex/T_Plain.uasset"), Document, Payloads);
	EXPECT_EQ(Document.size(), OsTest::ReadBytes(ContentFile("Tex/T_Plain.uasset")).size());
	EXPECT_EQ(ReadJson(ContentFile("Tex/T_Plain.uasset"))->GetIntegerField(TEXT("version")), 1);
}

TEST_F(BulkPayloads, ALoadedPayloadOutlivesItsPackageFileBeingReplacedOrDeleted)
{
	const TArray<uint8> First = NoisyWav(12.0, 1);
	const TArray<uint8> Second = NoisyWav(12.0, 2);
	OsTest::WriteBytes(Temp.Path("in/a.wav"), Text(First));
	OsTest::WriteBytes(Temp.Path("in/b.wav"), Text(Second));
	ASSERT_TRUE(Save(Import<USoundWave>(Temp.Path("in/a.wav"), TEXT("/Game/Audio"), TEXT("S_Take"))->GetOutermost()));
	DiscardGamePackages();
	const USoundWave* Loaded = LoadObject<USoundWave>(nullptr, TEXT("/Game/Audio/S_Take.S_Take"));
	ASSERT_NE(Loaded, nullptr);

	struct FCase
	{
		const char* Name;
		TFunction<void()> Change;
	};
	const FCase Cases[] = {
		// Another editor object saved over the same file (a re-import elsewhere, a restored backup).
		{"replaced by a save of other bytes", [&] {
			UPackage* Other = CreatePackage(TEXT("/Temp/OtherTake"));
			USoundWave* Wave = NewObject<USoundWave>(Other, TEXT("S_Take"), RF_Public | RF_Standalone);
			Wave->SetStandInFile(Second, TEXT("wav"));
			FSavePackageArgs Args;
			Args.SaveFlags = SAVE_NoError;
			ASSERT_TRUE(UPackage::SavePackage(Other, Wave, *F(ContentFile("Audio/S_Take.uasset")), Args));
		}},
		{"deleted", [&] { std::filesystem::remove(ContentFile("Audio/S_Take.uasset")); }},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Case.Change();
		EXPECT_EQ(Loaded->GetStandInFile(), First);
	}
}

TEST_F(BulkPayloads, ASoundIsImportedFromItsFileWithoutReadingItWhole)
{
	// 4 MiB of samples: the importer reads headers only, and a save writes the bytes in pieces.
	const TArray<uint8> Wav = NoisyWav(262.144, 3);
	OsTest::WriteBytes(Temp.Path("in/long.wav"), Text(Wav));
	StandIn::ResetLargestWholeFileRead();
	USoundWave* Sound = Import<USoundWave>(Temp.Path("in/long.wav"), TEXT("/Game/Audio"), TEXT("S_Long"));
	ASSERT_NE(Sound, nullptr);
	EXPECT_NEAR(Sound->Duration, 262.144f, 1e-3);
	std::filesystem::remove(Temp.Path("in/long.wav"));
	ASSERT_TRUE(Save(Sound->GetOutermost()));
	EXPECT_LT(StandIn::LargestWholeFileRead(), 1 << 20);
	EXPECT_EQ(std::filesystem::file_size(ContentFile("Audio/S_Long.uasset")) - size_t(Wav.Num()) < 64 * 1024, true)
		<< "the package holds the sound once, as bytes";
	EXPECT_EQ(Sound->GetStandInFile(), Wav) << "the copy taken at import outlives the imported file";
}

TEST_F(BulkPayloads, PayloadReadersAgreeWithTheReadersOfBytesInMemory)
{
	// An Ogg stream whose last page lies more than a reading window before the end, then trailing bytes.
	TArray<uint8> LongOgg = SoundFileFixtures::OggVorbis();
	LongOgg.Append(Noise(200000, 9));
	TArray<uint8> Tail = SoundFileFixtures::OggVorbis();
	Tail[6] = 0xC0; // the last page's granule differs from the first page's
	LongOgg.Append(Tail);
	LongOgg.Append(Noise(70000, 10));
	struct FCase
	{
		const char* Name;
		TArray<uint8> File;
	};
	const FCase Cases[] = {
		{"wav", NoisyWav(3.0, 4)},
		{"flac", SoundFileFixtures::Flac()},
		{"ogg", SoundFileFixtures::OggVorbis()},
		{"ogg with its last page far from the end", LongOgg},
		{"mp3", SoundFileFixtures::Mp3()},
		{"mp3 whose frames start past a reading window", [] {
			TArray<uint8> Mp3 = SoundFileFixtures::Bytes({'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0});
			Mp3.AddZeroed(100000);
			for (int32 Frame = 0; Frame < 100; ++Frame)
			{
				Mp3.Append(SoundFileFixtures::Bytes({0xFF, 0xFB, 0x90, 0x40}));
			}
			return Mp3;
		}()},
		{"not audio", Noise(100000, 11)},
		{"a wav cut short", SoundFileFixtures::Bytes({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'})},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		OsTest::WriteBytes(Temp.Path("in/case.bin"), Text(Case.File));
		StandIn::FBulkPayload File;
		FString Error;
		ASSERT_TRUE(StandIn::FBulkPayload::CopyFromFile(F(Temp.Path("in/case.bin")), File, Error)) << U8(Error);
		StandIn::FSoundFileInfo FromMemory;
		StandIn::FSoundFileInfo FromFile;
		FString MemoryError;
		FString FileError;
		const bool bMemory = StandIn::ReadSoundFile(Case.File, FromMemory, MemoryError);
		const bool bFile = StandIn::ReadSoundFile(File, FromFile, FileError);
		EXPECT_EQ(bFile, bMemory);
		EXPECT_EQ(FileError, MemoryError);
		EXPECT_EQ(FromFile.Format, FromMemory.Format);
		EXPECT_EQ(FromFile.NumChannels, FromMemory.NumChannels);
		EXPECT_EQ(FromFile.SampleRate, FromMemory.SampleRate);
		EXPECT_DOUBLE_EQ(FromFile.Duration, FromMemory.Duration);
	}
}

TEST_F(BulkPayloads, ImagePayloadReadersAgreeWithTheReadersOfBytesInMemory)
{
	// A PNG is checked a piece at a time from its payload, chunk CRCs and image data as they pass, never read
	// whole; every verdict and reason is the one the check of the bytes in memory gives.
	TArray<uint8> Pixels;
	Pixels.Init(77, 64 * 48 * 4);
	const TArray<uint8> Png = StandIn::EncodePng(64, 48, Pixels);
	const TArray<uint8> Padded = WithChunk(Png, "xpAd", Noise(3 << 20, 12));
	TArray<uint8> BadCrc = Padded;
	BadCrc[BadCrc.Num() - 20] ^= 0x55;
	TArray<uint8> Cut = Padded;
	Cut.SetNum(Padded.Num() / 2);
	// Signature and header, then the end: the image data chunk is put in by each row.
	TArray<uint8> HeaderOnly(Png.GetData(), 33);
	HeaderOnly.Append(Png.GetData() + Png.Num() - 12, 12);
	const TArray<uint8> DamagedData = WithChunk(HeaderOnly, "IDAT", Noise(200, 15));
	TArray<uint8> NoHeader = Png;
	NoHeader[12] = 'i';
	struct FCase
	{
		const char* Name;
		TArray<uint8> File;
		bool bValid;
	};
	const FCase Cases[] = {
		{"a PNG", Png, true},
		{"a PNG with a large private chunk", Padded, true},
		{"a chunk that fails its CRC", BadCrc, false},
		{"cut short", Cut, false},
		{"damaged image data", DamagedData, false},
		{"no header chunk first", NoHeader, false},
		{"image data with bytes past its stream", WithChunk(Png, "IDAT", Noise(100, 14)), true},
		{"no image data", HeaderOnly, false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		OsTest::WriteBytes(Temp.Path("in/image.png"), Text(Case.File));
		StandIn::FBulkPayload File;
		FString Error;
		ASSERT_TRUE(StandIn::FBulkPayload::CopyFromFile(F(Temp.Path("in/image.png")), File, Error)) << U8(Error);
		StandIn::FImageFileInfo FromMemory;
		StandIn::FImageFileInfo FromFile;
		FString MemoryError;
		FString FileError;
		const bool bMemory = StandIn::ReadImageFile(Case.File, FromMemory, MemoryError);
		StandIn::ResetLargestWholeFileRead();
		const bool bFile = StandIn::ReadImageFile(File, FromFile, FileError);
		EXPECT_LT(StandIn::LargestWholeFileRead(), 1 << 20) << "the file was read whole";
		EXPECT_EQ(bMemory, Case.bValid) << U8(MemoryError);
		EXPECT_EQ(bFile, bMemory);
		EXPECT_EQ(U8(FileError), U8(MemoryError));
		EXPECT_EQ(FromFile.Width, FromMemory.Width);
		EXPECT_EQ(FromFile.Height, FromMemory.Height);
		EXPECT_EQ(FromFile.Format, FromMemory.Format);
	}
}

TEST_F(BulkPayloads, ARegionOfAFileIsCopiedAsItsOwnPayload)
{
	// An image inside a model file becomes a payload of its own: exactly its bytes, outliving the model file;
	// a region the file does not hold is refused.
	const TArray<uint8> Model = Noise(3 << 20, 13);
	OsTest::WriteBytes(Temp.Path("in/model.bin"), Text(Model));
	struct FCase
	{
		const char* Name;
		int64 Offset;
		int64 Size;
		bool bCopied;
	};
	const FCase Cases[] = {
		{"a large region in the middle", 1000, 2 << 20, true},
		{"a small region", 17, 300, true},
		{"the whole file", 0, 3 << 20, true},
		{"past the end", (3 << 20) - 10, 11, false},
		{"before the start", -1, 10, false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		StandIn::FBulkPayload Region;
		FString Error;
		EXPECT_EQ(StandIn::FBulkPayload::CopyFromFileRegion(F(Temp.Path("in/model.bin")), Case.Offset, Case.Size, Region, Error), Case.bCopied) << U8(Error);
		if (Case.bCopied)
		{
			EXPECT_EQ(Region.Load(), TArray<uint8>(Model.GetData() + Case.Offset, int32(Case.Size)));
		}
	}
	StandIn::FBulkPayload Kept;
	FString Error;
	ASSERT_TRUE(StandIn::FBulkPayload::CopyFromFileRegion(F(Temp.Path("in/model.bin")), 5, 2 << 20, Kept, Error));
	std::filesystem::remove(Temp.Path("in/model.bin"));
	EXPECT_EQ(Kept.Load(), TArray<uint8>(Model.GetData() + 5, 2 << 20)) << "the copy outlives the model file";
}

TEST_F(BulkPayloads, PackagesOfEarlierFormsAndDamagedPayloadsLoadWhatTheyCan)
{
	// A package written before payloads existed keeps its sound Base64 in the object's data.
	const TArray<uint8> Wav = SoundFileFixtures::Wav(8000, 1, 0.25);
	const std::string Old = "{\"format\":\"dravik-standin-package\",\"version\":1,\"package\":\"/Game/Audio/S_Old\",\"imports\":[],"
		"\"assets\":[{\"name\":\"S_Old\",\"class\":\"/Script/Engine.SoundWave\",\"tags\":{}}],"
		"\"objects\":[{\"path\":\"S_Old\",\"outer\":\"\",\"class\":\"/Script/Engine.SoundWave\",\"flags\":[\"Public\",\"Standalone\"],"
		"\"properties\":{},\"data\":{\"file\":\"" + U8(FBase64::Encode(Wav.GetData(), Wav.Num())) + "\"}}]}\n";
	OsTest::WriteBytes(ContentFile("Audio/S_Old.uasset"), Old);
	const USoundWave* Earlier = LoadObject<USoundWave>(nullptr, TEXT("/Game/Audio/S_Old.S_Old"));
	ASSERT_NE(Earlier, nullptr);
	EXPECT_EQ(Earlier->GetStandInFile(), Wav);

	// A payload the file does not hold (cut off after the save) loads the object without its file.
	const TArray<uint8> Long = NoisyWav(10.0, 5);
	OsTest::WriteBytes(Temp.Path("in/cut.wav"), Text(Long));
	ASSERT_TRUE(Save(Import<USoundWave>(Temp.Path("in/cut.wav"), TEXT("/Game/Audio"), TEXT("S_Cut"))->GetOutermost()));
	DiscardGamePackages();
	std::filesystem::resize_file(ContentFile("Audio/S_Cut.uasset"), std::filesystem::file_size(ContentFile("Audio/S_Cut.uasset")) - 100);
	const USoundWave* Cut = LoadObject<USoundWave>(nullptr, TEXT("/Game/Audio/S_Cut.S_Cut"));
	ASSERT_NE(Cut, nullptr);
	EXPECT_TRUE(Cut->GetStandInPayload().IsEmpty());
}

TEST_F(BulkPayloads, APackageThatLiesAboutItsPayloadOrPixelsIsNotReadPastWhatItHolds)
{
	// A package file is outside input: one whose payload entry or raw pixel size says more than the file holds
	// loads its texture without that source (or not at all), and nothing is read past the file or sized from a
	// count that overflows. The intact files load whole.
	TArray<uint8> Pixels;
	Pixels.Init(0x40, 16 * 8 * 4);
	OsTest::WriteBytes(Temp.Path("in/leaf.png"), Text(StandIn::EncodePng(16, 8, Pixels)));
	ASSERT_TRUE(Save(Import<UTexture2D>(Temp.Path("in/leaf.png"), TEXT("/Game/Tex"), TEXT("T_Leaf"))->GetOutermost()));
	UPackage* Plain = CreatePackage(TEXT("/Game/Tex/T_Raw"));
	NewObject<UTexture2D>(Plain, TEXT("T_Raw"), RF_Public | RF_Standalone)->Source.Init(2, 2, 1, 1, TSF_BGRA8);
	ASSERT_TRUE(Save(Plain));
	const std::string Leaf = OsTest::ReadBytes(ContentFile("Tex/T_Leaf.uasset"));
	const std::string Raw = OsTest::ReadBytes(ContentFile("Tex/T_Raw.uasset"));
	// The file with the first match of Pattern in its document replaced.
	auto Edited = [](const std::string& File, const char* Pattern, const std::string& With)
	{
		const size_t Nul = std::min(File.find('\0'), File.size());
		return std::regex_replace(File.substr(0, Nul), std::regex(Pattern), With, std::regex_constants::format_first_only) + File.substr(Nul);
	};
	struct FCase
	{
		const char* Name;
		const TCHAR* Asset;
		std::string File;
		// The width the texture loads with: 0 without its source, -1 when it does not load at all.
		int32 Width;
	};
	const FCase Cases[] = {
		{"an intact file with a payload", TEXT("T_Leaf"), Leaf, 16},
		{"an intact file of raw pixels", TEXT("T_Raw"), Raw, 2},
		{"a payload cut short", TEXT("T_Leaf"), Leaf.substr(0, Leaf.size() - 20), 0},
		{"a payload longer than the file", TEXT("T_Leaf"), Edited(Leaf, "\"size\": [0-9]+", "\"size\": 9007199254740992"), 0},
		{"a payload before the file", TEXT("T_Leaf"), Edited(Leaf, "\"offset\": [0-9]+", "\"offset\": -1"), 0},
		{"a payload offset at the end of numbers", TEXT("T_Leaf"), Edited(Leaf, "\"offset\": [0-9]+", "\"offset\": 9223372036854775807"), 0},
		{"a payload and no bytes after the document", TEXT("T_Leaf"), Leaf.substr(0, Leaf.find('\0')), 0},
		{"raw pixels whose count overflows", TEXT("T_Raw"), Edited(Edited(Raw, "\"width\": 2", "\"width\": 65536"), "\"height\": 2", "\"height\": 65536"), 0},
		{"raw pixels whose count wraps to the bytes given", TEXT("T_Raw"),
			Edited(Edited(Raw, "\"width\": 2", "\"width\": 1073741825"), "\"height\": 2", "\"height\": 4"), 0},
		{"a newer form", TEXT("T_Leaf"), Edited(Leaf, "\"version\": 2", "\"version\": 3"), -1},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		DiscardGamePackages();
		const FString Package = FString(TEXT("/Game/Tex/")) + Case.Asset;
		OsTest::WriteBytes(ContentFile("Tex/" + U8(Case.Asset) + ".uasset"), Case.File);
		const UTexture2D* Loaded = LoadObject<UTexture2D>(nullptr, *(Package + TEXT(".") + Case.Asset));
		if (Case.Width < 0)
		{
			EXPECT_EQ(Loaded, nullptr);
			continue;
		}
		ASSERT_NE(Loaded, nullptr);
		EXPECT_EQ(Loaded->Source.GetSizeX(), Case.Width);
		EXPECT_EQ(Loaded->Source.IsValid(), Case.Width > 0);
	}
}
