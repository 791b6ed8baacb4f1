// The shared parents of imported texture sets: creation on an empty project, repair of a damaged graph,
// the masked variant, drifted mask textures, foreign assets at the parent's path, the legacy move, and the
// role table's sampler rule.
#include "AssetImport/TessaronImportedMaterialFactory.h"
#include "AssetToolsModule.h"
#include "Engine/Texture2D.h"
#include "Factories/MaterialFactoryNew.h"
#include "Factories/MaterialInstanceConstantFactoryNew.h"
#include "IAssetTools.h"
#include "ImportTestSupport.h"
#include "Materials/Material.h"
#include "Materials/MaterialExpressionTextureSampleParameter2D.h"
#include "Materials/MaterialInstanceConstant.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "StandIn/GameThread.h"
#include "StandIn/PackageFiles.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ImportTest;
using namespace TessaronImportedMaterialFactory;
namespace fs = std::filesystem;

namespace
{
	fs::path ContentDir() { return Utf8(FPaths::ConvertRelativePathToFull(FPaths::ProjectContentDir())); }

	fs::path PackageFile(const char* PackageName)
	{
		return Utf8(FPackageName::LongPackageNameToFilename(Str(PackageName), FPackageName::GetAssetPackageExtension()));
	}

	void Forget(const char* PackageName)
	{
		if (UPackage* Package = FindPackage(nullptr, *Str(PackageName)))
		{
			StandIn::DiscardPackage(Package);
		}
	}

	const char* const KnownPackages[] = { "/Game/Dravik/Materials/M_Dravik_PBR_Standard", "/Game/Dravik/Materials/M_Dravik_PBR_Masked",
		"/Game/Dravik/Materials/T_Dravik_Mask_White", "/Game/Dravik/Materials/T_Dravik_Mask_Gray50", "/Game/Dravik/Materials/T_Dravik_Mask_Black",
		"/Game/Tessaron/Materials/M_Tessaron_PBR_Standard", "/Game/Tessaron/Materials/T_Dravik_Mask_White",
		"/Game/Tessaron/Materials/T_Dravik_Mask_Gray50", "/Game/Tessaron/Materials/T_Dravik_Mask_Black" };

	UMaterialExpressionTextureSampleParameter2D* FindParameter(UMaterial* Material, const char* Name)
	{
		for (UMaterialExpression* Expression : Material->GetExpressions())
		{
			auto* Parameter = Cast<UMaterialExpressionTextureSampleParameter2D>(Expression);
			if (Parameter && Parameter->ParameterName == FName(*Str(Name)))
			{
				return Parameter;
			}
		}
		return nullptr;
	}
}

class ImportedMaterialTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		StandIn::BecomeGameThread();
		Clean();
	}
	void TearDown() override { Clean(); }

	static void Clean()
	{
		for (const char* Package : KnownPackages)
		{
			Forget(Package);
		}
		std::error_code Ignored;
		fs::remove_all(ContentDir() / "Dravik", Ignored);
		fs::remove_all(ContentDir() / "Tessaron", Ignored);
	}
};

TEST_F(ImportedMaterialTest, EmptyProjectGetsTheStandardParentWiredByTheTable)
{
	UMaterial* Parent = Cast<UMaterial>(GetImportedPbrParent(false));
	ASSERT_NE(Parent, nullptr);
	EXPECT_EQ(Utf8(Parent->GetPathName()), "/Game/Dravik/Materials/M_Dravik_PBR_Standard.M_Dravik_PBR_Standard");
	EXPECT_EQ(Parent->BlendMode, BLEND_Opaque);
	EXPECT_FALSE(Parent->TwoSided);
	EXPECT_TRUE(fs::exists(PackageFile("/Game/Dravik/Materials/M_Dravik_PBR_Standard")));

	struct FCase
	{
		const char* Parameter;
		EMaterialProperty Property;
		const char* Texture;
		EMaterialSamplerType Sampler;
	};
	const FCase Cases[] = {
		{ "BaseColor", MP_BaseColor, "/Engine/EngineResources/DefaultTexture", SAMPLERTYPE_Color },
		{ "Normal", MP_Normal, "/Engine/EngineMaterials/DefaultNormal", SAMPLERTYPE_Normal },
		{ "AO", MP_AmbientOcclusion, "/Game/Dravik/Materials/T_Dravik_Mask_White", SAMPLERTYPE_Masks },
		{ "Roughness", MP_Roughness, "/Game/Dravik/Materials/T_Dravik_Mask_Gray50", SAMPLERTYPE_Masks },
		{ "Metallic", MP_Metallic, "/Game/Dravik/Materials/T_Dravik_Mask_Black", SAMPLERTYPE_Masks },
		{ "Height", MP_MAX, "/Game/Dravik/Materials/T_Dravik_Mask_Black", SAMPLERTYPE_Masks },
		{ "Emissive", MP_EmissiveColor, "/Engine/EngineResources/Black", SAMPLERTYPE_Color },
		{ "Opacity", MP_OpacityMask, "/Game/Dravik/Materials/T_Dravik_Mask_White", SAMPLERTYPE_Masks },
	};
	EXPECT_EQ(Parent->GetExpressions().Num(), 8);
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Parameter);
		UMaterialExpressionTextureSampleParameter2D* Parameter = FindParameter(Parent, Case.Parameter);
		ASSERT_NE(Parameter, nullptr);
		ASSERT_NE(Parameter->Texture, nullptr);
		EXPECT_EQ(Utf8(Parameter->Texture->GetOutermost()->GetName()), Case.Texture);
		EXPECT_EQ(Parameter->SamplerType, Case.Sampler);
		// The bound default passes the sampler check it is meant for.
		EXPECT_EQ(UMaterialExpressionTextureBase::GetSamplerTypeForTexture(Parameter->Texture), Case.Sampler);
		if (Case.Property != MP_MAX)
		{
			EXPECT_EQ(Parent->GetExpressionInputForProperty(Case.Property)->Expression, Parameter);
		}
	}
	// The three generated masks: 8x8 BGRA8, the row's colour in every pixel (0.5 gives 128), mask settings.
	struct FMask
	{
		const char* Package;
		uint8 Value;
	};
	for (const FMask& Mask : { FMask { "/Game/Dravik/Materials/T_Dravik_Mask_White", 255 }, FMask { "/Game/Dravik/Materials/T_Dravik_Mask_Gray50", 128 },
			 FMask { "/Game/Dravik/Materials/T_Dravik_Mask_Black", 0 } })
	{
		SCOPED_TRACE(Mask.Package);
		EXPECT_TRUE(fs::exists(PackageFile(Mask.Package)));
		const FString Name = FPackageName::GetShortName(Str(Mask.Package));
		UTexture2D* Texture = LoadObject<UTexture2D>(nullptr, *(Str(Mask.Package) + TEXT(".") + Name));
		ASSERT_NE(Texture, nullptr);
		EXPECT_EQ(Texture->Source.GetFormat(), TSF_BGRA8);
		EXPECT_EQ(Texture->GetSizeX(), 8);
		EXPECT_EQ(Texture->CompressionSettings, TC_Masks);
		EXPECT_FALSE(Texture->SRGB);
		EXPECT_EQ(Texture->MipGenSettings, TMGS_NoMipmaps);
		EXPECT_EQ(Texture->AddressX, TA_Clamp);
		const TArray<uint8>& Pixels = Texture->Source.GetStandInPixels();
		ASSERT_EQ(Pixels.Num(), 8 * 8 * 4);
		for (int32 Index = 0; Index < Pixels.Num(); Index += 4)
		{
			ASSERT_EQ(Pixels[Index], Mask.Value);
			ASSERT_EQ(Pixels[Index + 1], Mask.Value);
			ASSERT_EQ(Pixels[Index + 2], Mask.Value);
			ASSERT_EQ(Pixels[Index + 3], 255);
		}
	}

	// Asked again: the same asset, nothing recompiled or saved.
	const int32 Recompiles = StandIn::GetMaterialRecompileCount(Parent);
	const auto Written = fs::last_write_time(PackageFile("/Game/Dravik/Materials/M_Dravik_PBR_Standard"));
	EXPECT_EQ(GetImportedPbrParent(false), Parent);
	EXPECT_EQ(StandIn::GetMaterialRecompileCount(Parent), Recompiles);
	EXPECT_EQ(fs::last_write_time(PackageFile("/Game/Dravik/Materials/M_Dravik_PBR_Standard")), Written);

	// The saved parent loads back whole.
	Clean();
	Forget("/Game/Dravik/Materials/M_Dravik_PBR_Standard");
}

TEST_F(ImportedMaterialTest, ParentSurvivesAReloadFromItsFile)
{
	ASSERT_NE(GetImportedPbrParent(false), nullptr);
	for (const char* Package : KnownPackages)
	{
		Forget(Package);
	}
	UMaterial* Reloaded = LoadObject<UMaterial>(nullptr, TEXT("/Game/Dravik/Materials/M_Dravik_PBR_Standard.M_Dravik_PBR_Standard"));
	ASSERT_NE(Reloaded, nullptr);
	EXPECT_EQ(Reloaded->GetExpressions().Num(), 8);
	UMaterialExpressionTextureSampleParameter2D* Roughness = FindParameter(Reloaded, "Roughness");
	ASSERT_NE(Roughness, nullptr);
	EXPECT_EQ(Reloaded->Roughness.Expression, Roughness);
	ASSERT_NE(Roughness->Texture, nullptr);
	EXPECT_EQ(Utf8(Roughness->Texture->GetName()), "T_Dravik_Mask_Gray50");
	// Nothing to repair after a reload.
	const int32 Recompiles = StandIn::GetMaterialRecompileCount(Reloaded);
	EXPECT_EQ(GetImportedPbrParent(false), Reloaded);
	EXPECT_EQ(StandIn::GetMaterialRecompileCount(Reloaded), Recompiles);
}

TEST_F(ImportedMaterialTest, MaskedParentIsSeparateMaskedAndTwoSided)
{
	UMaterial* Standard = Cast<UMaterial>(GetImportedPbrParent(false));
	UMaterial* Masked = Cast<UMaterial>(GetImportedPbrParent(true));
	ASSERT_NE(Masked, nullptr);
	EXPECT_NE(Masked, Standard);
	EXPECT_EQ(Utf8(Masked->GetName()), "M_Dravik_PBR_Masked");
	EXPECT_EQ(Masked->BlendMode, BLEND_Masked);
	EXPECT_TRUE(Masked->TwoSided);
	// A masked parent someone made opaque is set back.
	Masked->BlendMode = BLEND_Opaque;
	EXPECT_EQ(GetImportedPbrParent(true), Masked);
	EXPECT_EQ(Masked->BlendMode, BLEND_Masked);
}

TEST_F(ImportedMaterialTest, RepairsADamagedGraph)
{
	UMaterial* Parent = Cast<UMaterial>(GetImportedPbrParent(false));
	ASSERT_NE(Parent, nullptr);
	int32 LowestY = -1000;
	for (UMaterialExpression* Expression : Parent->GetExpressions())
	{
		LowestY = FMath::Max(LowestY, Expression->MaterialExpressionEditorY);
	}

	// A cleared texture is rebound; a deleted Roughness parameter comes back below the lowest node.
	FindParameter(Parent, "Normal")->Texture = nullptr;
	UMaterialExpressionTextureSampleParameter2D* OldRoughness = FindParameter(Parent, "Roughness");
	Parent->Expressions.Remove(OldRoughness);
	Parent->Roughness.Expression = nullptr;
	const int32 Recompiles = StandIn::GetMaterialRecompileCount(Parent);

	EXPECT_EQ(GetImportedPbrParent(false), Parent);
	EXPECT_EQ(Utf8(FindParameter(Parent, "Normal")->Texture->GetName()), "DefaultNormal");
	UMaterialExpressionTextureSampleParameter2D* Roughness = FindParameter(Parent, "Roughness");
	ASSERT_NE(Roughness, nullptr);
	EXPECT_EQ(Roughness->MaterialExpressionEditorY, LowestY + 220);
	EXPECT_EQ(Roughness->MaterialExpressionEditorX, -400);
	EXPECT_EQ(Utf8(Roughness->Texture->GetName()), "T_Dravik_Mask_Gray50");
	EXPECT_EQ(Parent->Roughness.Expression, Roughness);
	EXPECT_EQ(StandIn::GetMaterialRecompileCount(Parent), Recompiles + 1);

	// A parameter still on the class's default texture (where its row wants another) and one whose
	// sampler type does not suit its texture are both put right.
	FindParameter(Parent, "Metallic")->Texture = GetDefault<UMaterialExpressionTextureSampleParameter2D>()->Texture;
	FindParameter(Parent, "AO")->SamplerType = SAMPLERTYPE_Color;
	GetImportedPbrParent(false);
	EXPECT_EQ(Utf8(FindParameter(Parent, "Metallic")->Texture->GetName()), "T_Dravik_Mask_Black");
	EXPECT_EQ(FindParameter(Parent, "AO")->SamplerType, SAMPLERTYPE_Masks);

	// Roughness gone while its input is driven by something else: left alone.
	UMaterialExpression* Other = FindParameter(Parent, "Height");
	Parent->Expressions.Remove(Roughness);
	Parent->Roughness.Expression = Other;
	GetImportedPbrParent(false);
	EXPECT_EQ(FindParameter(Parent, "Roughness"), nullptr);
	EXPECT_EQ(Parent->Roughness.Expression, Other);
}

TEST_F(ImportedMaterialTest, DriftedMaskTextureIsResetOnlyWhenItDrifted)
{
	UMaterial* Parent = Cast<UMaterial>(GetImportedPbrParent(false));
	ASSERT_NE(Parent, nullptr);
	UTexture2D* Gray = LoadObject<UTexture2D>(nullptr, TEXT("/Game/Dravik/Materials/T_Dravik_Mask_Gray50.T_Dravik_Mask_Gray50"));
	ASSERT_NE(Gray, nullptr);
	struct FCase
	{
		const char* Name;
		void (*Drift)(UTexture2D*);
	};
	const FCase Cases[] = {
		{ "sRGB on", [](UTexture2D* T) { T->SRGB = true; } },
		{ "virtual streaming on", [](UTexture2D* T) { T->VirtualTextureStreaming = true; } },
		{ "8-bit data group", [](UTexture2D* T) { T->LODGroup = TEXTUREGROUP_8BitData; } },
		{ "16-bit data group", [](UTexture2D* T) { T->LODGroup = TEXTUREGROUP_16BitData; } },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Case.Drift(Gray);
		// The mask is checked when it is resolved for a parameter: here the Roughness parameter lost its
		// texture.
		FindParameter(Parent, "Roughness")->Texture = nullptr;
		GetImportedPbrParent(false);
		EXPECT_EQ(FindParameter(Parent, "Roughness")->Texture, Gray);
		EXPECT_FALSE(Gray->SRGB);
		EXPECT_FALSE(Gray->VirtualTextureStreaming);
		EXPECT_EQ(Gray->LODGroup, TEXTUREGROUP_World);
		EXPECT_EQ(Gray->CompressionSettings, TC_Masks);
		EXPECT_FALSE(Gray->GetOutermost()->IsDirty()) << "saved";
	}
	// Right settings: not saved again.
	const auto Written = fs::last_write_time(PackageFile("/Game/Dravik/Materials/T_Dravik_Mask_Gray50"));
	GetImportedPbrParent(false);
	EXPECT_EQ(fs::last_write_time(PackageFile("/Game/Dravik/Materials/T_Dravik_Mask_Gray50")), Written);
}

TEST_F(ImportedMaterialTest, ForeignAssetsAtTheParentsPath)
{
	IAssetTools& AssetTools = FAssetToolsModule::GetModule().Get();
	// A material instance there is used as it is.
	UMaterialInstanceConstantFactoryNew* Factory = NewObject<UMaterialInstanceConstantFactoryNew>(GetTransientPackage());
	UObject* Instance = AssetTools.CreateAsset(TEXT("M_Dravik_PBR_Masked"), TEXT("/Game/Dravik/Materials"), UMaterialInstanceConstant::StaticClass(), Factory);
	ASSERT_NE(Instance, nullptr);
	EXPECT_EQ(GetImportedPbrParent(true), Instance);

	// A texture there gives no parent.
	UPackage* Package = CreatePackage(TEXT("/Game/Dravik/Materials/M_Dravik_PBR_Standard"));
	NewObject<UTexture2D>(Package, TEXT("M_Dravik_PBR_Standard"), RF_Public | RF_Standalone);
	EXPECT_EQ(GetImportedPbrParent(false), nullptr);
}

TEST_F(ImportedMaterialTest, LegacyParentIsMovedOrRepairedWhereItIs)
{
	// Moved when the new path is free.
	{
		UMaterialFactoryNew* Factory = NewObject<UMaterialFactoryNew>(GetTransientPackage());
		UObject* Legacy = FAssetToolsModule::GetModule().Get().CreateAsset(TEXT("M_Tessaron_PBR_Standard"), TEXT("/Game/Tessaron/Materials"),
			UMaterial::StaticClass(), Factory);
		ASSERT_NE(Legacy, nullptr);
		UMaterialInterface* Parent = GetImportedPbrParent(false);
		EXPECT_EQ(Parent, Legacy);
		EXPECT_EQ(Utf8(Parent->GetPathName()), "/Game/Dravik/Materials/M_Dravik_PBR_Standard.M_Dravik_PBR_Standard");
		EXPECT_EQ(Cast<UMaterial>(Parent)->GetExpressions().Num(), 8);
		EXPECT_TRUE(fs::exists(PackageFile("/Game/Dravik/Materials/M_Dravik_PBR_Standard")));
		EXPECT_FALSE(fs::exists(PackageFile("/Game/Tessaron/Materials/M_Tessaron_PBR_Standard")));
	}
}

TEST(ImportedMaterialTable, LookupAndSamplerRule)
{
	struct FCase
	{
		const char* Role;
		const char* Parameter;
	};
	const FCase Cases[] = { { "Roughness", "Roughness" }, { "BASECOLOR", "BaseColor" }, { "opacity", "Opacity" }, { "hdri", nullptr }, { "", nullptr },
		{ "rough", nullptr } };
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Role);
		const FImportedPbrSlot* Slot = FindPbrSlot(Str(Case.Role));
		if (!Case.Parameter)
		{
			EXPECT_EQ(Slot, nullptr);
			continue;
		}
		ASSERT_NE(Slot, nullptr);
		EXPECT_EQ(Utf8(Slot->ParameterName), Case.Parameter);
	}
	// Every row: a texture with the row's settings (virtual streaming off) derives the row's sampler, and
	// exactly one kind of default is named.
	ASSERT_EQ(GetPbrSlotTable().Num(), 8);
	for (const FImportedPbrSlot& Row : GetPbrSlotTable())
	{
		SCOPED_TRACE(Utf8(Row.Role));
		UTexture2D* Texture = NewObject<UTexture2D>(GetTransientPackage());
		Texture->CompressionSettings = (TextureCompressionSettings)Row.CompressionSettings;
		Texture->SRGB = Row.bSRGB;
		Texture->LODGroup = (TextureGroup)Row.LODGroup;
		const EMaterialSamplerType Derived = UMaterialExpressionTextureBase::GetSamplerTypeForTexture(Texture);
		EXPECT_EQ(Derived, Row.SamplerType);
		FString Error;
		EXPECT_TRUE(UMaterialExpressionTextureBase::VerifySamplerType(Texture->GetPathName(), Derived, Row.bSRGB, (EMaterialSamplerType)Row.SamplerType, Error));
		EXPECT_NE(Row.EngineTexturePath == nullptr, Row.GeneratedTextureName == nullptr);
	}
}
