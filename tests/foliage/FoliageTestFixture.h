// A project of its own with a running editor and an empty editor world, and the `foliage` actions registered.
#pragma once

#include "world_test_helpers.h"

#include "Components/StaticMeshComponent.h"
#include "Editor.h"
#include "Editor/Transactor.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "EngineUtils.h"
#include "FoliageType_InstancedStaticMesh.h"
#include "InstancedFoliageActor.h"
#include "Modules/ModuleManager.h"
#include "TessaronFoliageActions.h"
#include "TessaronFoliageHelpers.h"
#include "TessaronTestUtils.h"
#include "TessaronToolRegistry.h"
#include "UObject/UObjectGlobals.h"

#include <string>

namespace FoliageTest
{
	using TessaronTest::Json;
	using TessaronTest::Text;
	using TessaronTest::Utf8;

	using FHandler = FTessaronActionResult (*)(const TSharedPtr<FJsonObject>&);

	// Loads the mesh-partition editor module for as long as it lives.
	class FScopedMeshPartitionEditor
	{
	public:
		FScopedMeshPartitionEditor() { FModuleManager::Get().LoadModule(TEXT("MeshPartitionEditor")); }
		~FScopedMeshPartitionEditor() { FModuleManager::Get().UnloadModule(TEXT("MeshPartitionEditor")); }
	};

	class FFoliageTest : public WorldTest::FWorldTest
	{
	protected:
		void SetUp() override
		{
			WorldTest::FWorldTest::SetUp();
			FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
			FTessaronFoliageTypeActions::RegisterActions(Registry);
			FTessaronFoliageQueryActions::RegisterActions(Registry);
			FTessaronFoliagePlacementActions::RegisterActions(Registry);
		}

		void TearDown() override
		{
			FTessaronToolRegistry::Get().UnregisterNamespace(TessaronFoliage::Namespace);
			WorldTest::FWorldTest::TearDown();
		}

		static UWorld* World() { return TessaronFoliage::GetEditorWorld(); }

		// A box with its top face at TopZ, centred on (X, Y), SizeX by SizeY wide and 10 thick, turned by Rotation
		// about its centre.
		static AStaticMeshActor* PlaceBox(const TCHAR* Label, double X, double Y, double TopZ, double SizeX, double SizeY,
			const FRotator& Rotation = FRotator::ZeroRotator)
		{
			AStaticMeshActor* Actor = World()->SpawnActor<AStaticMeshActor>(FVector(X, Y, TopZ - 5.0), Rotation);
			Actor->SetActorLabel(Label);
			Actor->GetStaticMeshComponent()->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, TEXT("/Engine/BasicShapes/Cube.Cube")));
			Actor->SetActorScale3D(FVector(SizeX / 100.0, SizeY / 100.0, 0.1));
			return Actor;
		}

		// The 100 m floor of the demo map: top at Z 0, centred on the origin.
		static AStaticMeshActor* PlaceFloor() { return PlaceBox(TEXT("Floor"), 0.0, 0.0, 0.0, 10000.0, 10000.0); }

		// A saved-nowhere foliage type in /Game/Foliage/<Name>, with slope 0..90, scale 1 and no random yaw
		// unless the test changes it.
		static UFoliageType_InstancedStaticMesh* MakeType(const TCHAR* Name)
		{
			UPackage* Package = CreatePackage(*(FString(TEXT("/Game/Foliage/")) + Name));
			UFoliageType_InstancedStaticMesh* Type =
				NewObject<UFoliageType_InstancedStaticMesh>(Package, FName(Name), RF_Public | RF_Standalone | RF_Transactional);
			Type->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, TEXT("/Engine/BasicShapes/Cube.Cube")));
			Type->GroundSlopeAngle = FFloatInterval(0.0f, 90.0f);
			Type->RandomYaw = false;
			Type->AlignToNormal = false;
			return Type;
		}

		static std::string PathOf(const UObject* Object) { return Utf8(Object->GetPathName()); }

		static FTessaronActionResult Call(FHandler Handler, const std::string& ParamsJson) { return Handler(Json(ParamsJson.c_str())); }
		// The action as a client's call runs it: by name, through the tool registry's checks.
		static FTessaronActionResult Call(const char* Action, const std::string& ParamsJson)
		{
			return FTessaronToolRegistry::Get().ExecuteAction(TessaronFoliage::Namespace, TessaronTest::Str(Action), Json(ParamsJson.c_str()));
		}

		// The result object of the handler or the named action as JSON text, or "error: <message>".
		template <typename FHandlerOrAction>
		static std::string Answer(FHandlerOrAction Action, const std::string& ParamsJson)
		{
			const FTessaronActionResult Result = Call(Action, ParamsJson);
			if (!Result.bSuccess)
			{
				return "error: " + Utf8(Result.ErrorMessage);
			}
			return Text(Result.Result);
		}

		static std::string Message(const FTessaronActionResult& Result)
		{
			EXPECT_FALSE(Result.bSuccess);
			EXPECT_EQ(Result.ErrorCode, -32603);
			return Utf8(Result.ErrorMessage);
		}

		static int32 InstancesIn(UWorld* InWorld)
		{
			int32 Count = 0;
			for (AInstancedFoliageActor* Actor : TessaronFoliage::CollectLoadedFoliageActors(InWorld))
			{
				Actor->ForEachFoliageInfo([&Count](UFoliageType*, FFoliageInfo& Info) {
					Count += Info.Instances.Num();
					return true;
				});
			}
			return Count;
		}

		static TArray<FFoliageInstance> InstancesOf(UFoliageType* Type)
		{
			TArray<FFoliageInstance> All;
			for (AInstancedFoliageActor* Actor : TessaronFoliage::CollectLoadedFoliageActors(World()))
			{
				if (FFoliageInfo* Info = Actor->FindInfo(Type))
				{
					All.Append(Info->Instances);
				}
			}
			return All;
		}
	};
}
