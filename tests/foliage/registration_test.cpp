// The module's start-up: the ten actions in order, the switch, and shut-down.
#include "TessaronSettings.h"
#include "TessaronTestUtils.h"
#include "TessaronToolRegistry.h"
#include "UObject/UObjectGlobals.h"

#include "Modules/ModuleManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
	using TessaronTest::Text;
	using TessaronTest::Utf8;

	// Ties the loaded module to a scope, so that a test which stops early at an ASSERT still
	// unloads it and the next test starts from an empty registry with the switch on.
	class FScopedFoliageModule
	{
	public:
		explicit FScopedFoliageModule(bool bEnabled)
		{
			// The switch is set before loading because the module acts on it during start-up; set
			// afterwards, it would come too late for the actions to be registered or left out.
			GetMutableDefault<UTessaronSettings>()->bEnableFoliage = bEnabled;
			Loaded = FModuleManager::Get().LoadModule(TEXT("TessaronFoliage")) != nullptr;
		}
		~FScopedFoliageModule()
		{
			FModuleManager::Get().UnloadModule(TEXT("TessaronFoliage"));
			// Puts back true whatever the value was before, so tests that do not use this class
			// find foliage enabled.
			GetMutableDefault<UTessaronSettings>()->bEnableFoliage = true;
		}
		bool Loaded = false;
	};

	// Keeps the registry's order, which the first test compares, and checks on the way that no
	// foliage action carries a category.
	std::vector<std::string> ActionNames()
	{
		std::vector<std::string> Names;
		for (const FTessaronActionInfo& Info : FTessaronToolRegistry::Get().GetActions(TEXT("foliage")))
		{
			Names.push_back(Utf8(Info.Action));
			EXPECT_TRUE(Info.Category.IsEmpty()) << Utf8(Info.Action);
		}
		return Names;
	}

	std::string SchemaOf(const char* Action)
	{
		for (const FTessaronActionInfo& Info : FTessaronToolRegistry::Get().GetActions(TEXT("foliage")))
		{
			if (Utf8(Info.Action) == Action)
			{
				return Text(Info.ParamSchema);
			}
		}
		// A readable marker instead of an empty string: an unknown action then fails the
		// comparison with its cause in the output.
		return "<not registered>";
	}
}

TEST(FoliageRegistration, ListsTheTenActionsInOrderAndUnregistersOnShutdown)
{
	{
		// The inner braces end the module's life before the last check, which needs the registry
		// as it is after shut-down.
		FScopedFoliageModule Module(true);
		ASSERT_TRUE(Module.Loaded);
		const std::vector<std::string> Expected = {"create_foliage_type", "set_foliage_type_params", "list_foliage_types", "get_instance_count",
			"get_foliage_in_radius", "scatter_foliage", "scatter_foliage_rect", "scatter_foliage_on_layer", "add_foliage_instances",
			"remove_foliage_in_radius"};
		EXPECT_EQ(ActionNames(), Expected);
	}
	EXPECT_TRUE(ActionNames().empty());
}

TEST(FoliageRegistration, SchemasCarryDefaultsOnlyWhereGiven)
{
	FScopedFoliageModule Module(true);
	struct FCase
	{
		const char* Action;
		const char* Schema;
	};
	// Whole schemas are compared, so key order matters as well. A default appears as a string
	// ("200") and the key is left out where none is given, as for path_filter.
	const FCase Cases[] = {
		{"remove_foliage_in_radius",
			R"J({"center":{"type":"array","description":"[x,y,z] world center","required":true},)J"
			R"J("radius":{"type":"number","description":"Sphere radius in cm","required":true},)J"
			R"J("foliage_type":{"type":"string","description":"If set, only remove this type's instances","required":false}})J"},
		{"list_foliage_types",
			R"J({"path_filter":{"type":"string","description":"Only return types under this content path (e.g. /Game/Foliage)","required":false},)J"
			R"J("limit":{"type":"integer","description":"Max results (default 200)","required":false,"default":"200"}})J"},
		{"add_foliage_instances",
			R"J({"foliage_type":{"type":"string","description":"UFoliageType asset path","required":true},)J"
			R"J("instances":{"type":"array","description":"Array of {location:[x,y,z], rotation:[p,y,r], scale:[x,y,z]} objects (rotation+scale optional)","required":true}})J"},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(SchemaOf(Case.Action), Case.Schema) << Case.Action;
	}
	// Only two parameters are searched for here, one with a default and one without, so other
	// parameters can change without breaking this test.
	const std::string Scatter = SchemaOf("scatter_foliage");
	EXPECT_NE(Scatter.find(R"J("min_spacing":{"type":"number","description":"Min distance between instances (default 100)","required":false,"default":"100"})J"), std::string::npos);
	EXPECT_NE(Scatter.find(R"J("align_to_normal":{"type":"bool","description":"Override type-level align_to_normal","required":false})J"), std::string::npos);
}

TEST(FoliageRegistration, SwitchedOffMarksTheNamespaceDisabled)
{
	FScopedFoliageModule Module(false);
	// Being switched off is not a load failure: the module loads and registers no actions.
	ASSERT_TRUE(Module.Loaded);
	EXPECT_TRUE(ActionNames().empty());
	const FTessaronActionResult Result = FTessaronToolRegistry::Get().ExecuteAction(TEXT("foliage"), TEXT("scatter_foliage"), MakeShared<FJsonObject>());
	EXPECT_FALSE(Result.bSuccess);
	EXPECT_EQ(Result.ErrorCode, -32601);
	// The escapes match only if the compiler encodes narrow string literals as UTF-8, the encoding
	// Utf8 is compared in.
	EXPECT_EQ(Utf8(Result.ErrorMessage),
		"foliage namespace disabled by user \u2014 enable in Project Settings \u2192 Plugins \u2192 Dravik \u2192 Modules \u2192 Enable Foliage Module.");
}
