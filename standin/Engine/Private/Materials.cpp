// Materials in the world model: UMaterial with its expression graph and main-node inputs, material
// instances, texture-sample expressions with the engine's sampler-type rule, and the engine's default
// textures that new texture parameters point at.
#include "Materials/Material.h"

#include "Engine/Texture2D.h"
#include "Materials/MaterialExpressionTextureSampleParameter2D.h"
#include "Materials/MaterialInstanceConstant.h"
#include "StandIn/MediaFiles.h"
#include "StandIn/PackageFiles.h"
#include "StandIn/Reflection.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

#include <mutex>
#include <unordered_map>

STANDIN_BEGIN_ENUM(EMaterialSamplerType, "/Script/Engine")
	STANDIN_ENUM_VALUE(SAMPLERTYPE_Color);
	STANDIN_ENUM_VALUE(SAMPLERTYPE_Grayscale);
	STANDIN_ENUM_VALUE(SAMPLERTYPE_Alpha);
	STANDIN_ENUM_VALUE(SAMPLERTYPE_Normal);
	STANDIN_ENUM_VALUE(SAMPLERTYPE_Masks);
	STANDIN_ENUM_VALUE(SAMPLERTYPE_DistanceFieldFont);
	STANDIN_ENUM_VALUE(SAMPLERTYPE_LinearColor);
	STANDIN_ENUM_VALUE(SAMPLERTYPE_LinearGrayscale);
	STANDIN_ENUM_VALUE(SAMPLERTYPE_Data);
	STANDIN_ENUM_VALUE(SAMPLERTYPE_External);
	STANDIN_ENUM_VALUE(SAMPLERTYPE_VirtualColor);
	STANDIN_ENUM_VALUE(SAMPLERTYPE_VirtualGrayscale);
	STANDIN_ENUM_VALUE(SAMPLERTYPE_VirtualAlpha);
	STANDIN_ENUM_VALUE(SAMPLERTYPE_VirtualNormal);
	STANDIN_ENUM_VALUE(SAMPLERTYPE_VirtualMasks);
	STANDIN_ENUM_VALUE(SAMPLERTYPE_VirtualLinearColor);
	STANDIN_ENUM_VALUE(SAMPLERTYPE_VirtualLinearGrayscale);
STANDIN_END_ENUM()

STANDIN_BEGIN_ENUM(EBlendMode, "/Script/Engine")
	STANDIN_ENUM_VALUE(BLEND_Opaque);
	STANDIN_ENUM_VALUE(BLEND_Masked);
	STANDIN_ENUM_VALUE(BLEND_Translucent);
	STANDIN_ENUM_VALUE(BLEND_Additive);
	STANDIN_ENUM_VALUE(BLEND_Modulate);
	STANDIN_ENUM_VALUE(BLEND_AlphaComposite);
	STANDIN_ENUM_VALUE(BLEND_AlphaHoldout);
STANDIN_END_ENUM()

STANDIN_BEGIN_ENUM(EMaterialShadingModel, "/Script/Engine")
	STANDIN_ENUM_VALUE(MSM_Unlit);
	STANDIN_ENUM_VALUE(MSM_DefaultLit);
	STANDIN_ENUM_VALUE(MSM_Subsurface);
	STANDIN_ENUM_VALUE(MSM_PreintegratedSkin);
	STANDIN_ENUM_VALUE(MSM_ClearCoat);
	STANDIN_ENUM_VALUE(MSM_SubsurfaceProfile);
	STANDIN_ENUM_VALUE(MSM_TwoSidedFoliage);
	STANDIN_ENUM_VALUE(MSM_Hair);
	STANDIN_ENUM_VALUE(MSM_Cloth);
	STANDIN_ENUM_VALUE(MSM_Eye);
STANDIN_END_ENUM()

STANDIN_BEGIN_ENUM(EMaterialParameterAssociation, "/Script/Engine")
	STANDIN_ENUM_VALUE(LayerParameter);
	STANDIN_ENUM_VALUE(BlendParameter);
	STANDIN_ENUM_VALUE(GlobalParameter);
STANDIN_END_ENUM()

STANDIN_BEGIN_STRUCT(FExpressionInput, "/Script/Engine")
	STANDIN_PROPERTY(Expression, CPF_None);
	STANDIN_PROPERTY(OutputIndex, CPF_None);
	STANDIN_PROPERTY(InputName, CPF_None);
STANDIN_END_STRUCT()

STANDIN_BEGIN_STRUCT(FColorMaterialInput, "/Script/Engine")
	STANDIN_PROPERTY(Expression, CPF_None);
	STANDIN_PROPERTY(OutputIndex, CPF_None);
	STANDIN_PROPERTY(InputName, CPF_None);
	STANDIN_BITFIELD_PROPERTY(UseConstant, CPF_None);
STANDIN_END_STRUCT()

STANDIN_BEGIN_STRUCT(FScalarMaterialInput, "/Script/Engine")
	STANDIN_PROPERTY(Expression, CPF_None);
	STANDIN_PROPERTY(OutputIndex, CPF_None);
	STANDIN_PROPERTY(InputName, CPF_None);
	STANDIN_BITFIELD_PROPERTY(UseConstant, CPF_None);
	STANDIN_PROPERTY(Constant, CPF_None);
STANDIN_END_STRUCT()

STANDIN_BEGIN_STRUCT(FVectorMaterialInput, "/Script/Engine")
	STANDIN_PROPERTY(Expression, CPF_None);
	STANDIN_PROPERTY(OutputIndex, CPF_None);
	STANDIN_PROPERTY(InputName, CPF_None);
	STANDIN_BITFIELD_PROPERTY(UseConstant, CPF_None);
STANDIN_END_STRUCT()

STANDIN_BEGIN_STRUCT(FMaterialParameterInfo, "/Script/Engine")
	STANDIN_PROPERTY(Name, CPF_None);
	STANDIN_PROPERTY(Association, CPF_None);
	STANDIN_PROPERTY(Index, CPF_None);
STANDIN_END_STRUCT()

STANDIN_BEGIN_STRUCT(FTextureParameterValue, "/Script/Engine")
	STANDIN_PROPERTY(ParameterInfo, CPF_None);
	STANDIN_PROPERTY(ParameterValue, CPF_None);
STANDIN_END_STRUCT()

STANDIN_BEGIN_CLASS(UMaterialInterface, UObject, "/Script/Engine")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMaterial, UMaterialInterface, "/Script/Engine")
	STANDIN_PROPERTY(BlendMode, CPF_Edit, "Category=Material");
	STANDIN_PROPERTY(TwoSided, CPF_Edit, "Category=Material");
	STANDIN_PROPERTY(ShadingModel, CPF_Edit, "Category=Material");
	STANDIN_PROPERTY(Expressions, CPF_None);
	STANDIN_PROPERTY(BaseColor, CPF_None);
	STANDIN_PROPERTY(Metallic, CPF_None);
	STANDIN_PROPERTY(Specular, CPF_None);
	STANDIN_PROPERTY(Roughness, CPF_None);
	STANDIN_PROPERTY(Normal, CPF_None);
	STANDIN_PROPERTY(EmissiveColor, CPF_None);
	STANDIN_PROPERTY(Opacity, CPF_None);
	STANDIN_PROPERTY(OpacityMask, CPF_None);
	STANDIN_PROPERTY(AmbientOcclusion, CPF_None);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMaterialInstance, UMaterialInterface, "/Script/Engine")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
	STANDIN_PROPERTY(Parent, CPF_Edit, "Category=MaterialInstance");
	STANDIN_PROPERTY(TextureParameterValues, CPF_Edit, "Category=MaterialInstance");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMaterialInstanceConstant, UMaterialInstance, "/Script/Engine")
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMaterialExpression, UObject, "/Script/Engine")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
	STANDIN_PROPERTY(MaterialExpressionEditorX, CPF_None);
	STANDIN_PROPERTY(MaterialExpressionEditorY, CPF_None);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMaterialExpressionTextureBase, UMaterialExpression, "/Script/Engine")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
	STANDIN_PROPERTY(Texture, CPF_Edit, "Category=MaterialExpressionTextureBase");
	STANDIN_PROPERTY(SamplerType, CPF_Edit, "Category=MaterialExpressionTextureBase");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMaterialExpressionTextureSample, UMaterialExpressionTextureBase, "/Script/Engine")
	STANDIN_PROPERTY(Coordinates, CPF_None);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMaterialExpressionTextureSampleParameter, UMaterialExpressionTextureSample, "/Script/Engine")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
	STANDIN_PROPERTY(ParameterName, CPF_Edit, "Category=MaterialExpressionTextureSampleParameter");
	STANDIN_PROPERTY(Group, CPF_Edit, "Category=MaterialExpressionTextureSampleParameter");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMaterialExpressionTextureSampleParameter2D, UMaterialExpressionTextureSampleParameter, "/Script/Engine")
STANDIN_END_CLASS()

namespace MaterialsStandIn
{
	void BuildWorldGridMaterial(UPackage* Package)
	{
		NewObject<UMaterial>(Package, TEXT("WorldGridMaterial"), (EObjectFlags)(RF_Public | RF_Standalone));
	}

	// The engine's small default textures: an 8 by 8 image of one colour with the settings the engine gives
	// them (the stand-in's guess for their pixels).
	void BuildSolidTexture(UPackage* Package, const TCHAR* Name, uint8 R, uint8 G, uint8 B, TextureCompressionSettings Compression, bool bSRGB)
	{
		UTexture2D* Texture = NewObject<UTexture2D>(Package, Name, (EObjectFlags)(RF_Public | RF_Standalone));
		TArray<uint8> Rgba;
		for (int32 Pixel = 0; Pixel < 64; ++Pixel)
		{
			Rgba.Append({ R, G, B, 255 });
		}
		Texture->Source.SetStandInFile(StandIn::EncodePng(8, 8, Rgba), ETextureSourceCompressionFormat::TSCF_PNG, 8, 8);
		Texture->CompressionSettings = Compression;
		Texture->SRGB = bSRGB;
		Texture->LODGroup = Compression == TC_Normalmap ? TEXTUREGROUP_WorldNormalMap : TEXTUREGROUP_World;
	}

	void BuildDefaultTexture(UPackage* Package) { BuildSolidTexture(Package, TEXT("DefaultTexture"), 128, 128, 128, TC_Default, true); }
	void BuildDefaultNormal(UPackage* Package) { BuildSolidTexture(Package, TEXT("DefaultNormal"), 128, 128, 255, TC_Normalmap, false); }
	void BuildBlack(UPackage* Package) { BuildSolidTexture(Package, TEXT("Black"), 0, 0, 0, TC_Default, true); }

	const StandIn::Reflection::FAutoRegister AutoRegisterEngineMaterials([] {
		StandIn::RegisterBuiltInPackage(TEXT("/Engine/EngineMaterials/WorldGridMaterial"), &BuildWorldGridMaterial);
		StandIn::RegisterBuiltInPackage(TEXT("/Engine/EngineResources/DefaultTexture"), &BuildDefaultTexture);
		StandIn::RegisterBuiltInPackage(TEXT("/Engine/EngineMaterials/DefaultNormal"), &BuildDefaultNormal);
		StandIn::RegisterBuiltInPackage(TEXT("/Engine/EngineResources/Black"), &BuildBlack);
	});

	std::mutex RecompileMutex;
	std::unordered_map<const UMaterial*, int32> RecompileCounts;

	const TCHAR* SamplerTypeName(EMaterialSamplerType Type)
	{
		static const TCHAR* const Names[] = { TEXT("Color"), TEXT("Grayscale"), TEXT("Alpha"), TEXT("Normal"), TEXT("Masks"),
			TEXT("Distance Field Font"), TEXT("Linear Color"), TEXT("Linear Grayscale"), TEXT("Data"), TEXT("External"),
			TEXT("Virtual Color"), TEXT("Virtual Grayscale"), TEXT("Virtual Alpha"), TEXT("Virtual Normal"), TEXT("Virtual Masks"),
			TEXT("Virtual Linear Color"), TEXT("Virtual Linear Grayscale") };
		return Type >= 0 && Type < UE_ARRAY_COUNT(Names) ? Names[Type] : TEXT("Unknown");
	}
}

UMaterial* UMaterial::GetDefaultMaterial(int32 Domain)
{
	return LoadObject<UMaterial>(nullptr, TEXT("/Engine/EngineMaterials/WorldGridMaterial.WorldGridMaterial"));
}

FExpressionInput* UMaterial::GetExpressionInputForProperty(EMaterialProperty InProperty)
{
	switch (InProperty)
	{
	case MP_BaseColor: return &BaseColor;
	case MP_Metallic: return &Metallic;
	case MP_Specular: return &Specular;
	case MP_Roughness: return &Roughness;
	case MP_Normal: return &Normal;
	case MP_EmissiveColor: return &EmissiveColor;
	case MP_Opacity: return &Opacity;
	case MP_OpacityMask: return &OpacityMask;
	case MP_AmbientOcclusion: return &AmbientOcclusion;
	default: return nullptr;
	}
}

UMaterial* UMaterialInstance::GetMaterial()
{
	// A chain of instances that loops back on itself has no material.
	TSet<UMaterialInterface*> Seen;
	UMaterialInterface* Current = Parent;
	while (Current && !Seen.Contains(Current))
	{
		Seen.Add(Current);
		if (UMaterial* Material = Cast<UMaterial>(Current))
		{
			return Material;
		}
		UMaterialInstance* Instance = Cast<UMaterialInstance>(Current);
		Current = Instance ? Instance->Parent : nullptr;
	}
	return nullptr;
}

void UMaterialInstanceConstant::SetTextureParameterValueEditorOnly(const FMaterialParameterInfo& ParameterInfo, UTexture* Value)
{
	for (FTextureParameterValue& Existing : TextureParameterValues)
	{
		if (Existing.ParameterInfo == ParameterInfo)
		{
			Existing.ParameterValue = Value;
			return;
		}
	}
	FTextureParameterValue Added;
	Added.ParameterInfo = ParameterInfo;
	Added.ParameterValue = Value;
	TextureParameterValues.Add(Added);
}

UTexture* UMaterialInstanceConstant::GetTextureParameterValueEditorOnly(const FMaterialParameterInfo& ParameterInfo) const
{
	for (const FTextureParameterValue& Existing : TextureParameterValues)
	{
		if (Existing.ParameterInfo == ParameterInfo)
		{
			return Existing.ParameterValue;
		}
	}
	return nullptr;
}

void UMaterialExpression::PostInitProperties()
{
	UObject::PostInitProperties();
	Material = Cast<UMaterial>(GetOuter());
}

UMaterialExpressionTextureSampleParameter2D::UMaterialExpressionTextureSampleParameter2D()
{
	// The default object is made while the class is being registered, too early to load a package; it
	// gets its texture when the first instance is made, before that instance copies its values.
	if (HasAnyFlags(RF_ClassDefaultObject))
	{
		return;
	}
	UMaterialExpressionTextureSampleParameter2D* Default = GetMutableDefault<UMaterialExpressionTextureSampleParameter2D>();
	if (!Default->Texture)
	{
		Default->Texture = LoadObject<UTexture2D>(nullptr, TEXT("/Engine/EngineResources/DefaultTexture.DefaultTexture"));
	}
	Texture = Default->Texture;
}

EMaterialSamplerType UMaterialExpressionTextureBase::GetSamplerTypeForTexture(const UTexture* Texture, bool ForceNoVT)
{
	if (!Texture)
	{
		return SAMPLERTYPE_Color;
	}
	const bool bVirtual = !ForceNoVT && Texture->VirtualTextureStreaming;
	if (Texture->LODGroup == TEXTUREGROUP_8BitData || Texture->LODGroup == TEXTUREGROUP_16BitData)
	{
		return bVirtual ? SAMPLERTYPE_VirtualLinearColor : SAMPLERTYPE_LinearColor;
	}
	switch (Texture->CompressionSettings)
	{
	case TC_Normalmap: return bVirtual ? SAMPLERTYPE_VirtualNormal : SAMPLERTYPE_Normal;
	case TC_Grayscale:
		return Texture->SRGB ? (bVirtual ? SAMPLERTYPE_VirtualGrayscale : SAMPLERTYPE_Grayscale)
							 : (bVirtual ? SAMPLERTYPE_VirtualLinearGrayscale : SAMPLERTYPE_LinearGrayscale);
	case TC_Masks: return bVirtual ? SAMPLERTYPE_VirtualMasks : SAMPLERTYPE_Masks;
	case TC_Alpha: return bVirtual ? SAMPLERTYPE_VirtualAlpha : SAMPLERTYPE_Alpha;
	case TC_DistanceFieldFont: return SAMPLERTYPE_DistanceFieldFont;
	default:
		return Texture->SRGB ? (bVirtual ? SAMPLERTYPE_VirtualColor : SAMPLERTYPE_Color)
							 : (bVirtual ? SAMPLERTYPE_VirtualLinearColor : SAMPLERTYPE_LinearColor);
	}
}

bool UMaterialExpressionTextureBase::VerifySamplerType(const FString& TexturePathName, EMaterialSamplerType CorrectSamplerType, bool bSRGB,
	EMaterialSamplerType SamplerType, FString& OutErrorMessage)
{
	if (SamplerType == CorrectSamplerType)
	{
		return true;
	}
	// The engine's wording is its own; the stand-in says the same things.
	OutErrorMessage = FString::Printf(TEXT("Sampler type is %s, should be %s for %s"), MaterialsStandIn::SamplerTypeName(SamplerType),
		MaterialsStandIn::SamplerTypeName(CorrectSamplerType), *TexturePathName);
	if (!bSRGB && (SamplerType == SAMPLERTYPE_Color || SamplerType == SAMPLERTYPE_VirtualColor))
	{
		OutErrorMessage += TEXT(" (the texture is not sRGB)");
	}
	return false;
}

namespace StandIn
{
	int32 GetMaterialRecompileCount(const UMaterial* Material)
	{
		std::lock_guard<std::mutex> Lock(MaterialsStandIn::RecompileMutex);
		const auto Found = MaterialsStandIn::RecompileCounts.find(Material);
		return Found == MaterialsStandIn::RecompileCounts.end() ? 0 : Found->second;
	}

	void NoteMaterialRecompile(const UMaterial* Material)
	{
		std::lock_guard<std::mutex> Lock(MaterialsStandIn::RecompileMutex);
		++MaterialsStandIn::RecompileCounts[Material];
	}
}
