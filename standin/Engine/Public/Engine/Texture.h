// Stand-in for the engine's Engine/Texture.h: UTexture, the base of texture assets, with the editor-only
// source image (FTextureSource). The stand-in keeps the imported file itself (PNG or JPEG) as the source,
// with its size, and no platform data.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

UENUM()
enum TextureCompressionSettings
{
	TC_Default,
	TC_Normalmap,
	TC_Masks,
	TC_Grayscale,
	TC_Displacementmap,
	TC_VectorDisplacementmap,
	TC_HDR,
	TC_EditorIcon,
	TC_Alpha,
	TC_DistanceFieldFont,
	TC_HDR_Compressed,
	TC_BC7,
	TC_HalfFloat,
	TC_LQ,
	TC_EncodedReflectionCapture,
	TC_SingleFloat,
	TC_HDR_F32,
};

// How the source bytes are compressed.
enum class ETextureSourceCompressionFormat : uint8
{
	TSCF_None,
	TSCF_PNG,
	TSCF_JPEG,
};

class ENGINE_API FTextureSource
{
public:
	int32 GetSizeX() const { return SizeX; }
	int32 GetSizeY() const { return SizeY; }
	bool IsValid() const { return SizeX > 0 && SizeY > 0 && Compressed.Num() > 0; }
	ETextureSourceCompressionFormat GetSourceCompression() const { return Compression; }

	// Stand-in only: the image file the texture was imported from.
	void SetStandInFile(TArray<uint8> Bytes, ETextureSourceCompressionFormat Format, int32 Width, int32 Height)
	{
		Compressed = MoveTemp(Bytes);
		Compression = Format;
		SizeX = Width;
		SizeY = Height;
	}
	const TArray<uint8>& GetStandInFile() const { return Compressed; }

private:
	TArray<uint8> Compressed;
	ETextureSourceCompressionFormat Compression = ETextureSourceCompressionFormat::TSCF_None;
	int32 SizeX = 0;
	int32 SizeY = 0;
};

UCLASS(Abstract)
class ENGINE_API UTexture : public UObject
{
	GENERATED_BODY()

public:
	UTexture() = default;

	UPROPERTY(EditAnywhere, Category = Compression)
	TEnumAsByte<TextureCompressionSettings> CompressionSettings = TC_Default;
	UPROPERTY(EditAnywhere, Category = Texture)
	// A bit field in the engine; a plain bool here (the stand-in's reflection has no bit fields).
	bool SRGB = true;

	FTextureSource Source;
};
