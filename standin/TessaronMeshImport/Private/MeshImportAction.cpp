#include "StandIn/MeshImportAction.h"

#include "EditorFramework/AssetImportData.h"
#include "Engine/SkeletalMesh.h"
#include "Engine/StaticMesh.h"
#include "Factories/FbxImportUI.h"
#include "HAL/CriticalSection.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "Misc/ScopeLock.h"
#include "StandIn/ModelImport.h"
#include "TessaronJsonUtils.h"
#include "TessaronLog.h"
#include "TessaronParamSchema.h"
#include "TessaronToolRegistry.h"
#include "UObject/UObjectGlobals.h"

namespace StandIn::MeshImport
{
	namespace MeshImportActionLocal
	{
		bool GRegistered = false;
		FCriticalSection GRequestsLock;
		TArray<FString> GRequests;

		FTessaronActionResult Refuse(const FString& Message) { return FTessaronActionResult::Error(Message, FTessaronJsonUtils::ErrInvalidParams); }

		bool IsMeshFile(const FString& File)
		{
			const FString Extension = FPaths::GetExtension(File).ToLower();
			return Extension == TEXT("obj") || Extension == TEXT("glb") || Extension == TEXT("gltf") || Extension == TEXT("fbx");
		}

		FTessaronActionResult HandleImportMesh(const TSharedPtr<FJsonObject>& Params)
		{
			{
				FScopeLock Guard(&GRequestsLock);
				GRequests.Add(FTessaronJsonUtils::Serialize(Params));
			}
			UE_LOG(LogTessaron, Log, TEXT("mesh.import_mesh %s"), *FTessaronJsonUtils::Serialize(Params));
			TArray<FString> Files;
			const TArray<TSharedPtr<FJsonValue>>* FileValues = nullptr;
			if (Params.IsValid() && Params->TryGetArrayField(TEXT("files"), FileValues))
			{
				for (const TSharedPtr<FJsonValue>& Value : *FileValues)
				{
					FString File;
					if (Value.IsValid() && Value->TryGetString(File) && !File.IsEmpty())
					{
						Files.Add(File);
					}
				}
			}
			if (Files.Num() == 0)
			{
				return Refuse(TEXT("files: at least one mesh file is required"));
			}
			FString Destination;
			Params->TryGetStringField(TEXT("destination"), Destination);
			while (Destination.Len() > 1 && Destination.EndsWith(TEXT("/")))
			{
				Destination.LeftChopInline(1);
			}
			FText Reason;
			if (Destination.IsEmpty() || !FPackageName::IsValidLongPackageName(Destination, false, &Reason))
			{
				return Refuse(FString::Printf(TEXT("destination must be a /Game folder: '%s'"), *Destination));
			}
			FString DestinationName;
			Params->TryGetStringField(TEXT("destination_name"), DestinationName);
			bool bReplace = true;
			Params->TryGetBoolField(TEXT("replace_existing"), bReplace);
			bool bSkeletal = false;
			Params->TryGetBoolField(TEXT("import_as_skeletal"), bSkeletal);

			TArray<TSharedPtr<FJsonValue>> Reports;
			TArray<TSharedPtr<FJsonValue>> AssetPaths;
			for (const FString& File : Files)
			{
				if (!IsMeshFile(File))
				{
					return Refuse(FString::Printf(TEXT("%s: only .obj, .glb, .gltf and .fbx files import as meshes"), *File));
				}
				const bool bObj = FPaths::GetExtension(File).Equals(TEXT("obj"), ESearchCase::IgnoreCase);
				if (bSkeletal && bObj)
				{
					return Refuse(FString::Printf(TEXT("%s: an OBJ file has no skeleton; import it as a static mesh"), *File));
				}
				StandIn::FModelImportArgs Args;
				Args.Filename = File;
				Args.DestinationPath = Destination;
				Args.DestinationName = Files.Num() == 1 ? DestinationName : FString();
				Args.bReplaceExisting = bReplace;
				UFbxImportUI* FbxOptions = nullptr;
				if (bSkeletal && FPaths::GetExtension(File).Equals(TEXT("fbx"), ESearchCase::IgnoreCase))
				{
					FbxOptions = NewObject<UFbxImportUI>();
					FbxOptions->bImportAsSkeletal = true;
					FbxOptions->MeshTypeToImport = FBXIT_SkeletalMesh;
					Args.Options = FbxOptions;
				}
				TArray<UObject*> Made;
				FString Error;
				if (!StandIn::ImportModelFile(Args, Made, Error))
				{
					return FTessaronActionResult::Error(FString::Printf(TEXT("%s: %s"), *File, *Error), FTessaronJsonUtils::ErrInternalError);
				}
				TArray<TSharedPtr<FJsonValue>> Assets;
				for (UObject* Object : Made)
				{
					TSharedPtr<FJsonObject> Asset = MakeShared<FJsonObject>();
					Asset->SetStringField(TEXT("path"), Object->GetPathName());
					Asset->SetStringField(TEXT("class"), Object->GetClass()->GetName());
					if (UStaticMesh* Mesh = Cast<UStaticMesh>(Object))
					{
						Asset->SetNumberField(TEXT("triangles"), Mesh->GetNumTriangles(0));
						Mesh->AssetImportData = NewObject<UAssetImportData>(Mesh, TEXT("AssetImportData"));
						Mesh->AssetImportData->Update(FPaths::ConvertRelativePathToFull(File));
					}
					else if (const USkeletalMesh* Skeletal = Cast<USkeletalMesh>(Object))
					{
						Asset->SetNumberField(TEXT("triangles"), Skeletal->GetStandInNumTriangles());
					}
					Assets.Add(MakeShared<FJsonValueObject>(Asset));
					AssetPaths.Add(MakeShared<FJsonValueString>(Object->GetPathName()));
				}
				TSharedPtr<FJsonObject> Report = MakeShared<FJsonObject>();
				Report->SetStringField(TEXT("file"), File);
				Report->SetArrayField(TEXT("assets"), Assets);
				Reports.Add(MakeShared<FJsonValueObject>(Report));
			}
			TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
			Result->SetArrayField(TEXT("asset_paths"), AssetPaths);
			Result->SetArrayField(TEXT("files"), Reports);
			return FTessaronActionResult::Success(Result);
		}
	}

	void Register()
	{
		using namespace MeshImportActionLocal;
		FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
		if (Registry.HasAction(TEXT("mesh"), TEXT("import_mesh")))
		{
			return;
		}
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddSchemaParam(Schema, TEXT("files"), TEXT("array"), TEXT("Mesh files (.obj .glb .gltf .fbx)"), true);
		Tessaron::AddSchemaParam(Schema, TEXT("destination"), TEXT("string"), TEXT("/Game folder"), true);
		Tessaron::AddSchemaParam(Schema, TEXT("destination_name"), TEXT("string"), TEXT("Asset name (one file)"), false);
		Tessaron::AddSchemaParam(Schema, TEXT("replace_existing"), TEXT("boolean"), TEXT("Replace assets of the same name"), false, TEXT("true"), true);
		Tessaron::AddSchemaParam(Schema, TEXT("import_as_skeletal"), TEXT("boolean"), TEXT("SkeletalMesh + Skeleton"), false, TEXT("false"), true);
		Tessaron::AddSchemaParam(Schema, TEXT("material_import"), TEXT("string"), TEXT("create_new | find_existing | skip"), false);
		Registry.RegisterAction(TEXT("mesh"), TEXT("import_mesh"), TEXT("Import mesh files as StaticMesh (or SkeletalMesh) assets."),
			FTessaronActionHandler::CreateStatic(&HandleImportMesh), Schema, FString());
		GRegistered = true;
	}

	void Unregister()
	{
		using namespace MeshImportActionLocal;
		if (GRegistered)
		{
			FTessaronToolRegistry::Get().UnregisterAction(TEXT("mesh"), TEXT("import_mesh"));
			GRegistered = false;
		}
	}

	TArray<FString> GetRequests()
	{
		using namespace MeshImportActionLocal;
		FScopeLock Guard(&GRequestsLock);
		return GRequests;
	}

	void ResetRequests()
	{
		using namespace MeshImportActionLocal;
		FScopeLock Guard(&GRequestsLock);
		GRequests.Reset();
	}
}
