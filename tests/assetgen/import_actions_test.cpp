// The stand-in editor's `ui` texture and sound imports: what they accept, the assets they make in the
// editor's world model, and the PNG export of an imported texture.
#include "AssetExportTask.h"
#include "AssetRegistry/AssetRegistryModule.h"
#include "Engine/Texture2D.h"
#include "Exporters/Exporter.h"
#include "Exporters/TextureExporterPNG.h"
#include "HAL/FileManager.h"
#include "ImportActions.h"
#include "Misc/Base64.h"
#include "Misc/FileHelper.h"
#include "Misc/OutputDeviceRedirector.h"
#include "Misc/PackageName.h"
#include "Sound/SoundWave.h"
#include "StandIn/EditorEngine.h"
#include "StandIn/MediaFiles.h"
#include "StandIn/PackageFiles.h"
#include "StandIn/Project.h"
#include "StandIn/StringInterop.h"
#include "TessaronJsonUtils.h"
#include "TessaronToolRegistry.h"
#include "UObject/Package.h"
#include "UObject/SavePackage.h"
#include "UObject/UObjectHash.h"
#include "UObject/UObjectGlobals.h"
#include "sound_file_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <zlib.h>
#include <string>

using namespace SoundFileFixtures;

namespace
{
	// Turns an FString into a std::string so that gtest can stream it into failure messages and
	// trace text.
	std::string U8(const FString& Text)
	{
		return StandIn::ToUtf8(Text);
	}

	// Builds a valid PNG of the given size with all four channels of each pixel at 0x80, so a 4 by
	// 4 image starts as 64 raw bytes. The content is uniform, which means two images differ only
	// through their dimensions.
	TArray<uint8> Png(int32 Width, int32 Height)
	{
		TArray<uint8> Rgba;
		Rgba.Init(0x80, Width * Height * 4);
		return StandIn::EncodePng(Width, Height, Rgba);
	}

	// A JPEG's markers up to its baseline frame header (no scan data: the stand-in reads only the size).
	TArray<uint8> Jpeg(int32 Width, int32 Height)
	{
		// The start marker, then a JFIF segment whose length 0x0010 counts its own two bytes plus
		// the 14 that follow. A reader that skips by this length lands exactly on the frame header
		// appended next.
		TArray<uint8> Out = Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
		// The frame header stores height before width, each as two bytes with the high one first.
		// For 320 by 200 that gives 0x00 0xC8 and then 0x01 0x40. Its length 0x000B covers one
		// colour component, so adding a component means changing the length as well.
		Out.Append(Bytes({0xFF, 0xC0, 0x00, 0x0B, 8, uint8(Height >> 8), uint8(Height), uint8(Width >> 8), uint8(Width), 1, 1, 0x11, 0}));
		Out.Append(Bytes({0xFF, 0xD9}));
		return Out;
	}

	class UiImports : public testing::Test
	{
	protected:
		void SetUp() override
		{
			// The process id keeps test processes that run at the same time out of each other's
			// directories. Within one process the tests share the path, which is why it is emptied
			// before use.
			Root = std::filesystem::temp_directory_path() / ("dravik_ui_imports_" + std::to_string(::getpid()));
			std::filesystem::remove_all(Root);
			// Content/Imports has to exist on disk: the texture cases that pass /Game/Imports as
			// destination rely on it being a folder rather than the name of a new asset.
			std::filesystem::create_directories(Root / "Proj/Content/Imports");
			FFileHelper::SaveStringToFile(TEXT("{\"FileVersion\": 3}\n"), *StandIn::FromUtf8((Root / "Proj/Proj.uproject").string()));
			// The project is set before the editor engine starts, and the file it names has
			// already been written by then.
			StandIn::SetProjectFile(StandIn::FromUtf8((Root / "Proj/Proj.uproject").string()));
			StandIn::StartEditorEngine();
			FAssetRegistryModule::GetRegistry();
			StandInEditor::RegisterImportActions();
		}

		void TearDown() override
		{
			// Undoes SetUp in reverse: the actions go first, then the engine, then the packages,
			// and the project paths and directory last.
			StandInEditor::UnregisterImportActions();
			StandIn::StopEditorEngine();
			TArray<UObject*> Packages;
			// The packages are collected into an array first, so discarding them does not disturb
			// the search that found them.
			GetObjectsOfClass(UPackage::StaticClass(), Packages);
			for (UObject* Package : Packages)
			{
				// Only top-level packages under /Game/ are dropped; engine and transient packages
				// stay. Without this, an asset such as /Game/Tex/T_D made by one test would still
				// be found by the next one in the same process.
				if (!Package->GetOuter() && Package->GetName().StartsWith(TEXT("/Game/")))
				{
					StandIn::DiscardPackage(static_cast<UPackage*>(Package));
				}
			}
			StandIn::ResetProjectAndEngineDirs();
			std::filesystem::remove_all(Root);
		}

		// Sends one import request and returns the action's result. An empty Hint leaves
		// format_hint out of the JSON altogether instead of sending an empty string. Extra is
		// pasted in just before the closing brace, so it must begin with a comma, as in
		// ,"replace_existing":true.
		static FTessaronActionResult Import(const TCHAR* Action, const FString& Destination, const TArray<uint8>& File, const FString& Hint,
			const FString& Extra = FString())
		{
			// Nothing is escaped here, so Destination and Hint must not contain quotes or
			// backslashes. The file bytes need no such care because Base64 uses neither.
			const FString Json = FString::Printf(TEXT("{\"destination\":\"%s\",\"bytes_b64\":\"%s\"%s%s}"), *Destination,
				*FBase64::Encode(File.GetData(), File.Num()), Hint.IsEmpty() ? TEXT("") : *FString::Printf(TEXT(",\"format_hint\":\"%s\""), *Hint), *Extra);
			return FTessaronToolRegistry::Get().ExecuteAction(TEXT("ui"), Action, FTessaronJsonUtils::Parse(Json));
		}

		std::filesystem::path Root;
	};
}

TEST_F(UiImports, Textures)
{
	TArray<uint8> BadCrc = Png(4, 4);
	// A PNG ends with a 12-byte IEND chunk, preceded by the 4-byte CRC of the chunk before it.
	// Twenty bytes from the end is therefore inside that chunk's data, and flipping one bit there
	// leaves the stored CRC wrong while all lengths stay right.
	BadCrc[BadCrc.Num() - 20] ^= 0x01;
	TArray<uint8> Truncated = Png(4, 4);
	// Removes the 12 bytes of IEND and two bytes of the preceding CRC, so the last remaining chunk
	// declares more bytes than the file has.
	Truncated.SetNum(Truncated.Num() - 14);
	// The header claims more rows than the image data holds (its CRC made right again).
	TArray<uint8> ShortImage = Png(4, 4);
	// Byte 23 is the lowest byte of the height: 8 bytes of signature, 4 of length, 4 of type and 4
	// of width come before the height at 20 to 23. The image now claims 8 rows but holds data for
	// 4.
	ShortImage[23] = 8;
	// The CRC of a PNG chunk covers its type and data but not its length, here 4 + 13 = 17 bytes
	// starting at offset 12.
	const uint32 HeaderCrc = uint32(crc32(0L, ShortImage.GetData() + 12, 17));
	for (int32 Index = 0; Index < 4; ++Index)
	{
		// Stores the CRC at offsets 29 to 32 with the highest byte first, using shifts of 24, 16,
		// 8 and 0. If it were left stale, the import would fail on the CRC and never reach the
		// check of the image data.
		ShortImage[29 + Index] = uint8(HeaderCrc >> (24 - 8 * Index));
	}

	struct FCase
	{
		const char* Name;
		FString Destination;
		TArray<uint8> File;
		FString Hint;
		FString Expected; // the asset path, or a part of the error
		// Zero marks a case that must be refused; Expected is then read as part of the error
		// message.
		int32 Width;
		int32 Height;
	};
	// Order matters for the two /Game/Imports cases: the first takes T_Imported, which is what
	// pushes the second to T_Imported_1. The refused cases with a usable destination share T_D, so
	// one lookup after the loop covers them all.
	const FCase Cases[] = {
		{"png into a package", TEXT("/Game/Tex/T_A"), Png(64, 48), TEXT("png"), TEXT("/Game/Tex/T_A"), 64, 48},
		{"jpeg without a hint", TEXT("/Game/Tex/T_B"), Jpeg(320, 200), FString(), TEXT("/Game/Tex/T_B"), 320, 200},
		{"jpeg hint spelled jpeg", TEXT("/Game/Tex/T_C"), Jpeg(8, 8), TEXT("JPEG"), TEXT("/Game/Tex/T_C"), 8, 8},
		{"an existing folder picks the name", TEXT("/Game/Imports"), Png(2, 2), TEXT("png"), TEXT("/Game/Imports/T_Imported"), 2, 2},
		{"and the next free one", TEXT("/Game/Imports/"), Png(2, 2), TEXT("png"), TEXT("/Game/Imports/T_Imported_1"), 2, 2},
		{"hint disagrees with the bytes", TEXT("/Game/Tex/T_D"), Png(2, 2), TEXT("jpg"), TEXT("format_hint is jpg but the bytes are png"), 0, 0},
		{"unknown hint", TEXT("/Game/Tex/T_D"), Png(2, 2), TEXT("webp"), TEXT("format_hint must be one of png | jpg"), 0, 0},
		{"not an image", TEXT("/Game/Tex/T_D"), Bytes({'G', 'I', 'F', '8', '9', 'a'}), FString(), TEXT("neither a PNG nor a JPEG"), 0, 0},
		{"png with a broken crc", TEXT("/Game/Tex/T_D"), BadCrc, FString(), TEXT("CRC"), 0, 0},
		{"png cut short", TEXT("/Game/Tex/T_D"), Truncated, FString(), TEXT("runs past the end"), 0, 0},
		{"png data shorter than its header says", TEXT("/Game/Tex/T_D"), ShortImage, FString(), TEXT("damaged or does not match"), 0, 0},
		{"jpeg without a frame header", TEXT("/Game/Tex/T_D"), Bytes({0xFF, 0xD8, 0xFF, 0xD9}), FString(), TEXT("frame header"), 0, 0},
		{"destination outside the content roots", TEXT("C:/Temp/T"), Png(2, 2), FString(), TEXT("not a valid long package name"), 0, 0},
		{"no destination", FString(), Png(2, 2), FString(), TEXT("Missing or empty required param: destination"), 0, 0},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FTessaronActionResult Result = Import(TEXT("import_texture_from_bytes"), Case.Destination, Case.File, Case.Hint);
		if (Case.Width == 0)
		{
			ASSERT_FALSE(Result.bSuccess);
			EXPECT_EQ(Result.ErrorCode, -32602);
			EXPECT_TRUE(Result.ErrorMessage.Contains(Case.Expected)) << U8(Result.ErrorMessage);
			continue;
		}
		ASSERT_TRUE(Result.bSuccess) << U8(Result.ErrorMessage);
		EXPECT_EQ(Result.Result->GetStringField(TEXT("asset_path")), Case.Expected);
		EXPECT_EQ(Result.Result->GetNumberField(TEXT("width")), Case.Width);
		EXPECT_EQ(Result.Result->GetNumberField(TEXT("height")), Case.Height);
		const UTexture2D* Texture = FindObject<UTexture2D>(nullptr, *Result.Result->GetStringField(TEXT("object_path")));
		ASSERT_NE(Texture, nullptr);
		EXPECT_EQ(Texture->GetSizeX(), Case.Width);
		// The texture keeps the imported file byte for byte, not a decoded or re-encoded copy; the
		// save and export tests build on this.
		EXPECT_EQ(Texture->Source.GetStandInFile(), Case.File);
		EXPECT_TRUE(Texture->GetPackage()->IsDirty());
		EXPECT_TRUE(FAssetRegistryModule::GetRegistry().GetAssetByObjectPath(FSoftObjectPath(Texture->GetPathName())).IsValid());
	}
	EXPECT_EQ(FindObject<UObject>(nullptr, TEXT("/Game/Tex/T_D.T_D")), nullptr) << "a refused import makes nothing";
}

TEST_F(UiImports, TextureSettingsAndReplacing)
{
	FTessaronActionResult First = Import(TEXT("import_texture_from_bytes"), TEXT("/Game/Tex/T_R"), Png(4, 4), TEXT("png"),
		TEXT(",\"settings\":{\"compression_settings\":\"TC_Normalmap\",\"srgb\":false}"));
	ASSERT_TRUE(First.bSuccess) << U8(First.ErrorMessage);
	UTexture2D* Texture = FindObject<UTexture2D>(nullptr, TEXT("/Game/Tex/T_R.T_R"));
	ASSERT_NE(Texture, nullptr);
	EXPECT_EQ(Texture->CompressionSettings, TC_Normalmap);
	EXPECT_FALSE(Texture->SRGB);

	// Unlike a sound, a texture whose name is taken is refused rather than given a numbered name.
	// The size check afterwards shows that the refusal left the 4 by 4 image alone.
	const FTessaronActionResult Again = Import(TEXT("import_texture_from_bytes"), TEXT("/Game/Tex/T_R"), Png(8, 2), TEXT("png"));
	ASSERT_FALSE(Again.bSuccess);
	EXPECT_TRUE(Again.ErrorMessage.Contains(TEXT("already exists at /Game/Tex/T_R"))) << U8(Again.ErrorMessage);
	EXPECT_EQ(Texture->GetSizeX(), 4);

	const FTessaronActionResult Replaced = Import(TEXT("import_texture_from_bytes"), TEXT("/Game/Tex/T_R"), Png(8, 2), TEXT("png"), TEXT(",\"replace_existing\":true"));
	ASSERT_TRUE(Replaced.bSuccess) << U8(Replaced.ErrorMessage);
	// Compares pointers: replacing fills the existing object with the new image, so the pointer
	// taken before the replacement stays usable and now reports a width of 8.
	EXPECT_EQ(FindObject<UTexture2D>(nullptr, TEXT("/Game/Tex/T_R.T_R")), Texture);
	EXPECT_EQ(Texture->GetSizeX(), 8);

	const FTessaronActionResult Bad = Import(TEXT("import_texture_from_bytes"), TEXT("/Game/Tex/T_S"), Png(4, 4), TEXT("png"),
		TEXT(",\"settings\":{\"compression_settings\":\"TC_Nonsense\"}"));
	EXPECT_FALSE(Bad.bSuccess);

	// A sound cannot replace a texture.
	const FTessaronActionResult Sound = Import(TEXT("import_sound_from_bytes"), TEXT("/Game/Tex/T_R"), Wav(8000, 1, 0.5), TEXT("wav"), TEXT(",\"replace_existing\":true"));
	ASSERT_FALSE(Sound.bSuccess);
	EXPECT_TRUE(Sound.ErrorMessage.Contains(TEXT("is a Texture2D, not a SoundWave"))) << U8(Sound.ErrorMessage);
}

TEST_F(UiImports, Sounds)
{
	struct FCase
	{
		const char* Name;
		TArray<uint8> File;
		FString Hint;
		FString Expected; // the format, or a part of the error
		// Zero marks a case that must be refused, as Width does for textures.
		int32 Rate;
		int32 Channels;
		double Seconds;
	};
	const FCase Cases[] = {
		{"wav", Wav(8000, 1, 1.5), TEXT("wav"), TEXT("wav"), 8000, 1, 1.5},
		{"flac", Flac(), TEXT("flac"), TEXT("flac"), 44100, 2, 2.0},
		{"ogg vorbis", OggVorbis(), TEXT("ogg"), TEXT("ogg"), 48000, 1, 2.0},
		{"mp3 after an id3 tag", Mp3(), TEXT("mp3"), TEXT("mp3"), 44100, 2, 1.0},
		{"wav without a hint", Wav(22050, 2, 1.0), FString(), TEXT("wav"), 22050, 2, 1.0},
		{"hint disagrees", Wav(8000, 1, 1.0), TEXT("mp3"), TEXT("format_hint is mp3 but the bytes are wav"), 0, 0, 0},
		{"not audio", Png(2, 2), FString(), TEXT("not a WAV, MP3, Ogg or FLAC"), 0, 0, 0},
		{"wav without data", Bytes({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}), FString(), TEXT("no valid format chunk"), 0, 0, 0},
		{"ogg of another codec", Bytes({'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 8, 'F', 'L', 'A', 'C'}),
			FString(), TEXT("neither Vorbis nor Opus"), 0, 0, 0},
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// The index advances for refused cases too, so every case has its own destination and no
		// import is renamed because of an earlier one.
		const FString Destination = FString::Printf(TEXT("/Game/Audio/S_%d"), Index++);
		const FTessaronActionResult Result = Import(TEXT("import_sound_from_bytes"), Destination, Case.File, Case.Hint, TEXT(",\"settings\":{\"loop\":true}"));
		if (Case.Rate == 0)
		{
			ASSERT_FALSE(Result.bSuccess);
			EXPECT_TRUE(Result.ErrorMessage.Contains(Case.Expected)) << U8(Result.ErrorMessage);
			continue;
		}
		ASSERT_TRUE(Result.bSuccess) << U8(Result.ErrorMessage);
		EXPECT_EQ(Result.Result->GetStringField(TEXT("asset_path")), Destination);
		EXPECT_EQ(Result.Result->GetStringField(TEXT("format")), Case.Expected);
		// The duration is a floating-point number, so it is compared to within a millisecond.
		EXPECT_NEAR(Result.Result->GetNumberField(TEXT("duration_seconds")), Case.Seconds, 1e-3);
		const USoundWave* Sound = FindObject<USoundWave>(nullptr, *Result.Result->GetStringField(TEXT("object_path")));
		ASSERT_NE(Sound, nullptr);
		EXPECT_EQ(Sound->SampleRate, Case.Rate);
		EXPECT_EQ(Sound->NumChannels, Case.Channels);
		EXPECT_TRUE(Sound->bLooping);
		EXPECT_EQ(Sound->GetStandInFile(), Case.File);
	}
}

TEST_F(UiImports, SoundsThatMayNotReplaceTakeTheNextFreeName)
{
	// What the audio actions' replace_existing text promises: without it, "_1", "_2" …; with it, in place.
	struct FCase
	{
		const char* Name;
		FString Extra;
		FString AssetPath;
	};
	const FCase Cases[] = {
		{"first", FString(), TEXT("/Game/Audio/S_Rep")},
		{"again", FString(), TEXT("/Game/Audio/S_Rep_1")},
		{"and again", FString(), TEXT("/Game/Audio/S_Rep_2")},
		{"replacing", TEXT(",\"replace_existing\":true"), TEXT("/Game/Audio/S_Rep")},
	};
	// Remembers the object made by the first import, so that the end of the test can tell
	// replacement in place from a new object under the same name.
	const USoundWave* First = nullptr;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FTessaronActionResult Result = Import(TEXT("import_sound_from_bytes"), TEXT("/Game/Audio/S_Rep"), Wav(8000, 1, 0.5), TEXT("wav"), Case.Extra);
		ASSERT_TRUE(Result.bSuccess) << U8(Result.ErrorMessage);
		EXPECT_EQ(Result.Result->GetStringField(TEXT("asset_path")), Case.AssetPath);
		const USoundWave* Sound = FindObject<USoundWave>(nullptr, *Result.Result->GetStringField(TEXT("object_path")));
		ASSERT_NE(Sound, nullptr);
		if (!First)
		{
			First = Sound;
		}
	}
	EXPECT_EQ(FindObject<USoundWave>(nullptr, TEXT("/Game/Audio/S_Rep.S_Rep")), First) << "replaced in place, references keep working";
}

TEST_F(UiImports, ImportedFilesSurviveSaveAndLoad)
{
	const TArray<uint8> Image = Png(16, 8);
	const TArray<uint8> Audio = Wav(8000, 1, 0.25);
	ASSERT_TRUE(Import(TEXT("import_texture_from_bytes"), TEXT("/Game/Kept/T_Kept"), Image, TEXT("png")).bSuccess);
	ASSERT_TRUE(Import(TEXT("import_sound_from_bytes"), TEXT("/Game/Kept/S_Kept"), Audio, TEXT("wav")).bSuccess);
	for (const TCHAR* Name : {TEXT("/Game/Kept/T_Kept"), TEXT("/Game/Kept/S_Kept")})
	{
		UPackage* Package = FindPackage(nullptr, Name);
		ASSERT_NE(Package, nullptr);
		FSavePackageArgs Args;
		Args.SaveFlags = SAVE_NoError;
		Args.Error = GLog;
		ASSERT_TRUE(UPackage::SavePackage(Package, Package->FindAssetInPackage(), *FPackageName::LongPackageNameToFilename(Name, FPackageName::GetAssetPackageExtension()), Args));
		// Dropping the package from memory forces LoadObject below to read the saved file.
		// Otherwise it could return the object that is still loaded, and the test would prove
		// nothing about saving.
		StandIn::DiscardPackage(Package);
	}
	const UTexture2D* Texture = LoadObject<UTexture2D>(nullptr, TEXT("/Game/Kept/T_Kept.T_Kept"));
	ASSERT_NE(Texture, nullptr);
	EXPECT_EQ(Texture->Source.GetStandInFile(), Image);
	EXPECT_EQ(Texture->GetSizeX(), 16);
	EXPECT_EQ(Texture->GetSizeY(), 8);
	const USoundWave* Sound = LoadObject<USoundWave>(nullptr, TEXT("/Game/Kept/S_Kept.S_Kept"));
	ASSERT_NE(Sound, nullptr);
	EXPECT_EQ(Sound->GetStandInFile(), Audio);
	EXPECT_EQ(Sound->SampleRate, 8000);
}

TEST_F(UiImports, PngExportWritesTheSourceImage)
{
	// Stops here if the PNG exporter class is absent, before the lookups by extension below depend
	// on it.
	ASSERT_NE(UTextureExporterPNG::StaticClass(), nullptr);
	const TArray<uint8> Image = Png(12, 6);
	ASSERT_TRUE(Import(TEXT("import_texture_from_bytes"), TEXT("/Game/Tex/T_Png"), Image, TEXT("png")).bSuccess);
	ASSERT_TRUE(Import(TEXT("import_texture_from_bytes"), TEXT("/Game/Tex/T_Jpg"), Jpeg(4, 4), TEXT("jpg")).bSuccess);
	struct FCase
	{
		const TCHAR* Texture;
		bool bExported;
	};
	for (const FCase& Case : {FCase{TEXT("/Game/Tex/T_Png.T_Png"), true}, FCase{TEXT("/Game/Tex/T_Jpg.T_Jpg"), false}})
	{
		SCOPED_TRACE(U8(Case.Texture));
		UTexture2D* Texture = FindObject<UTexture2D>(nullptr, Case.Texture);
		ASSERT_NE(Texture, nullptr);
		UExporter* Exporter = UExporter::FindExporter(Texture, TEXT("png"));
		// An exporter is found for the JPEG texture as well; it is running the task that fails,
		// not the lookup.
		ASSERT_NE(Exporter, nullptr);
		const FString File = StandIn::FromUtf8((Root / "export.png").string());
		// Both cases write to the same path. Without this delete, the refused JPEG case would find
		// the file left by the PNG case and loading it would succeed.
		IFileManager::Get().Delete(*File);
		UAssetExportTask* Task = NewObject<UAssetExportTask>(GetTransientPackage());
		Task->Object = Texture;
		Task->Exporter = Exporter;
		Task->Filename = File;
		Task->bAutomated = true;
		EXPECT_EQ(UExporter::RunAssetExportTask(Task), Case.bExported);
		TArray<uint8> Written;
		EXPECT_EQ(FFileHelper::LoadFileToArray(Written, *File), Case.bExported);
		if (Case.bExported)
		{
			// The exported file equals the imported one byte for byte, so the source image is
			// written out as it was stored.
			EXPECT_EQ(Written, Image);
		}
		else
		{
			EXPECT_EQ(Task->Errors.Num(), 1);
		}
	}
	// No exporter writes a sound as PNG.
	ASSERT_TRUE(Import(TEXT("import_sound_from_bytes"), TEXT("/Game/Tex/S_X"), Wav(8000, 1, 0.1), TEXT("wav")).bSuccess);
	// The sound was imported successfully just before, so the null result concerns the exporter
	// and not a missing asset.
	EXPECT_EQ(UExporter::FindExporter(FindObject<UObject>(nullptr, TEXT("/Game/Tex/S_X.S_X")), TEXT("PNG")), nullptr);
}
