#include "ContentActions.h"

#include "Animation/Skeleton.h"
#include "Engine/SkeletalMesh.h"
#include "Engine/StaticMesh.h"
#include "Engine/Texture.h"
#include "MaterialEditingLibrary.h"
#include "Materials/Material.h"
#include "Materials/MaterialExpressionTextureSample.h"
#include "Misc/PackageName.h"
#include "NiagaraSystem.h"
#include "TessaronJsonUtils.h"
#include "TessaronPackagePath.h"
#include "TessaronParamSchema.h"
#include "TessaronToolRegistry.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

namespace StandInEditor
{
	namespace ContentActionsLocal
	{
		struct FRegistered
		{
			const TCHAR* Namespace;
			const TCHAR* Action;
		};
		TArray<FRegistered> GRegistered;

		FTessaronActionResult Invalid(const FString& Message)
		{
			return FTessaronActionResult::Error(Message, FTessaronJsonUtils::ErrInvalidParams);
		}

		FString Param(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, const FString& Default = FString())
		{
			FString Value;
			return Params.IsValid() && Params->TryGetStringField(Name, Value) ? Value : Default;
		}

		// An object path from a package path ("/Game/A/B" → "/Game/A/B.B") or an object path as given.
		FString ObjectPathOf(const FString& Path)
		{
			return Path.Contains(TEXT(".")) ? Path : Path + TEXT(".") + FPackageName::GetShortName(Path);
		}

		template <typename TAsset>
		TAsset* LoadAsset(const FString& Path)
		{
			return Path.IsEmpty() ? nullptr : LoadObject<TAsset>(nullptr, *ObjectPathOf(Path));
		}

		// The asset at PackageName, made when there is none yet.
		template <typename TAsset>
		TAsset* NewAsset(const FString& PackageName)
		{
			if (TAsset* Existing = LoadAsset<TAsset>(PackageName))
			{
				Existing->MarkPackageDirty();
				return Existing;
			}
			const FString Name = FPackageName::GetShortName(PackageName);
			TAsset* Asset = NewObject<TAsset>(CreatePackage(*PackageName), FName(*Name), (EObjectFlags)(RF_Public | RF_Standalone | RF_Transactional));
			Asset->MarkPackageDirty();
			return Asset;
		}

		bool ParseBlendMode(const FString& Text, EBlendMode& Out)
		{
			static const TPair<const TCHAR*, EBlendMode> Modes[] = {
				{TEXT("Opaque"), BLEND_Opaque}, {TEXT("Masked"), BLEND_Masked}, {TEXT("Translucent"), BLEND_Translucent},
				{TEXT("Additive"), BLEND_Additive}, {TEXT("Modulate"), BLEND_Modulate}, {TEXT("AlphaComposite"), BLEND_AlphaComposite},
				{TEXT("AlphaHoldout"), BLEND_AlphaHoldout},
			};
			FString Name = Text;
			Name.RemoveFromStart(TEXT("BLEND_"), ESearchCase::IgnoreCase);
			for (const TPair<const TCHAR*, EBlendMode>& Mode : Modes)
			{
				if (Name.Equals(Mode.Key, ESearchCase::IgnoreCase))
				{
					Out = Mode.Value;
					return true;
				}
			}
			return false;
		}

		FTessaronActionResult CreateParticleMaterial(const TSharedPtr<FJsonObject>& Params)
		{
			FString MaterialPath;
			const FString PathError = Tessaron::PackagePath::Validate(Param(Params, TEXT("asset_path")), MaterialPath);
			if (!PathError.IsEmpty())
			{
				return Invalid(FString::Printf(TEXT("asset_path: %s"), *PathError));
			}
			UTexture* Texture = LoadAsset<UTexture>(Param(Params, TEXT("texture")));
			if (!Texture)
			{
				return Invalid(FString::Printf(TEXT("texture not found: %s"), *Param(Params, TEXT("texture"))));
			}
			EBlendMode BlendMode = BLEND_Additive;
			if (!ParseBlendMode(Param(Params, TEXT("blend_mode"), TEXT("Additive")), BlendMode))
			{
				return Invalid(FString::Printf(TEXT("blend_mode '%s' is not a blend mode"), *Param(Params, TEXT("blend_mode"))));
			}
			bool bUnlit = true;
			bool bTwoSided = true;
			Params->TryGetBoolField(TEXT("unlit"), bUnlit);
			Params->TryGetBoolField(TEXT("two_sided"), bTwoSided);
			UMaterial* Material = NewAsset<UMaterial>(MaterialPath);
			Material->BlendMode = BlendMode;
			Material->ShadingModel = bUnlit ? MSM_Unlit : MSM_DefaultLit;
			Material->TwoSided = bTwoSided;
			UMaterialExpressionTextureSample* Sample = Cast<UMaterialExpressionTextureSample>(
				UMaterialEditingLibrary::CreateMaterialExpression(Material, UMaterialExpressionTextureSample::StaticClass(), -300, 0));
			Sample->Texture = Texture;
			UMaterialEditingLibrary::ConnectMaterialProperty(Sample, TEXT("RGB"), MP_EmissiveColor);
			UMaterialEditingLibrary::ConnectMaterialProperty(Sample, TEXT("A"), MP_Opacity);
			Material->MarkPackageDirty();
			TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
			Result->SetStringField(TEXT("asset_path"), Material->GetPathName());
			Result->SetStringField(TEXT("texture"), Texture->GetPathName());
			return FTessaronActionResult::Success(Result);
		}

		FTessaronActionResult SetRendererMaterial(const TSharedPtr<FJsonObject>& Params)
		{
			const FString SystemPath = Param(Params, TEXT("asset_path"));
			UNiagaraSystem* System = LoadAsset<UNiagaraSystem>(SystemPath);
			if (!System)
			{
				return Invalid(FString::Printf(TEXT("Niagara system not found: %s"), *SystemPath));
			}
			const FString Emitter = Param(Params, TEXT("emitter"));
			if (!System->HasStandInEmitter(Emitter))
			{
				return Invalid(FString::Printf(TEXT("emitter '%s' not found in %s"), *Emitter, *SystemPath));
			}
			double Index = -1.0;
			Params->TryGetNumberField(TEXT("renderer_index"), Index);
			const int32 Count = System->GetStandInRendererCount(Emitter);
			if (Index < 0.0 || Index >= Count)
			{
				return Invalid(FString::Printf(TEXT("renderer_index %d out of range: emitter '%s' has %d renderer(s)"), static_cast<int32>(Index), *Emitter, Count));
			}
			UMaterialInterface* Material = LoadAsset<UMaterialInterface>(Param(Params, TEXT("material")));
			if (!Material)
			{
				return Invalid(FString::Printf(TEXT("material not found: %s"), *Param(Params, TEXT("material"))));
			}
			System->SetStandInRendererMaterial(Emitter, static_cast<int32>(Index), Material->GetPathName());
			System->MarkPackageDirty();
			TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
			Result->SetStringField(TEXT("asset_path"), System->GetPathName());
			Result->SetStringField(TEXT("emitter"), Emitter);
			Result->SetNumberField(TEXT("renderer_index"), static_cast<int32>(Index));
			Result->SetStringField(TEXT("material"), Material->GetPathName());
			return FTessaronActionResult::Success(Result);
		}

		// A static mesh becomes a skeletal mesh bound to a one-bone skeleton (a rigid rig).
		FTessaronActionResult RigStaticMesh(const TSharedPtr<FJsonObject>& Params)
		{
			const FString MeshPath = Param(Params, TEXT("asset_path"));
			UObject* Source = LoadAsset<UObject>(MeshPath);
			UStaticMesh* StaticMesh = Cast<UStaticMesh>(Source);
			if (!StaticMesh)
			{
				return Invalid(FString::Printf(TEXT("Not a StaticMesh: %s"), *MeshPath));
			}
			FString Destination;
			const FString PathError = Tessaron::PackagePath::Validate(Param(Params, TEXT("destination"), TEXT("/Game/Generated/Characters")), Destination);
			if (!PathError.IsEmpty())
			{
				return Invalid(FString::Printf(TEXT("destination: %s"), *PathError));
			}
			const FString RootBone = Param(Params, TEXT("root_bone_name"), TEXT("root"));
			if (RootBone.IsEmpty())
			{
				return Invalid(TEXT("root_bone_name is empty"));
			}
			FString BaseName = StaticMesh->GetName();
			BaseName.RemoveFromStart(TEXT("SM_"));
			const FString MeshName = TEXT("SK_") + BaseName;
			USkeleton* Skeleton = NewAsset<USkeleton>(Destination / (MeshName + TEXT("_Skeleton")));
			Skeleton->SetStandInBoneNames({RootBone});
			USkeletalMesh* Skeletal = NewAsset<USkeletalMesh>(Destination / MeshName);
			Skeletal->SetSkeleton(Skeleton);
			Skeletal->SetStandInNumTriangles(StaticMesh->GetNumTriangles(0));
			TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
			Result->SetStringField(TEXT("method"), TEXT("native"));
			Result->SetStringField(TEXT("skeletal_mesh_path"), Skeletal->GetPathName());
			Result->SetStringField(TEXT("skeleton_path"), Skeleton->GetPathName());
			Result->SetStringField(TEXT("root_bone_name"), RootBone);
			Result->SetStringField(TEXT("source_mesh_path"), StaticMesh->GetPathName());
			return FTessaronActionResult::Success(Result);
		}

		void Add(const TCHAR* Namespace, const TCHAR* Action, const TCHAR* Description, FTessaronActionResult (*Handler)(const TSharedPtr<FJsonObject>&),
			std::initializer_list<Tessaron::FSchemaParamRow> Rows)
		{
			FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
			if (Registry.HasAction(Namespace, Action))
			{
				return;
			}
			Registry.RegisterAction(Namespace, Action, Description, FTessaronActionHandler::CreateStatic(Handler), Tessaron::MakeSchema(Rows), FString());
			GRegistered.Add({Namespace, Action});
		}
	}

	void RegisterContentActions()
	{
		using namespace ContentActionsLocal;
		Add(TEXT("material"), TEXT("create_particle_material"), TEXT("Create a particle material sampling a texture (emissive and opacity), with its blend mode, unlit and two-sided switches."),
			&CreateParticleMaterial, {
				{TEXT("asset_path"), TEXT("string"), true, nullptr, TEXT("Package path of the material.")},
				{TEXT("texture"), TEXT("string"), true, nullptr, TEXT("Texture to sample.")},
				{TEXT("blend_mode"), TEXT("string"), false, TEXT("Additive"), TEXT("Opaque | Masked | Translucent | Additive | Modulate | AlphaComposite | AlphaHoldout.")},
				{TEXT("unlit"), TEXT("boolean"), false, TEXT("true"), TEXT("Unlit shading.")},
				{TEXT("two_sided"), TEXT("boolean"), false, TEXT("true"), TEXT("Two-sided.")},
			});
		Add(TEXT("niagara"), TEXT("set_renderer_material"), TEXT("Set the material of one renderer of an emitter of a Niagara system."),
			&SetRendererMaterial, {
				{TEXT("asset_path"), TEXT("string"), true, nullptr, TEXT("The Niagara system.")},
				{TEXT("emitter"), TEXT("string"), true, nullptr, TEXT("Emitter name.")},
				{TEXT("renderer_index"), TEXT("integer"), true, nullptr, TEXT("Renderer index on the emitter.")},
				{TEXT("material"), TEXT("string"), true, nullptr, TEXT("Material to assign.")},
			});
		Add(TEXT("animation"), TEXT("rig_static_mesh"), TEXT("Convert a static mesh to a skeletal mesh bound to a one-bone skeleton (a rigid rig)."),
			&RigStaticMesh, {
				{TEXT("asset_path"), TEXT("string"), true, nullptr, TEXT("The static mesh.")},
				{TEXT("destination"), TEXT("string"), false, nullptr, TEXT("Folder of the skeletal mesh and skeleton.")},
				{TEXT("root_bone_name"), TEXT("string"), false, TEXT("root"), TEXT("Name of the single bone.")},
			});
	}

	void UnregisterContentActions()
	{
		using namespace ContentActionsLocal;
		for (const FRegistered& Entry : GRegistered)
		{
			FTessaronToolRegistry::Get().UnregisterAction(Entry.Namespace, Entry.Action);
		}
		GRegistered.Reset();
	}
}
