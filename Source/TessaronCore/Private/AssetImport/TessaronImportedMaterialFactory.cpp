#include "AssetImport/TessaronImportedMaterialFactory.h"

#include "AssetRegistry/AssetRegistryModule.h"
#include "AssetToolsModule.h"
#include "Engine/Texture2D.h"
#include "Factories/MaterialFactoryNew.h"
#include "IAssetTools.h"
#include "MaterialEditingLibrary.h"
#include "Materials/Material.h"
#include "Materials/MaterialExpressionTextureSampleParameter2D.h"
#include "Misc/PackageName.h"
#include "Modules/ModuleManager.h"
#include "TessaronLogCategories.h"
#include "TessaronPackageSave.h"
#include "UObject/Package.h"
#include "UObject/SavePackage.h"
#include "UObject/UObjectGlobals.h"

namespace TessaronImportedMaterialFactory
{
	namespace
	{
		const TCHAR* const ParentFolder = TEXT("/Game/Dravik/Materials");
		const TCHAR* const StandardName = TEXT("M_Dravik_PBR_Standard");
		const TCHAR* const MaskedName = TEXT("M_Dravik_PBR_Masked");
		const TCHAR* const LegacyFolder = TEXT("/Game/Tessaron/Materials");
		const TCHAR* const LegacyName = TEXT("M_Tessaron_PBR_Standard");
		constexpr int32 MaskTextureSize = 8;

		bool IsDataTextureGroup(int32 Group)
		{
			return Group == TEXTUREGROUP_8BitData || Group == TEXTUREGROUP_16BitData;
		}

		UObject* LoadAssetAt(const FString& Folder, const FString& Name)
		{
			const FString PackageName = Folder + TEXT("/") + Name;
			const FString ObjectPath = PackageName + TEXT(".") + Name;
			if (UObject* Loaded = StaticFindObject(UObject::StaticClass(), nullptr, *ObjectPath))
			{
				return IsValid(Loaded) ? Loaded : nullptr;
			}
			if (!FPackageName::DoesPackageExist(PackageName))
			{
				return nullptr;
			}
			return StaticLoadObject(UObject::StaticClass(), nullptr, *ObjectPath, nullptr, LOAD_NoWarn | LOAD_Quiet);
		}

		void SaveImportedMaterialAsset(UObject* Object)
		{
			UPackage* Package = Object ? Object->GetOutermost() : nullptr;
			if (!Package)
			{
				return;
			}
			Package->MarkPackageDirty();
			const FString Filename = FPackageName::LongPackageNameToFilename(Package->GetName(), FPackageName::GetAssetPackageExtension());
			FSavePackageArgs Args;
			Args.TopLevelFlags = RF_Public | RF_Standalone;
			Args.SaveFlags = SAVE_NoError;
			if (!TessaronCore::SavePackageSafe(Package, Object, *Filename, Args))
			{
				UE_LOG(LogImportedMaterial, Warning,
					TEXT("Failed to save '%s'. The fix is applied in memory only and will be lost when the editor closes — check that the file is writable and checked out."),
					*Filename);
			}
		}

		void ApplyMaskTextureSettings(UTexture2D* Texture)
		{
			Texture->CompressionSettings = TC_Masks;
			Texture->SRGB = false;
			Texture->MipGenSettings = TMGS_NoMipmaps;
			Texture->LODGroup = TEXTUREGROUP_World;
			Texture->AddressX = TA_Clamp;
			Texture->AddressY = TA_Clamp;
			Texture->VirtualTextureStreaming = false;
		}

		uint8 ToMaskByte(float Channel)
		{
			return (uint8)FMath::RoundToInt(FMath::Clamp(Channel, 0.0f, 1.0f) * 255.0f);
		}

		UTexture2D* GetOrCreateSolidMaskTexture(const FString& Folder, const FString& Name, const FLinearColor& Color, bool bSave)
		{
			if (UTexture2D* Existing = Cast<UTexture2D>(LoadAssetAt(Folder, Name)))
			{
				if (Existing->CompressionSettings == TC_Masks && !Existing->SRGB && !Existing->VirtualTextureStreaming && !IsDataTextureGroup(Existing->LODGroup))
				{
					return Existing;
				}
				Existing->CompressionSettings = TC_Masks;
				Existing->SRGB = false;
				Existing->LODGroup = TEXTUREGROUP_World;
				Existing->VirtualTextureStreaming = false;
				UE_LOG(LogImportedMaterial, Log, TEXT("Reset the texture settings on '%s' — they had drifted away from what the parent material's sampler expects."),
					*Existing->GetOutermost()->GetName());
				if (bSave)
				{
					SaveImportedMaterialAsset(Existing);
				}
				return Existing;
			}
			UPackage* Package = CreatePackage(*(Folder + TEXT("/") + Name));
			UTexture2D* Texture = Package ? NewObject<UTexture2D>(Package, FName(*Name), RF_Public | RF_Standalone) : nullptr;
			if (!Texture)
			{
				return nullptr;
			}
			Texture->Source.Init(MaskTextureSize, MaskTextureSize, 1, 1, TSF_BGRA8);
			uint8* Pixels = Texture->Source.LockMip(0);
			if (!Pixels)
			{
				return nullptr;
			}
			const uint8 Bgra[4] = { ToMaskByte(Color.B), ToMaskByte(Color.G), ToMaskByte(Color.R), 255 };
			for (int32 Pixel = 0; Pixel < MaskTextureSize * MaskTextureSize; ++Pixel)
			{
				FMemory::Memcpy(Pixels + Pixel * 4, Bgra, 4);
			}
			Texture->Source.UnlockMip(0);
			ApplyMaskTextureSettings(Texture);
			FAssetRegistryModule::AssetCreated(Texture);
			Package->MarkPackageDirty();
			if (bSave)
			{
				SaveImportedMaterialAsset(Texture);
			}
			return Texture;
		}

		UTexture* ResolveDefaultTexture(const FImportedPbrSlot& Row, const FString& Folder, bool bSave)
		{
			if (Row.EngineTexturePath)
			{
				const FString Path = Row.EngineTexturePath;
				return LoadObject<UTexture>(nullptr, *(Path + TEXT(".") + FPackageName::GetShortName(Path)));
			}
			return GetOrCreateSolidMaskTexture(Folder, Row.GeneratedTextureName, Row.DefaultColor, bSave);
		}

		bool NeedsPbrSlotRepair(const UMaterialExpressionTextureSampleParameter2D* Parameter, const FImportedPbrSlot& Row, FString& OutReason)
		{
			if (!Parameter)
			{
				OutReason = TEXT("expression missing");
				return true;
			}
			if (!Parameter->Texture)
			{
				OutReason = TEXT("no texture bound");
				return true;
			}
			const EMaterialSamplerType Derived = UMaterialExpressionTextureBase::GetSamplerTypeForTexture(Parameter->Texture);
			FString SamplerError;
			if (!UMaterialExpressionTextureBase::VerifySamplerType(Parameter->Texture->GetPathName(), Derived, Parameter->Texture->SRGB,
					Parameter->SamplerType, SamplerError))
			{
				OutReason = SamplerError;
				return true;
			}
			const UTexture* ClassDefault = GetDefault<UMaterialExpressionTextureSampleParameter2D>()->Texture;
			if (ClassDefault && Parameter->Texture == ClassDefault
				&& !(Row.EngineTexturePath && ClassDefault->GetOutermost()->GetName() == Row.EngineTexturePath))
			{
				OutReason = TEXT("still bound to the expression class's default texture");
				return true;
			}
			return false;
		}

		bool ApplyPbrSlotDefaults(UMaterialExpressionTextureSampleParameter2D* Parameter, const FImportedPbrSlot& Row, const FString& Folder, bool bSave)
		{
			UTexture* Texture = ResolveDefaultTexture(Row, Folder, bSave);
			if (!Texture)
			{
				UE_LOG(LogImportedMaterial, Error, TEXT("Could not resolve the default texture for '%s'; leaving the parameter untouched."), Row.ParameterName);
				return false;
			}
			bool bChanged = false;
			if (Parameter->Texture != Texture)
			{
				Parameter->Texture = Texture;
				bChanged = true;
			}
			if (Parameter->SamplerType != (EMaterialSamplerType)Row.SamplerType)
			{
				Parameter->SamplerType = (EMaterialSamplerType)Row.SamplerType;
				bChanged = true;
			}
			return bChanged;
		}

		void ClearUseConstant(UMaterial* Material, EMaterialProperty Property)
		{
			switch (Property)
			{
			case MP_BaseColor: Material->BaseColor.UseConstant = false; break;
			case MP_EmissiveColor: Material->EmissiveColor.UseConstant = false; break;
			case MP_Normal: Material->Normal.UseConstant = false; break;
			case MP_Metallic: Material->Metallic.UseConstant = false; break;
			case MP_Roughness: Material->Roughness.UseConstant = false; break;
			case MP_AmbientOcclusion: Material->AmbientOcclusion.UseConstant = false; break;
			case MP_OpacityMask: Material->OpacityMask.UseConstant = false; break;
			default: break;
			}
		}

		bool ConnectToMaterialProperty(UMaterialExpression* Expression, const FString& OutputName, EMaterialProperty Property)
		{
			if (!UMaterialEditingLibrary::ConnectMaterialProperty(Expression, OutputName, Property))
			{
				return false;
			}
			ClearUseConstant(Expression->Material, Property);
			return true;
		}

		bool RepairPbrParentGraph(UMaterial* Material, const FString& Folder, bool bSave)
		{
			TMultiMap<FName, UMaterialExpressionTextureSampleParameter2D*> ByName;
			int32 LowestY = TNumericLimits<int32>::Lowest();
			for (UMaterialExpression* Expression : Material->GetExpressions())
			{
				if (!Expression)
				{
					continue;
				}
				LowestY = FMath::Max(LowestY, Expression->MaterialExpressionEditorY);
				if (UMaterialExpressionTextureSampleParameter2D* Parameter = Cast<UMaterialExpressionTextureSampleParameter2D>(Expression))
				{
					ByName.Add(Parameter->ParameterName, Parameter);
				}
			}
			bool bChanged = false;
			for (const FImportedPbrSlot& Row : GetPbrSlotTable())
			{
				TArray<UMaterialExpressionTextureSampleParameter2D*> Existing;
				ByName.MultiFind(FName(Row.ParameterName), Existing, true);
				if (Existing.Num() > 0)
				{
					for (UMaterialExpressionTextureSampleParameter2D* Parameter : Existing)
					{
						FString Reason;
						if (NeedsPbrSlotRepair(Parameter, Row, Reason))
						{
							UE_LOG(LogImportedMaterial, Log, TEXT("'%s': repairing parameter '%s' — %s"), *Material->GetName(), Row.ParameterName, *Reason);
							bChanged = ApplyPbrSlotDefaults(Parameter, Row, Folder, bSave) || bChanged;
						}
					}
					continue;
				}
				const EMaterialProperty Property = (EMaterialProperty)Row.MaterialProperty;
				const FExpressionInput* Input = Property != MP_MAX ? Material->GetExpressionInputForProperty(Property) : nullptr;
				if (Input && Input->IsConnected())
				{
					UE_LOG(LogImportedMaterial, Log,
						TEXT("'%s': no '%s' parameter, but its material property is already driven — treating that as deliberate and leaving it alone."),
						*Material->GetName(), Row.ParameterName);
					continue;
				}
				const int32 Y = LowestY == TNumericLimits<int32>::Lowest() ? -200 : FMath::Max(-200, LowestY + 220);
				UMaterialExpressionTextureSampleParameter2D* Parameter = Cast<UMaterialExpressionTextureSampleParameter2D>(
					UMaterialEditingLibrary::CreateMaterialExpression(Material, UMaterialExpressionTextureSampleParameter2D::StaticClass(), -400, Y));
				if (!Parameter)
				{
					continue;
				}
				LowestY = FMath::Max(LowestY, Y);
				Parameter->ParameterName = FName(Row.ParameterName);
				UTexture* Texture = ResolveDefaultTexture(Row, Folder, bSave);
				if (!Texture)
				{
					// Left unbound and unconnected; the next call repairs it as "no texture bound".
					UE_LOG(LogImportedMaterial, Error, TEXT("Could not resolve the default texture for '%s'; leaving the parameter untouched."), Row.ParameterName);
					Parameter->Texture = nullptr;
					continue;
				}
				Parameter->Texture = Texture;
				Parameter->SamplerType = (EMaterialSamplerType)Row.SamplerType;
				if (Property != MP_MAX)
				{
					ConnectToMaterialProperty(Parameter, FString(), Property);
				}
				bChanged = true;
			}
			return bChanged;
		}

		bool ApplyMaskedBlendSettings(UMaterial* Material, bool bMasked)
		{
			if (!bMasked || (Material->BlendMode == BLEND_Masked && Material->TwoSided))
			{
				return false;
			}
			Material->BlendMode = BLEND_Masked;
			Material->TwoSided = true;
			UE_LOG(LogImportedMaterial, Log, TEXT("'%s': set BlendMode=Masked, TwoSided=true."), *Material->GetName());
			return true;
		}

		IAssetTools* FindAssetTools()
		{
			FAssetToolsModule* Module = FModuleManager::LoadModulePtr<FAssetToolsModule>(TEXT("AssetTools"));
			return Module ? &Module->Get() : nullptr;
		}

		UMaterial* CreatePbrParent(const FString& Folder, const FString& Name, bool bSave, bool bMasked)
		{
			IAssetTools* AssetTools = FindAssetTools();
			if (!AssetTools)
			{
				return nullptr;
			}
			UMaterialFactoryNew* Factory = NewObject<UMaterialFactoryNew>(GetTransientPackage());
			UMaterial* Material = Cast<UMaterial>(AssetTools->CreateAsset(Name, Folder, UMaterial::StaticClass(), Factory));
			if (!Material)
			{
				return nullptr;
			}
			RepairPbrParentGraph(Material, Folder, bSave);
			ApplyMaskedBlendSettings(Material, bMasked);
			UMaterialEditingLibrary::RecompileMaterial(Material);
			if (bSave)
			{
				SaveImportedMaterialAsset(Material);
			}
			return Material;
		}

		UMaterialInterface* EnsurePbrParent(const FString& Folder, const FString& Name, bool bSave, bool bMasked)
		{
			UObject* Asset = LoadAssetAt(Folder, Name);
			if (!Asset)
			{
				return CreatePbrParent(Folder, Name, bSave, bMasked);
			}
			if (UMaterial* Material = Cast<UMaterial>(Asset))
			{
				bool bChanged = RepairPbrParentGraph(Material, Folder, bSave);
				bChanged = ApplyMaskedBlendSettings(Material, bMasked) || bChanged;
				if (bChanged)
				{
					UMaterialEditingLibrary::RecompileMaterial(Material);
					if (bSave)
					{
						SaveImportedMaterialAsset(Material);
					}
				}
				return Material;
			}
			UMaterialInterface* Interface = Cast<UMaterialInterface>(Asset);
			UE_LOG(LogImportedMaterial, Warning,
				TEXT("Imported-material parent '%s' is a %s, not a UMaterial — %s. If imported assets render as the default material, delete that asset and re-import to have Dravik rebuild it."),
				*Asset->GetPathName(), *Asset->GetClass()->GetName(), Interface ? TEXT("using it as-is") : TEXT("it cannot parent a material instance"));
			return Interface;
		}

		bool MigrateLegacyPbrParent(UObject* Legacy)
		{
			IAssetTools* AssetTools = FindAssetTools();
			if (!AssetTools)
			{
				return false;
			}
			if (AssetTools->RenameAssets({ FAssetRenameData(Legacy, ParentFolder, StandardName) }))
			{
				UE_LOG(LogImportedMaterial, Log,
					TEXT("Moved the imported-material parent to %s/%s (was %s/%s, from before the Tessaron -> Dravik rename). Existing material instances were repointed; run Fix Up Redirectors to clear any leftovers."),
					ParentFolder, StandardName, LegacyFolder, LegacyName);
				return true;
			}
			UE_LOG(LogImportedMaterial, Warning,
				TEXT("Could not move '%s' to %s/%s — using it where it is. This is expected if the asset registry is still discovering assets; the move will be retried on the next import."),
				*Legacy->GetPathName(), ParentFolder, StandardName);
			return false;
		}
	}

	TConstArrayView<FImportedPbrSlot> GetPbrSlotTable()
	{
		static const FImportedPbrSlot Table[] = {
			{ TEXT("baseColor"), TEXT("BaseColor"), SAMPLERTYPE_Color, TC_Default, true, TEXTUREGROUP_World,
				TEXT("/Engine/EngineResources/DefaultTexture"), nullptr, FLinearColor::White, MP_BaseColor },
			{ TEXT("normal"), TEXT("Normal"), SAMPLERTYPE_Normal, TC_Normalmap, false, TEXTUREGROUP_WorldNormalMap,
				TEXT("/Engine/EngineMaterials/DefaultNormal"), nullptr, FLinearColor(0.5f, 0.5f, 1.0f, 1.0f), MP_Normal },
			{ TEXT("ao"), TEXT("AO"), SAMPLERTYPE_Masks, TC_Masks, false, TEXTUREGROUP_World,
				nullptr, TEXT("T_Dravik_Mask_White"), FLinearColor::White, MP_AmbientOcclusion },
			{ TEXT("roughness"), TEXT("Roughness"), SAMPLERTYPE_Masks, TC_Masks, false, TEXTUREGROUP_World,
				nullptr, TEXT("T_Dravik_Mask_Gray50"), FLinearColor(0.5f, 0.5f, 0.5f, 1.0f), MP_Roughness },
			{ TEXT("metallic"), TEXT("Metallic"), SAMPLERTYPE_Masks, TC_Masks, false, TEXTUREGROUP_World,
				nullptr, TEXT("T_Dravik_Mask_Black"), FLinearColor::Black, MP_Metallic },
			{ TEXT("height"), TEXT("Height"), SAMPLERTYPE_Masks, TC_Masks, false, TEXTUREGROUP_World,
				nullptr, TEXT("T_Dravik_Mask_Black"), FLinearColor::Black, MP_MAX },
			{ TEXT("emissive"), TEXT("Emissive"), SAMPLERTYPE_Color, TC_Default, true, TEXTUREGROUP_World,
				TEXT("/Engine/EngineResources/Black"), nullptr, FLinearColor::Black, MP_EmissiveColor },
			{ TEXT("opacity"), TEXT("Opacity"), SAMPLERTYPE_Masks, TC_Masks, false, TEXTUREGROUP_World,
				nullptr, TEXT("T_Dravik_Mask_White"), FLinearColor::White, MP_OpacityMask },
		};
		return TConstArrayView<FImportedPbrSlot>(Table, UE_ARRAY_COUNT(Table));
	}

	const FImportedPbrSlot* FindPbrSlot(const FString& Role)
	{
		for (const FImportedPbrSlot& Row : GetPbrSlotTable())
		{
			if (!Role.IsEmpty() && Role.Equals(Row.Role, ESearchCase::IgnoreCase))
			{
				return &Row;
			}
		}
		return nullptr;
	}

	UMaterialInterface* GetImportedPbrParent(bool bMasked)
	{
		if (bMasked)
		{
			return EnsurePbrParent(ParentFolder, MaskedName, true, true);
		}
		if (LoadAssetAt(ParentFolder, StandardName))
		{
			return EnsurePbrParent(ParentFolder, StandardName, true, false);
		}
		if (UObject* Legacy = LoadAssetAt(LegacyFolder, LegacyName))
		{
			if (MigrateLegacyPbrParent(Legacy))
			{
				return EnsurePbrParent(ParentFolder, StandardName, true, false);
			}
			return EnsurePbrParent(LegacyFolder, LegacyName, true, false);
		}
		return EnsurePbrParent(ParentFolder, StandardName, true, false);
	}
}
