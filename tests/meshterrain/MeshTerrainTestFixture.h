// A project of its own with a running editor and an empty editor world, and the `meshterrain` actions registered.
#pragma once

#include "world_test_helpers.h"

#include "Editor.h"
#include "Editor/Transactor.h"
#include "Engine/StaticMesh.h"
#include "Engine/World.h"
#include "EngineUtils.h"
#include "MeshPartition.h"
#include "MeshPartitionDefinition.h"
#include "MeshPartitionEditorComponent.h"
#include "MeshPartitionModifiers.h"
#include "StandIn/MediaFiles.h"
#include "TessaronMeshTerrainActions.h"
#include "TessaronTestUtils.h"
#include "TessaronToolRegistry.h"
#include "UObject/UObjectGlobals.h"

#include <string>
#include <vector>

namespace MeshTerrainTest
{
	using TessaronTest::Json;
	using TessaronTest::Text;
	using TessaronTest::Utf8;

	using FHandler = FTessaronActionResult (*)(const TSharedPtr<FJsonObject>&);
	using FActions = FTessaronMeshTerrainActions;

	// Base for the terrain tests. The helpers are mostly static but work on the editor world and
	// the registry, so they are of use only between SetUp and TearDown.
	class FMeshTerrainTest : public WorldTest::FWorldTest
	{
	protected:
		// The base class goes first because it brings up the project and the editor world;
		// TearDown undoes the two steps in the opposite order.
		void SetUp() override
		{
			WorldTest::FWorldTest::SetUp();
			FActions::RegisterActions(FTessaronToolRegistry::Get());
		}

		void TearDown() override
		{
			// The registry is shared by the whole process, so actions left in it would still be
			// registered when the next test starts.
			FTessaronToolRegistry::Get().UnregisterNamespace(TessaronMeshTerrain::Namespace);
			WorldTest::FWorldTest::TearDown();
		}

		static UWorld* World() { return FActions::GetEditorWorld(); }

		// Goes straight to the handler and so skips the registry's checks, which lets a test reach
		// the handler's own handling of missing parameters.
		static FTessaronActionResult Call(FHandler Handler, const std::string& ParamsJson) { return Handler(Json(ParamsJson.c_str())); }
		// The action as a client's call runs it: by name, through the tool registry's checks.
		static FTessaronActionResult Call(const char* Action, const std::string& ParamsJson)
		{
			return FTessaronToolRegistry::Get().ExecuteAction(TessaronMeshTerrain::Namespace, TessaronTest::Str(Action), Json(ParamsJson.c_str()));
		}

		// The result object of the handler or the named action as JSON text, or "error: <message>" (every error
		// carries -32603).
		template <typename FHandlerOrAction>
		static std::string Answer(FHandlerOrAction Handler, const std::string& ParamsJson)
		{
			// The argument's type picks the overload: a handler's address calls it directly, while
			// a string literal goes through the registry by name.
			const FTessaronActionResult Result = Call(Handler, ParamsJson);
			if (!Result.bSuccess)
			{
				EXPECT_EQ(Result.ErrorCode, -32603);
				return "error: " + Utf8(Result.ErrorMessage);
			}
			return Text(Result.Result);
		}

		// A failure is recorded but does not end the test. The caller then gets an empty object
		// instead of null, so it can go on reading fields without a null check.
		template <typename FHandlerOrAction>
		static TSharedPtr<FJsonObject> Ok(FHandlerOrAction Handler, const std::string& ParamsJson)
		{
			const FTessaronActionResult Result = Call(Handler, ParamsJson);
			EXPECT_TRUE(Result.bSuccess) << ParamsJson << " -> " << Utf8(Result.ErrorMessage);
			return Result.bSuccess ? Result.Result : MakeShared<FJsonObject>();
		}

		static std::string Str(const TSharedPtr<FJsonObject>& Object, const TCHAR* Key) { return Utf8(Object->GetStringField(Key)); }

		// A missing array and an empty one both give an empty list.
		static std::vector<std::string> Strings(const TSharedPtr<FJsonObject>& Object, const TCHAR* Key)
		{
			std::vector<std::string> Out;
			const TArray<TSharedPtr<FJsonValue>>* Values = nullptr;
			if (Object->TryGetArrayField(Key, Values))
			{
				for (const TSharedPtr<FJsonValue>& Value : *Values)
				{
					Out.push_back(Utf8(Value->AsString()));
				}
			}
			return Out;
		}

		// The lookup's error text is dropped; callers compare the result with null to tell whether
		// the terrain exists.
		static AMeshPartition* Terrain(const char* Label)
		{
			FString Error;
			return FActions::FindMeshTerrain(World(), Label, Error);
		}

		// Tests take this before and after a call to show that a refusal or a cancelled job left
		// no actor behind.
		static int32 ActorCount()
		{
			int32 Count = 0;
			for (TActorIterator<AActor> It(World()); It; ++It)
			{
				++Count;
			}
			return Count;
		}

		// Returns the first match. Actor labels need not be unique in Unreal, so tests should give
		// each actor they look up a label of its own.
		static AActor* ActorLabelled(const char* Label)
		{
			for (TActorIterator<AActor> It(World()); It; ++It)
			{
				if (Utf8(It->GetActorLabel()) == Label)
				{
					return *It;
				}
			}
			return nullptr;
		}

		// Gives one entry per modifier in the order of the answer, so a host with several
		// modifiers appears several times. The label is pasted into the JSON unescaped and must
		// not contain quotes or backslashes.
		static std::vector<std::string> ModifierHosts(const char* TerrainLabel)
		{
			std::vector<std::string> Hosts;
			const TSharedPtr<FJsonObject> Result = Ok(&FActions::HandleListModifiers, std::string("{\"terrain\":\"") + TerrainLabel + "\"}");
			const TArray<TSharedPtr<FJsonValue>>* Modifiers = nullptr;
			if (Result->TryGetArrayField(TEXT("modifiers"), Modifiers))
			{
				for (const TSharedPtr<FJsonValue>& Modifier : *Modifiers)
				{
					Hosts.push_back(Utf8(Modifier->AsObject()->GetStringField(TEXT("host_actor"))));
				}
			}
			return Hosts;
		}

		// A PNG of Width x Height grey pixels at <Project>/<Relative>.
		void WritePng(const std::string& Relative, int32 Width, int32 Height) const
		{
			TArray<uint8> Rgba;
			// Four bytes per pixel, all 128, alpha included: a 9 x 9 image takes 324 bytes.
			Rgba.Init(128, Width * Height * 4);
			const TArray<uint8> Png = StandIn::EncodePng(Width, Height, Rgba);
			OsTest::WriteBytes(Temp.Path("Proj/" + Relative), std::string(reinterpret_cast<const char*>(Png.GetData()), Png.Num()));
		}

		// A static mesh asset in memory with the given triangles over four corners of a unit square.
		static UStaticMesh* MakeMesh(const TCHAR* Name, bool bWithTriangles)
		{
			// Package and asset share the name, so "SM_Quad" is found as
			// /Game/Meshes/SM_Quad.SM_Quad.
			UPackage* Package = CreatePackage(*(FString(TEXT("/Game/Meshes/")) + Name));
			UStaticMesh* Mesh = NewObject<UStaticMesh>(Package, FName(Name), RF_Public | RF_Standalone);
			StandIn::FMeshGeometry Geometry;
			Geometry.Positions = {FVector(0, 0, 0), FVector(100, 0, 0), FVector(100, 100, 0), FVector(0, 100, 0)};
			if (bWithTriangles)
			{
				// Two triangles that share the diagonal from corner 0 to corner 2. Without them
				// the mesh still has its four positions, which is how a test gets geometry that
				// converts to no triangles.
				Geometry.Indices = {0, 1, 2, 0, 2, 3};
			}
			Mesh->SetStandInGeometry(Geometry);
			return Mesh;
		}
	};
}
