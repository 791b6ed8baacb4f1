// UTexture, UTexture2D, USoundBase and USoundWave: registration, and their imported files in package files
// (bulk payloads after the document; older files keep them Base64 in the object's data).
#include "Engine/Texture2D.h"
#include "Engine/TextureCube.h"
#include "Misc/Base64.h"
#include "Sound/SoundWave.h"
#include "StandIn/MediaFiles.h"
#include "StandIn/PackageFiles.h"
#include "StandIn/Reflection.h"
#include "UObject/AssetRegistryTagsContext.h"

STANDIN_BEGIN_ENUM(TextureCompressionSettings, "/Script/Engine")
	STANDIN_ENUM_VALUE(TC_Default);
	STANDIN_ENUM_VALUE(TC_Normalmap);
	STANDIN_ENUM_VALUE(TC_Masks);
	STANDIN_ENUM_VALUE(TC_Grayscale);
	STANDIN_ENUM_VALUE(TC_Displacementmap);
	STANDIN_ENUM_VALUE(TC_VectorDisplacementmap);
	STANDIN_ENUM_VALUE(TC_HDR);
	STANDIN_ENUM_VALUE(TC_EditorIcon);
	STANDIN_ENUM_VALUE(TC_Alpha);
	STANDIN_ENUM_VALUE(TC_DistanceFieldFont);
	STANDIN_ENUM_VALUE(TC_HDR_Compressed);
	STANDIN_ENUM_VALUE(TC_BC7);
	STANDIN_ENUM_VALUE(TC_HalfFloat);
	STANDIN_ENUM_VALUE(TC_LQ);
	STANDIN_ENUM_VALUE(TC_EncodedReflectionCapture);
	STANDIN_ENUM_VALUE(TC_SingleFloat);
	STANDIN_ENUM_VALUE(TC_HDR_F32);
STANDIN_END_ENUM()

STANDIN_BEGIN_ENUM(TextureGroup, "/Script/Engine")
	STANDIN_ENUM_VALUE(TEXTUREGROUP_World);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_WorldNormalMap);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_WorldSpecular);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_Character);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_CharacterNormalMap);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_CharacterSpecular);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_Weapon);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_WeaponNormalMap);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_WeaponSpecular);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_Vehicle);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_VehicleNormalMap);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_VehicleSpecular);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_Cinematic);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_Effects);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_EffectsNotFiltered);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_Skybox);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_UI);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_Lightmap);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_RenderTarget);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_MobileFlattened);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_ProcBuilding_Face);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_ProcBuilding_LightMap);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_Shadowmap);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_ColorLookupTable);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_Terrain_Heightmap);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_Terrain_Weightmap);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_Bokeh);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_IESLightProfile);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_Pixels2D);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_HierarchicalLOD);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_Impostor);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_ImpostorNormalDepth);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_8BitData);
	STANDIN_ENUM_VALUE(TEXTUREGROUP_16BitData);
STANDIN_END_ENUM()

STANDIN_BEGIN_ENUM(TextureMipGenSettings, "/Script/Engine")
	STANDIN_ENUM_VALUE(TMGS_FromTextureGroup);
	STANDIN_ENUM_VALUE(TMGS_SimpleAverage);
	STANDIN_ENUM_VALUE(TMGS_Sharpen0);
	STANDIN_ENUM_VALUE(TMGS_Sharpen1);
	STANDIN_ENUM_VALUE(TMGS_Sharpen2);
	STANDIN_ENUM_VALUE(TMGS_Sharpen3);
	STANDIN_ENUM_VALUE(TMGS_Sharpen4);
	STANDIN_ENUM_VALUE(TMGS_Sharpen5);
	STANDIN_ENUM_VALUE(TMGS_Sharpen6);
	STANDIN_ENUM_VALUE(TMGS_Sharpen7);
	STANDIN_ENUM_VALUE(TMGS_Sharpen8);
	STANDIN_ENUM_VALUE(TMGS_Sharpen9);
	STANDIN_ENUM_VALUE(TMGS_Sharpen10);
	STANDIN_ENUM_VALUE(TMGS_NoMipmaps);
	STANDIN_ENUM_VALUE(TMGS_LeaveExistingMips);
	STANDIN_ENUM_VALUE(TMGS_Blur1);
	STANDIN_ENUM_VALUE(TMGS_Blur2);
	STANDIN_ENUM_VALUE(TMGS_Blur3);
	STANDIN_ENUM_VALUE(TMGS_Blur4);
	STANDIN_ENUM_VALUE(TMGS_Blur5);
	STANDIN_ENUM_VALUE(TMGS_Unfiltered);
	STANDIN_ENUM_VALUE(TMGS_Angular);
STANDIN_END_ENUM()

STANDIN_BEGIN_ENUM(TextureAddress, "/Script/Engine")
	STANDIN_ENUM_VALUE(TA_Wrap);
	STANDIN_ENUM_VALUE(TA_Clamp);
	STANDIN_ENUM_VALUE(TA_Mirror);
STANDIN_END_ENUM()

STANDIN_BEGIN_CLASS(UTexture, UObject, "/Script/Engine")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
	STANDIN_PROPERTY(CompressionSettings, CPF_Edit, "Category=Compression");
	STANDIN_PROPERTY(SRGB, CPF_Edit, "Category=Texture");
	STANDIN_PROPERTY(LODGroup, CPF_Edit, "Category=LevelOfDetail");
	STANDIN_PROPERTY(MipGenSettings, CPF_Edit, "Category=LevelOfDetail");
	STANDIN_PROPERTY(VirtualTextureStreaming, CPF_Edit, "Category=Texture");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UTexture2D, UTexture, "/Script/Engine")
	STANDIN_PROPERTY(AddressX, CPF_Edit, "Category=Texture");
	STANDIN_PROPERTY(AddressY, CPF_Edit, "Category=Texture");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UTextureCube, UTexture, "/Script/Engine")
STANDIN_END_CLASS()

void FTextureSource::Init(int32 NewSizeX, int32 NewSizeY, int32 NewNumSlices, int32 NewNumMips, ETextureSourceFormat NewFormat, const uint8* NewData)
{
	File = StandIn::FBulkPayload();
	Compression = ETextureSourceCompressionFormat::TSCF_None;
	SizeX = FMath::Max(NewSizeX, 0);
	SizeY = FMath::Max(NewSizeY, 0);
	Format = NewFormat;
	const int32 BytesPerPixel = NewFormat == TSF_G8 ? 1 : (NewFormat == TSF_RGBA16 || NewFormat == TSF_RGBA16F) ? 8 : 4;
	Pixels.SetNumZeroed(SizeX * SizeY * BytesPerPixel);
	if (NewData && Pixels.Num() > 0)
	{
		FMemory::Memcpy(Pixels.GetData(), NewData, Pixels.Num());
	}
}

uint8* FTextureSource::LockMip(int32 MipIndex)
{
	return MipIndex == 0 && Pixels.Num() > 0 ? Pixels.GetData() : nullptr;
}

STANDIN_BEGIN_CLASS(USoundBase, UObject, "/Script/Engine")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
	STANDIN_PROPERTY(Duration, CPF_EditConst | CPF_AssetRegistrySearchable, "Category=Developer");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(USoundWave, USoundBase, "/Script/Engine")
	STANDIN_PROPERTY(bLooping, CPF_Edit, "Category=Sound");
	STANDIN_PROPERTY(NumChannels, CPF_EditConst | CPF_AssetRegistrySearchable, "Category=Info");
	STANDIN_PROPERTY(SampleRate, CPF_EditConst | CPF_AssetRegistrySearchable, "Category=Info");
STANDIN_END_CLASS()

namespace TextureAndSoundLocal
{
	// Packages written before payloads existed keep the file Base64 in "data" as "file".
	bool DecodeFile(const FJsonObject& Data, TArray<uint8>& OutBytes, FString& OutError)
	{
		FString Encoded;
		if (!Data.TryGetStringField(TEXT("file"), Encoded) || !FBase64::Decode(Encoded, OutBytes))
		{
			OutError = TEXT("\"file\" is not Base64 text");
			return false;
		}
		return true;
	}

	TArray<StandIn::FBulkPayload> FileAsPayloads(const StandIn::FBulkPayload& File)
	{
		TArray<StandIn::FBulkPayload> Payloads;
		if (!File.IsEmpty())
		{
			Payloads.Add(File);
		}
		return Payloads;
	}

	bool TakeOnePayload(const TArray<StandIn::FBulkPayload>& Payloads, StandIn::FBulkPayload& OutFile, FString& OutError)
	{
		if (Payloads.Num() != 1)
		{
			OutError = FString::Printf(TEXT("one payload expected, %d found"), Payloads.Num());
			return false;
		}
		OutFile = Payloads[0];
		return true;
	}

	// A generated texture keeps raw pixels: "format" "BGRA8", its size and the pixels in Base64.
	TSharedPtr<FJsonObject> SaveTextureSource(const UObject& Object)
	{
		const FTextureSource& Source = static_cast<const UTexture&>(Object).Source;
		if (Source.GetFormat() != TSF_BGRA8)
		{
			return nullptr;
		}
		TSharedPtr<FJsonObject> Data = MakeShared<FJsonObject>();
		Data->SetStringField(TEXT("format"), TEXT("BGRA8"));
		Data->SetNumberField(TEXT("width"), Source.GetSizeX());
		Data->SetNumberField(TEXT("height"), Source.GetSizeY());
		Data->SetStringField(TEXT("pixels"), FBase64::Encode(Source.GetStandInPixels().GetData(), Source.GetStandInPixels().Num()));
		return Data;
	}

	// An imported texture keeps its file as a payload.
	TArray<StandIn::FBulkPayload> SaveTexturePayloads(const UObject& Object)
	{
		return FileAsPayloads(static_cast<const UTexture&>(Object).Source.GetStandInPayload());
	}

	bool SetTextureFile(UObject& Object, const StandIn::FBulkPayload& File, FString& OutError)
	{
		StandIn::FImageFileInfo Info;
		FString HdrExtension;
		FString HdrError;
		if (!StandIn::ReadImageFile(File, Info, OutError) && !StandIn::ReadHdrImageFile(File, Info, HdrExtension, HdrError))
		{
			return false;
		}
		static_cast<UTexture&>(Object).Source.SetStandInPayload(File, Info.Format, Info.Width, Info.Height);
		return true;
	}

	bool LoadTextureSource(UObject& Object, const FJsonObject& Data, FString& OutError)
	{
		FString PixelFormat;
		if (Data.TryGetStringField(TEXT("format"), PixelFormat))
		{
			FString Encoded;
			TArray<uint8> Pixels;
			int32 Width = 0;
			int32 Height = 0;
			if (PixelFormat != TEXT("BGRA8") || !Data.TryGetNumberField(TEXT("width"), Width) || !Data.TryGetNumberField(TEXT("height"), Height)
				|| Width <= 0 || Height <= 0 || !Data.TryGetStringField(TEXT("pixels"), Encoded) || !FBase64::Decode(Encoded, Pixels)
				|| int64(Pixels.Num()) != int64(Width) * int64(Height) * 4)
			{
				OutError = TEXT("the texture's raw pixels do not match their format and size");
				return false;
			}
			static_cast<UTexture&>(Object).Source.Init(Width, Height, 1, 1, TSF_BGRA8, Pixels.GetData());
			return true;
		}
		TArray<uint8> Bytes;
		return DecodeFile(Data, Bytes, OutError) && SetTextureFile(Object, StandIn::FBulkPayload::FromBytes(MoveTemp(Bytes)), OutError);
	}

	bool LoadTexturePayloads(UObject& Object, const TArray<StandIn::FBulkPayload>& Payloads, FString& OutError)
	{
		StandIn::FBulkPayload File;
		return TakeOnePayload(Payloads, File, OutError) && SetTextureFile(Object, File, OutError);
	}

	TArray<StandIn::FBulkPayload> SaveSoundPayloads(const UObject& Object)
	{
		return FileAsPayloads(static_cast<const USoundWave&>(Object).GetStandInPayload());
	}

	bool SetSoundFile(UObject& Object, const StandIn::FBulkPayload& File, FString& OutError)
	{
		StandIn::FSoundFileInfo Info;
		if (!StandIn::ReadSoundFile(File, Info, OutError))
		{
			return false;
		}
		static_cast<USoundWave&>(Object).SetStandInPayload(File, Info.Format);
		return true;
	}

	bool LoadSoundFile(UObject& Object, const FJsonObject& Data, FString& OutError)
	{
		TArray<uint8> Bytes;
		return DecodeFile(Data, Bytes, OutError) && SetSoundFile(Object, StandIn::FBulkPayload::FromBytes(MoveTemp(Bytes)), OutError);
	}

	bool LoadSoundPayloads(UObject& Object, const TArray<StandIn::FBulkPayload>& Payloads, FString& OutError)
	{
		StandIn::FBulkPayload File;
		return TakeOnePayload(Payloads, File, OutError) && SetSoundFile(Object, File, OutError);
	}

	const StandIn::Reflection::FAutoRegister StandInAutoRegister_TextureAndSoundData([] {
		StandIn::RegisterObjectData(UTexture::StaticClass(), {&SaveTextureSource, &LoadTextureSource, &SaveTexturePayloads, &LoadTexturePayloads});
		StandIn::RegisterObjectData(USoundWave::StaticClass(), {nullptr, &LoadSoundFile, &SaveSoundPayloads, &LoadSoundPayloads});
	});
}

void UTexture2D::GetAssetRegistryTags(FAssetRegistryTagsContext Context) const
{
	UObject::GetAssetRegistryTags(Context);
	Context.AddTag(FAssetRegistryTag(TEXT("Dimensions"), FString::Printf(TEXT("%dx%d"), GetSizeX(), GetSizeY()), FAssetRegistryTag::TT_Dimensional));
}
