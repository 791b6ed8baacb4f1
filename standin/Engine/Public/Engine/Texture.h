// Stand-in for the engine's Engine/Texture.h: UTexture, the base of texture assets, with the editor-only
// source image (FTextureSource). The stand-in keeps the imported file itself (PNG, JPEG, .hdr or .exr) as the
// source, with its size, and no platform data.
#pragma once

#include "CoreMinimal.h"
#include "Engine/TextureDefines.h"
#include "StandIn/BulkPayload.h"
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
	bool IsValid() const { return SizeX > 0 && SizeY > 0 && (!File.IsEmpty() || Pixels.Num() > 0); }
	ETextureSourceCompressionFormat GetSourceCompression() const { return Compression; }

	// Stand-in only: the image file the texture was imported from, kept as a bulk payload (in memory when
	// given as bytes; a file it was imported or loaded from stays out of memory until read).
	void SetStandInFile(TArray<uint8> Bytes, ETextureSourceCompressionFormat FileFormat, int32 Width, int32 Height)
	{
		SetStandInPayload(StandIn::FBulkPayload::FromBytes(MoveTemp(Bytes)), FileFormat, Width, Height);
	}
	void SetStandInPayload(StandIn::FBulkPayload Payload, ETextureSourceCompressionFormat FileFormat, int32 Width, int32 Height)
	{
		File = MoveTemp(Payload);
		Compression = FileFormat;
		Pixels.Empty();
		Format = TSF_Invalid;
		SizeX = Width;
		SizeY = Height;
	}
	// The whole file in memory (a read of the payload).
	TArray<uint8> GetStandInFile() const { return File.Load(); }
	const StandIn::FBulkPayload& GetStandInPayload() const { return File; }

	// Raw pixels (a generated texture): the source is the pixel block itself, no file. Only mip 0 and one
	// slice are kept; BGRA8 is four bytes a pixel.
	void Init(int32 NewSizeX, int32 NewSizeY, int32 NewNumSlices, int32 NewNumMips, ETextureSourceFormat NewFormat, const uint8* NewData = nullptr);
	ETextureSourceFormat GetFormat() const { return Format; }
	int32 GetNumMips() const { return Format == TSF_Invalid ? 0 : 1; }
	// Null for a mip other than 0, or when the source holds a file rather than pixels.
	uint8* LockMip(int32 MipIndex);
	void UnlockMip(int32 MipIndex) {}
	const TArray<uint8>& GetStandInPixels() const { return Pixels; }

private:
	StandIn::FBulkPayload File;
	ETextureSourceCompressionFormat Compression = ETextureSourceCompressionFormat::TSCF_None;
	TArray<uint8> Pixels;
	ETextureSourceFormat Format = TSF_Invalid;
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
	UPROPERTY(EditAnywhere, Category = LevelOfDetail)
	TEnumAsByte<TextureGroup> LODGroup = TEXTUREGROUP_World;
	UPROPERTY(EditAnywhere, Category = LevelOfDetail)
	TEnumAsByte<TextureMipGenSettings> MipGenSettings = TMGS_FromTextureGroup;
	UPROPERTY(EditAnywhere, Category = Texture)
	bool VirtualTextureStreaming = false;

	virtual bool IsCurrentlyVirtualTextured() const { return VirtualTextureStreaming; }

	FTextureSource Source;
};
