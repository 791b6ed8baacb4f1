// Stand-in for the engine's Engine/EngineTypes.h: the file and directory path structs that settings use.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

// A file on disk, edited with a file picker.
USTRUCT(BlueprintType)
struct FFilePath
{
	GENERATED_BODY()

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = FilePath)
	FString FilePath;

	bool operator==(const FFilePath& Other) const { return FilePath == Other.FilePath; }
	bool operator!=(const FFilePath& Other) const { return !(*this == Other); }
};

// A directory on disk, edited with a directory picker.
USTRUCT(BlueprintType)
struct FDirectoryPath
{
	GENERATED_BODY()

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = Path)
	FString Path;

	bool operator==(const FDirectoryPath& Other) const { return Path == Other.Path; }
	bool operator!=(const FDirectoryPath& Other) const { return !(*this == Other); }
};

// What a world is for. (A fixed underlying type, so a stored byte of another value stays well-defined.)
namespace EWorldType
{
	enum Type : int
	{
		None,
		Game,
		Editor,
		PIE,
		EditorPreview,
		GamePreview,
		GameRPC,
		Inactive,
	};
}

// Whether a scene component may move or change after it was placed.
namespace EComponentMobility
{
	enum Type : int
	{
		Static,
		Stationary,
		Movable,
	};
}

// The channel a trace runs on; value 0 is the world's static geometry.
enum ECollisionChannel : int
{
	ECC_WorldStatic,
	ECC_WorldDynamic,
	ECC_Pawn,
	ECC_Visibility,
	ECC_Camera,
	ECC_PhysicsBody,
	ECC_Vehicle,
	ECC_Destructible,
	ECC_MAX,
};

// How a material's texture sample reads its texture.
UENUM()
enum EMaterialSamplerType : int
{
	SAMPLERTYPE_Color,
	SAMPLERTYPE_Grayscale,
	SAMPLERTYPE_Alpha,
	SAMPLERTYPE_Normal,
	SAMPLERTYPE_Masks,
	SAMPLERTYPE_DistanceFieldFont,
	SAMPLERTYPE_LinearColor,
	SAMPLERTYPE_LinearGrayscale,
	SAMPLERTYPE_Data,
	SAMPLERTYPE_External,
	SAMPLERTYPE_VirtualColor,
	SAMPLERTYPE_VirtualGrayscale,
	SAMPLERTYPE_VirtualAlpha,
	SAMPLERTYPE_VirtualNormal,
	SAMPLERTYPE_VirtualMasks,
	SAMPLERTYPE_VirtualLinearColor,
	SAMPLERTYPE_VirtualLinearGrayscale,
};

UENUM()
enum EBlendMode : int
{
	BLEND_Opaque,
	BLEND_Masked,
	BLEND_Translucent,
	BLEND_Additive,
	BLEND_Modulate,
	BLEND_AlphaComposite,
	BLEND_AlphaHoldout,
};

// How a material is lit; the stand-in keeps only the value.
UENUM()
enum EMaterialShadingModel : int
{
	MSM_Unlit,
	MSM_DefaultLit,
	MSM_Subsurface,
	MSM_PreintegratedSkin,
	MSM_ClearCoat,
	MSM_SubsurfaceProfile,
	MSM_TwoSidedFoliage,
	MSM_Hair,
	MSM_Cloth,
	MSM_Eye,
};
