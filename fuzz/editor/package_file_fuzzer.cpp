// A package file on disk is outside input to the stand-in's world model: any bytes as a package file load
// or are refused without crashing, reading past the file or sizing anything from a count that overflows; a
// texture or sound that loads with a file reads it back whole, and saves and loads again. The same bytes
// through the image and sound readers, in memory and as a payload, are read the same way by both.
#include "FuzzCheck.h"

#include "Engine/Texture2D.h"
#include "Misc/FileHelper.h"
#include "Misc/PackageName.h"
#include "Sound/SoundWave.h"
#include "StandIn/BulkPayload.h"
#include "StandIn/MediaFiles.h"
#include "StandIn/PackageFiles.h"
#include "StandIn/Project.h"
#include "StandIn/StringInterop.h"
#include "UObject/Package.h"
#include "UObject/SavePackage.h"
#include "UObject/UObjectGlobals.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace
{
	const TCHAR* const PackageName = TEXT("/Game/Fuzz/P");

	// A project of its own in the scratch folder, made once.
	void MakeProject()
	{
		static const bool bMade = []
		{
			const std::filesystem::path Root = std::filesystem::path(FuzzSupport::ScratchFolder()) / "Proj";
			std::filesystem::create_directories(Root / "Content" / "Fuzz");
			FFileHelper::SaveStringToFile(TEXT("{\"FileVersion\": 3}\n"), *StandIn::FromUtf8((Root / "Proj.uproject").string()));
			StandIn::SetProjectFile(StandIn::FromUtf8((Root / "Proj.uproject").string()));
			return true;
		}();
		(void)bMade;
	}

	void Forget()
	{
		if (UPackage* Loaded = FindPackage(nullptr, PackageName))
		{
			StandIn::DiscardPackage(Loaded);
		}
	}

	// Every byte of the payload, read in pieces: what a loaded file promises is all there.
	int64 ReadAll(const StandIn::FBulkPayload& Payload)
	{
		int64 Seen = 0;
		FUZZ_CHECK(Payload.ForEachChunk(4096, [&Seen](const uint8*, int64 Count) { Seen += Count; return true; }), "a loaded payload reads whole");
		return Seen;
	}

	void ReadMedia(const TArray<uint8>& Bytes)
	{
		const StandIn::FBulkPayload Payload = StandIn::FBulkPayload::FromBytes(Bytes);
		StandIn::FSoundFileInfo FromBytes;
		StandIn::FSoundFileInfo FromPayload;
		FString BytesError;
		FString PayloadError;
		FUZZ_CHECK(StandIn::ReadSoundFile(Bytes, FromBytes, BytesError) == StandIn::ReadSoundFile(Payload, FromPayload, PayloadError),
			"a sound is read the same in memory and as a payload");
		StandIn::FImageFileInfo Image;
		FString Error;
		if (StandIn::ReadImageFile(Payload, Image, Error))
		{
			FUZZ_CHECK(Image.Width > 0 && Image.Height > 0, "an image read has a size");
		}
		FString Extension;
		if (StandIn::ReadHdrImageFile(Payload, Image, Extension, Error))
		{
			FUZZ_CHECK(Image.Width > 0 && Image.Height > 0, "an HDR image read has a size");
		}
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	MakeProject();
	TArray<uint8> Bytes;
	Bytes.Append(Data, static_cast<int32>(Size));
	ReadMedia(Bytes);

	Forget();
	const FString Filename = FPackageName::LongPackageNameToFilename(PackageName, FPackageName::GetAssetPackageExtension());
	FUZZ_CHECK(FFileHelper::SaveArrayToFile(Bytes, *Filename), "the package file is written");
	UPackage* Package = LoadPackage(nullptr, PackageName, LOAD_NoWarn | LOAD_Quiet);
	if (!Package)
	{
		return 0;
	}
	UObject* Asset = Package->FindAssetInPackage();
	int64 FileBytes = -1;
	if (const UTexture* Texture = Cast<UTexture>(Asset))
	{
		FileBytes = ReadAll(Texture->Source.GetStandInPayload());
		FUZZ_CHECK(Texture->Source.GetStandInPixels().Num() == 0 || int64(Texture->Source.GetSizeX()) * Texture->Source.GetSizeY() * 4 == Texture->Source.GetStandInPixels().Num(),
			"raw pixels are as many as the size says");
	}
	else if (const USoundWave* Sound = Cast<USoundWave>(Asset))
	{
		FileBytes = ReadAll(Sound->GetStandInPayload());
	}
	if (!Asset || FileBytes < 0)
	{
		Forget();
		return 0;
	}
	// What loaded saves and loads back with its file.
	FSavePackageArgs Args;
	Args.TopLevelFlags = RF_Public | RF_Standalone;
	Args.SaveFlags = SAVE_NoError;
	if (UPackage::SavePackage(Package, Asset, *Filename, Args))
	{
		Forget();
		UPackage* Again = LoadPackage(nullptr, PackageName, LOAD_NoWarn | LOAD_Quiet);
		FUZZ_CHECK(Again != nullptr, "a saved package loads again");
		UObject* AssetAgain = Again->FindAssetInPackage();
		if (const UTexture* Texture = Cast<UTexture>(AssetAgain))
		{
			FUZZ_CHECK(Texture->Source.GetStandInPayload().Num() == FileBytes, "a texture's file survives a save");
		}
		else if (const USoundWave* Sound = Cast<USoundWave>(AssetAgain))
		{
			FUZZ_CHECK(Sound->GetStandInPayload().Num() == FileBytes, "a sound's file survives a save");
		}
	}
	Forget();
	return 0;
}
