// The module's start-up and shut-down, the thirteen actions in order, and the play-in-editor refusals.
#include "MeshTerrainTestFixture.h"

#include "Modules/ModuleManager.h"
#include "StandIn/PlaySession.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"

namespace
{
	using namespace MeshTerrainTest;

	class FScopedMeshTerrainModule
	{
	public:
		explicit FScopedMeshTerrainModule(bool bEnabled)
		{
			GetMutableDefault<UTessaronSettings>()->bEnableMeshTerrain = bEnabled;
			FModuleManager::Get().LoadModule(TEXT("TessaronMeshTerrain"));
		}
		~FScopedMeshTerrainModule()
		{
			FModuleManager::Get().UnloadModule(TEXT("TessaronMeshTerrain"));
			GetMutableDefault<UTessaronSettings>()->bEnableMeshTerrain = true;
		}
	};

	std::vector<std::string> ActionNames()
	{
		std::vector<std::string> Names;
		for (const FTessaronActionInfo& Info : FTessaronToolRegistry::Get().GetActions(TEXT("meshterrain")))
		{
			Names.push_back(Utf8(Info.Action));
		}
		return Names;
	}

	std::string DescriptionOf(const char* Action)
	{
		for (const FTessaronActionInfo& Info : FTessaronToolRegistry::Get().GetActions(TEXT("meshterrain")))
		{
			if (Utf8(Info.Action) == Action)
			{
				return Utf8(Info.Description);
			}
		}
		return "<not registered>";
	}
}

TEST(MeshTerrainRegistration, ListsTheThirteenActionsInOrderAndUnregistersOnShutdown)
{
	{
		FScopedMeshTerrainModule Module(true);
		EXPECT_EQ(ActionNames(), (std::vector<std::string>{"list_terrains", "list_modifiers", "create_terrain", "import_heightmap_terrain",
									 "convert_mesh_to_terrain", "create_definition", "set_terrain_definition", "set_definition_material",
									 "add_modifier", "set_modifier_params", "set_modifier_priority", "remove_modifier", "rebuild_terrain"}));
		const std::string AddModifier = DescriptionOf("add_modifier");
		EXPECT_NE(AddModifier.find("modifier_type one of: remesh, tessellate, noise, boolean, mesh_project, texture_patch, patch, instanced_patch, "
								   "spline, spline_remesh, brush, lattice, instanced_projection, simple_write, weight_utility. Per-type"),
			std::string::npos)
			<< AddModifier;
		EXPECT_EQ(AddModifier.find("%s"), std::string::npos);
	}
	EXPECT_TRUE(ActionNames().empty());
}

TEST(MeshTerrainRegistration, SwitchedOffRegistersNothingAndGivesTheReason)
{
	FScopedMeshTerrainModule Module(false);
	EXPECT_TRUE(ActionNames().empty());
	const FTessaronActionResult Result = FTessaronToolRegistry::Get().ExecuteAction(TEXT("meshterrain"), TEXT("list_terrains"), MakeShared<FJsonObject>());
	EXPECT_FALSE(Result.bSuccess);
	EXPECT_EQ(Utf8(Result.ErrorMessage),
		"meshterrain namespace disabled by user \u2014 enable in Project Settings \u2192 Plugins \u2192 Dravik \u2192 Modules \u2192 Enable Mesh Terrain Module.");
}

class FMeshTerrainPie : public FMeshTerrainTest
{
};

TEST_F(FMeshTerrainPie, TheNineChangingActionsRefuseBeforeReadingParametersWhileListingAndRebuildStillRun)
{
	Ok(&FActions::HandleCreateTerrain, R"({"name":"T"})");
	StandIn::StartPlaySession();
	const struct
	{
		FHandler Handler;
		const char* Message;
	} Cases[] = {
		{&FActions::HandleCreateTerrain, "Cannot create mesh terrain during PIE. Exit PIE first."},
		{&FActions::HandleImportHeightmapTerrain, "Cannot import mesh terrain during PIE. Exit PIE first."},
		{&FActions::HandleConvertMeshToTerrain, "Cannot convert to mesh terrain during PIE. Exit PIE first."},
		{&FActions::HandleCreateDefinition, "Cannot create definition during PIE. Exit PIE first."},
		{&FActions::HandleSetTerrainDefinition, "Cannot edit terrain during PIE. Exit PIE first."},
		{&FActions::HandleSetDefinitionMaterial, "Cannot edit definition during PIE. Exit PIE first."},
		{&FActions::HandleAddModifier, "Cannot edit mesh terrain during PIE. Exit PIE first."},
		{&FActions::HandleSetModifierParams, "Cannot edit mesh terrain during PIE. Exit PIE first."},
		{&FActions::HandleSetModifierPriority, "Cannot edit mesh terrain during PIE. Exit PIE first."},
		{&FActions::HandleRemoveModifier, "Cannot edit mesh terrain during PIE. Exit PIE first."},
	};
	const int32 ActorsBefore = ActorCount();
	for (const auto& Case : Cases)
	{
		EXPECT_EQ(Answer(Case.Handler, "{}"), std::string("error: ") + Case.Message);
	}
	EXPECT_EQ(ActorCount(), ActorsBefore);
	EXPECT_EQ(Ok(&FActions::HandleListTerrains, "{}")->GetNumberField(TEXT("count")), 1);
	EXPECT_EQ(Ok(&FActions::HandleListModifiers, "{}")->GetNumberField(TEXT("count")), 1);
	EXPECT_EQ(Str(Ok("rebuild_terrain", "{}"), TEXT("terrain")), "T");
	StandIn::EndPlaySession();
}
