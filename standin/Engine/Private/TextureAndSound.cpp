// UTexture, UTexture2D, USoundBase and USoundWave: registration, and their imported files in package files
// (Base64 in the object's data).
#include "Engine/Texture2D.h"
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

STANDIN_BEGIN_CLASS(UTexture, UObject, "/Script/Engine")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
	STANDIN_PROPERTY(CompressionSettings, CPF_Edit, "Category=Compression");
	STANDIN_PROPERTY(SRGB, CPF_Edit, "Category=Texture");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UTexture2D, UTexture, "/Script/Engine")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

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

	TSharedPtr<FJsonObject> EncodeFile(const TArray<uint8>& File)
	{
		if (File.Num() == 0)
		{
			return nullptr;
		}
		TSharedPtr<FJsonObject> Data = MakeShared<FJsonObject>();
		Data->SetStringField(TEXT("file"), FBase64::Encode(File.GetData(), File.Num()));
		return Data;
	}

	TSharedPtr<FJsonObject> SaveTextureSource(const UObject& Object)
	{
		return EncodeFile(static_cast<const UTexture&>(Object).Source.GetStandInFile());
	}

	bool LoadTextureSource(UObject& Object, const FJsonObject& Data, FString& OutError)
	{
		TArray<uint8> Bytes;
		StandIn::FImageFileInfo Info;
		if (!DecodeFile(Data, Bytes, OutError) || !StandIn::ReadImageFile(Bytes, Info, OutError))
		{
			return false;
		}
		static_cast<UTexture&>(Object).Source.SetStandInFile(MoveTemp(Bytes), Info.Format, Info.Width, Info.Height);
		return true;
	}

	TSharedPtr<FJsonObject> SaveSoundFile(const UObject& Object)
	{
		return EncodeFile(static_cast<const USoundWave&>(Object).GetStandInFile());
	}

	bool LoadSoundFile(UObject& Object, const FJsonObject& Data, FString& OutError)
	{
		TArray<uint8> Bytes;
		StandIn::FSoundFileInfo Info;
		if (!DecodeFile(Data, Bytes, OutError) || !StandIn::ReadSoundFile(Bytes, Info, OutError))
		{
			return false;
		}
		static_cast<USoundWave&>(Object).SetStandInFile(MoveTemp(Bytes), Info.Format);
		return true;
	}

	const StandIn::Reflection::FAutoRegister StandInAutoRegister_TextureAndSoundData([] {
		StandIn::RegisterObjectData(UTexture::StaticClass(), {&SaveTextureSource, &LoadTextureSource});
		StandIn::RegisterObjectData(USoundWave::StaticClass(), {&SaveSoundFile, &LoadSoundFile});
	});
}

void UTexture2D::GetAssetRegistryTags(FAssetRegistryTagsContext Context) const
{
	UObject::GetAssetRegistryTags(Context);
	Context.AddTag(FAssetRegistryTag(TEXT("Dimensions"), FString::Printf(TEXT("%dx%d"), GetSizeX(), GetSizeY()), FAssetRegistryTag::TT_Dimensional));
}
