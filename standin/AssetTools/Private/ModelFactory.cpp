// The importer that hands .glb and .fbx files of import tasks to the stand-in's model importer.
#include "AssetImportTask.h"
#include "Factories/Factory.h"
#include "Misc/PackageName.h"
#include "StandIn/ModelImport.h"
#include "StandIn/Reflection.h"
#include "Engine/StaticMesh.h"

UCLASS(MinimalAPI)
class UStandInModelFactory : public UFactory
{
	GENERATED_BODY()

public:
	UStandInModelFactory()
	{
		SupportedClass = UStaticMesh::StaticClass();
		Formats.Add(TEXT("glb;glTF binary"));
		Formats.Add(TEXT("fbx;FBX"));
		bEditorImport = true;
	}

	UObject* FactoryCreateFile(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags, const FString& Filename, const TCHAR* Parms,
		FFeedbackContext* Warn, bool& bOutOperationCanceled) override
	{
		Made.Reset();
		StandIn::FModelImportArgs Args;
		Args.Filename = Filename;
		Args.DestinationPath = FPackageName::GetLongPackagePath(InParent->GetName());
		Args.DestinationName = InName.ToString();
		Args.bReplaceExisting = AssetImportTask ? AssetImportTask->bReplaceExisting : true;
		Args.Options = AssetImportTask ? AssetImportTask->Options : nullptr;
		FString Error;
		if (!StandIn::ImportModelFile(Args, Made, Error))
		{
			UE_LOG(LogTemp, Warning, TEXT("Model import of %s failed: %s"), *Filename, *Error);
		}
		return Made.Num() > 0 ? Made[0] : nullptr;
	}

	TArray<UObject*> GetAdditionalImportedObjects() const override { return Made; }

private:
	TArray<UObject*> Made;
};

STANDIN_BEGIN_CLASS(UStandInModelFactory, UFactory, "/Script/AssetTools")
STANDIN_END_CLASS()
