// dravik_discover against namespaces the tests register: the three modes, paging, detail and the
// shortened descriptions.
#include "CoreModuleTestUtils.h"
#include "Registry/TessaronDiscoverTool.h"
#include "TessaronParamSchema.h"
#include "TessaronSettings.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

using namespace CoreModuleTest;

namespace
{
	// Passes a null pointer on as a null params object, so tests can cover a call with no
	// parameters at all. Discover(nullptr) picks this overload, because nullptr converts directly
	// to const char* while FString would need a user-defined conversion.
	FTessaronActionResult Discover(const char* ParamsJson)
	{
		return TessaronDiscoverTool::HandleDiscover(ParamsJson ? Json(ParamsJson) : nullptr);
	}

	// Serves requests built with FString::Printf, which need the namespace name filled in at run
	// time.
	FTessaronActionResult Discover(const FString& ParamsJson)
	{
		return TessaronDiscoverTool::HandleDiscover(FTessaronJsonUtils::Parse(ParamsJson));
	}

	// Collects the action names in response order, so one vector comparison checks both which
	// actions were returned and how they are sorted.
	std::vector<std::string> EntryNames(const TSharedPtr<FJsonObject>& Result)
	{
		std::vector<std::string> Names;
		for (const TSharedPtr<FJsonObject>& Entry : Objects(Result, TEXT("actions")))
		{
			Names.push_back(Utf8(Entry->GetStringField(TEXT("name"))));
		}
		return Names;
	}

	// Keeps a missing field apart from a field that holds 0. A null object, an absent field or a
	// value such as an array gives nullopt, which compares unequal to every number, so a test can
	// check presence and value in one EXPECT_EQ.
	std::optional<double> NumberField(const TSharedPtr<FJsonObject>& Object, const TCHAR* Field)
	{
		double Value = 0;
		if (Object.IsValid() && Object->TryGetNumberField(Field, Value))
		{
			return Value;
		}
		return std::nullopt;
	}

	// Builds a fresh schema on each call. The same call registers an action and later yields the
	// expected value, so the listing test can compare the two as text.
	TSharedPtr<FJsonObject> SchemaWith(const TCHAR* Param)
	{
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddSchemaParam(Schema, Param, TEXT("string"), TEXT("A parameter."), true);
		return Schema;
	}

	// A namespace with actions a0 .. a<Count-1>, each with a schema, registered for one test.
	class FScopedNamespace
	{
	public:
		// The constructor only stores the name; actions reach the shared registry through Add.
		// Since the destructor unregisters the whole namespace, a copy of this object going out of
		// scope would remove the actions of the original too.
		explicit FScopedNamespace(const char* Prefix) : Name(UniqueName(Prefix)) {}
		// Runs as well when a failed ASSERT returns early from the test, so the registered actions
		// don't leak into the inventory that later tests read.
		~FScopedNamespace() { FTessaronToolRegistry::Get().UnregisterNamespace(Name); }

		// With bWithSchema false a null schema is registered, which is how a test gets an action
		// whose params field must stay absent. An empty Category likewise leaves the category
		// field out of the entry.
		void Add(const FString& Action, const FString& Description, const FString& Category = FString(), bool bWithSchema = true)
		{
			FTessaronToolRegistry::Get().RegisterAction(Name, Action, Description, EchoHandler(),
				bWithSchema ? SchemaWith(TEXT("target")) : nullptr, Category);
		}

		void AddNumbered(int32 Count)
		{
			// Registers in rising order, and the paging table relies on that: offset 3 has to land
			// on a3.
			for (int32 Index = 0; Index < Count; ++Index)
			{
				Add(FString::Printf(TEXT("a%d"), Index), FString::Printf(TEXT("Action number %d of the paging namespace."), Index));
			}
		}

		FString Name;
	};
}

TEST(DiscoverTool, NamespaceListingIsTerseByDefaultAndDetailInlinesSchemas)
{
	// The two actions differ on purpose: the first has a category, a schema and a two-sentence
	// description, the second has none of these. Together they show which entry fields are
	// optional.
	FScopedNamespace Ns("disc_listing_");
	Ns.Add(TEXT("spawn_thing"), TEXT("Spawns a thing into the level. Then it also does a great many other things that make this text long."), TEXT("Placement"));
	Ns.Add(TEXT("list_things"), TEXT("Lists things."), FString(), false);

	const FTessaronActionResult Terse = Discover(FString::Printf(TEXT("{\"namespace\":\"%s\"}"), *Ns.Name));
	ASSERT_TRUE(Terse.bSuccess) << Utf8(Terse.ErrorMessage);
	// The key lists are compared as ordered vectors, so a change in the order in which the
	// response fields are written fails the test as well as a missing or extra field.
	EXPECT_EQ(Keys(Terse.Result), (std::vector<std::string>{"namespace", "actions", "total", "schema_hint"}));
	EXPECT_EQ(Utf8(Terse.Result->GetStringField(TEXT("schema_hint"))),
		"Param schemas omitted. Call dravik_discover(namespace=\"" + Utf8(Ns.Name) + "\", action_name=\"<name>\") for one action's full schema, or pass detail=true to inline all.");
	const auto TerseEntries = Objects(Terse.Result, TEXT("actions"));
	ASSERT_EQ(TerseEntries.size(), 2u);
	EXPECT_EQ(Keys(TerseEntries[0]), (std::vector<std::string>{"name", "action", "description", "category", "requires_pie"}));
	// The description is cut at its first sentence end: the full stop after "level" is dropped and
	// three dots take its place.
	EXPECT_EQ(Utf8(TerseEntries[0]->GetStringField(TEXT("description"))), "Spawns a thing into the level...");
	// No category key here, because the action was registered with an empty one; the field is
	// omitted rather than sent as an empty string.
	EXPECT_EQ(Keys(TerseEntries[1]), (std::vector<std::string>{"name", "action", "description", "requires_pie"}));
	EXPECT_EQ(NumberField(Terse.Result, TEXT("total")), 2.0);

	const FTessaronActionResult Detail = Discover(FString::Printf(TEXT("{\"namespace\":\"%s\",\"detail\":true}"), *Ns.Name));
	ASSERT_TRUE(Detail.bSuccess);
	// The hint tells the caller how to get the omitted schemas, so it goes away once the schemas
	// are inlined.
	EXPECT_FALSE(Detail.Result->HasField(TEXT("schema_hint")));
	const auto DetailEntries = Objects(Detail.Result, TEXT("actions"));
	ASSERT_EQ(DetailEntries.size(), 2u);
	EXPECT_EQ(Keys(DetailEntries[0]), (std::vector<std::string>{"name", "action", "description", "category", "params", "requires_pie"}));
	EXPECT_EQ(Text(DetailEntries[0]->GetObjectField(TEXT("params"))), Text(SchemaWith(TEXT("target"))));
	EXPECT_EQ(Utf8(DetailEntries[0]->GetStringField(TEXT("description"))),
		"Spawns a thing into the level. Then it also does a great many other things that make this text long.");
	// No schema registered, so none shown even with detail.
	EXPECT_FALSE(DetailEntries[1]->HasField(TEXT("params")));

	// verbose is the alias of detail, also when detail is given as false.
	for (const char* Flags : {",\"verbose\":true", ",\"detail\":false,\"verbose\":true"})
	{
		const FTessaronActionResult Verbose = Discover(FString::Printf(TEXT("{\"namespace\":\"%s\"%s}"), *Ns.Name, *Str(Flags)));
		// Compares the whole response as text, so verbose has to match detail in every field, not
		// only in the presence of params.
		EXPECT_EQ(Text(Verbose.Result), Text(Detail.Result)) << Flags;
	}
}

TEST(DiscoverTool, DeclaredParametersRaiseNoUnknownParameterWarning)
{
	// The discover handler is itself registered as an action in the test namespace. That sends the
	// call through ExecuteAction, where the parameters meet the declared schema, instead of
	// straight into the handler as in the other tests.
	FScopedNamespace Ns("disc_declared_");
	FTessaronToolRegistry::Get().RegisterAction(Ns.Name, TEXT("discover"), TessaronDiscoverTool::Description,
		FTessaronActionHandler::CreateStatic(&TessaronDiscoverTool::HandleDiscover), TessaronDiscoverTool::BuildParamSchema(), FString());

	// The request names all eight declared parameters at once. A parameter that is dropped from
	// BuildParamSchema would then show up as a warning in the result.
	const FTessaronActionResult Result = FTessaronToolRegistry::Get().ExecuteAction(Ns.Name, TEXT("discover"),
		Json(("{\"namespace\":\"" + Utf8(Ns.Name) + "\",\"verbose\":true,\"detail\":false,\"filter\":\"x\",\"offset\":0,\"limit\":0,\"category\":\"\",\"action_name\":\"discover\"}").c_str()));
	ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
	EXPECT_FALSE(Result.Result->HasField(TEXT("warnings"))) << Text(Result.Result);

	// The schema holds exactly the eight declared entries, each with only type and description.
	const TSharedPtr<FJsonObject> Schema = TessaronDiscoverTool::BuildParamSchema();
	EXPECT_EQ(Keys(Schema), (std::vector<std::string>{"namespace", "category", "action_name", "detail", "verbose", "filter", "offset", "limit"}));
	for (const auto& Pair : Schema->Values)
	{
		EXPECT_EQ(Keys(Pair.Value->AsObject()), (std::vector<std::string>{"type", "description"})) << Utf8(Pair.Key);
	}
}

// Two namespaces of different size let the same offset and limit be tried both with actions left
// over and with none.
TEST(DiscoverTool, PagingTable)
{
	FScopedNamespace Five("disc_page5_");
	Five.AddNumbered(5);
	FScopedNamespace Two("disc_page2_");
	Two.AddNumbered(2);

	struct FCase
	{
		const char* Label;
		const FScopedNamespace* Ns;
		// Spliced in just before the closing brace of the request, so a non-empty value has to
		// begin with its own comma.
		const char* PagingJson;
		std::vector<std::string> Expected;
		// nullopt means that the response must have no next_offset field, which tells the caller
		// that nothing is left to fetch.
		std::optional<double> NextOffset;
	};
	// next_offset is the end of the page, given only while actions remain. Offset 1 with limit 1
	// ends at 2: of five actions that leaves three, so 2 is returned, while of two actions nothing
	// is left. The row with limit 2147483647 covers the sum 1 + 2147483647, which does not fit in
	// an int32; it must still return a1 to a4.
	const std::vector<FCase> Cases = {
		{ "no limit returns all", &Five, "", {"a0", "a1", "a2", "a3", "a4"}, std::nullopt },
		{ "offset 1 limit 1", &Five, ",\"offset\":1,\"limit\":1", {"a1"}, 2.0 },
		{ "offset 1 limit 1 on two actions", &Two, ",\"offset\":1,\"limit\":1", {"a1"}, std::nullopt },
		{ "limit 0 ignores offset", &Five, ",\"offset\":3,\"limit\":0", {"a0", "a1", "a2", "a3", "a4"}, std::nullopt },
		{ "negative limit is no cap", &Five, ",\"offset\":3,\"limit\":-4", {"a0", "a1", "a2", "a3", "a4"}, std::nullopt },
		{ "offset past the end", &Five, ",\"offset\":1000,\"limit\":50", {}, std::nullopt },
		{ "limit near int32 max", &Five, ",\"offset\":1,\"limit\":2147483647", {"a1", "a2", "a3", "a4"}, std::nullopt },
		{ "negative offset starts at 0", &Five, ",\"offset\":-7,\"limit\":2", {"a0", "a1"}, 2.0 },
		{ "last page", &Five, ",\"offset\":4,\"limit\":2", {"a4"}, std::nullopt },
	};
	for (const FCase& Case : Cases)
	{
		const FTessaronActionResult Result = Discover(FString::Printf(TEXT("{\"namespace\":\"%s\"%s}"), *Case.Ns->Name, *Str(Case.PagingJson)));
		ASSERT_TRUE(Result.bSuccess) << Case.Label << ": " << Utf8(Result.ErrorMessage);
		EXPECT_EQ(EntryNames(Result.Result), Case.Expected) << Case.Label;
		// total counts the whole listing and not the page, so it stays 5 even for an offset of
		// 1000 that returns no entries.
		EXPECT_EQ(NumberField(Result.Result, TEXT("total")), Case.Ns == &Five ? 5.0 : 2.0) << Case.Label;
		// Two empty optionals compare equal, so this one line covers both the expected number and
		// the expected absence.
		EXPECT_EQ(NumberField(Result.Result, TEXT("next_offset")), Case.NextOffset) << Case.Label;
	}
}

TEST(DiscoverTool, ActionNameCategoryAndFilterNarrowTheListing)
{
	// Zeta_tool is registered before beta_tool and is expected first below, which pins
	// registration order: an alphabetical sort that ignores case would swap them. The categories
	// "Motion" and "motion" differ only in case, so one category request has to find both.
	FScopedNamespace Ns("disc_narrow_");
	Ns.Add(TEXT("Zeta_tool"), TEXT("Moves the zeta."), TEXT("Motion"));
	Ns.Add(TEXT("alpha_tool"), TEXT("Reads the STATUS of alpha. More words follow this first sentence to make it long enough."), TEXT("Query"));
	Ns.Add(TEXT("beta_tool"), TEXT("Writes beta."), TEXT("motion"));

	// One named action: full description, its schema, no hint, even without detail.
	const FTessaronActionResult One = Discover(FString::Printf(TEXT("{\"namespace\":\"%s\",\"action_name\":\"ALPHA_TOOL\"}"), *Ns.Name));
	ASSERT_TRUE(One.bSuccess);
	// The response repeats the narrowing parameters that were given, here action_name. The request
	// spelled it in capitals, so finding alpha_tool also shows that action names match in any
	// letter case.
	EXPECT_EQ(Keys(One.Result), (std::vector<std::string>{"namespace", "action_name", "actions", "total"}));
	const auto OneEntries = Objects(One.Result, TEXT("actions"));
	ASSERT_EQ(OneEntries.size(), 1u);
	EXPECT_EQ(Utf8(OneEntries[0]->GetStringField(TEXT("description"))),
		"Reads the STATUS of alpha. More words follow this first sentence to make it long enough.");
	EXPECT_TRUE(OneEntries[0]->HasField(TEXT("params")));

	// A category the named action does not have: empty, not an error.
	const FTessaronActionResult Mismatch = Discover(FString::Printf(TEXT("{\"namespace\":\"%s\",\"action_name\":\"alpha_tool\",\"category\":\"Motion\"}"), *Ns.Name));
	ASSERT_TRUE(Mismatch.bSuccess);
	// category comes before action_name although the request gave them the other way round, so the
	// response has its own fixed field order.
	EXPECT_EQ(Keys(Mismatch.Result), (std::vector<std::string>{"namespace", "category", "action_name", "actions", "total"}));
	EXPECT_TRUE(EntryNames(Mismatch.Result).empty());
	EXPECT_EQ(NumberField(Mismatch.Result, TEXT("total")), 0.0);

	struct FCase
	{
		const char* Extra;
		std::vector<std::string> Expected;
	};
	// The filter is trimmed, ignores case and looks at descriptions too: "  status " finds
	// alpha_tool only through the word STATUS in its description. "TOOL" alone would match all
	// three names, and the category then cuts them to two, so both conditions must hold.
	const std::vector<FCase> Cases = {
		{ ",\"category\":\"MOTION\"", {"Zeta_tool", "beta_tool"} },
		{ ",\"filter\":\"  status \"", {"alpha_tool"} },
		{ ",\"filter\":\"TOOL\",\"category\":\"motion\"", {"Zeta_tool", "beta_tool"} },
		{ ",\"filter\":\"nothing-matches\"", {} },
	};
	for (const FCase& Case : Cases)
	{
		const FTessaronActionResult Result = Discover(FString::Printf(TEXT("{\"namespace\":\"%s\"%s}"), *Ns.Name, *Str(Case.Extra)));
		ASSERT_TRUE(Result.bSuccess) << Case.Extra;
		EXPECT_EQ(EntryNames(Result.Result), Case.Expected) << Case.Extra;
		// Unlike paging, narrowing does lower total: it counts the actions that are left after
		// category and filter. A filter that matches nothing gives a successful, empty listing
		// with total 0.
		EXPECT_EQ(NumberField(Result.Result, TEXT("total")), double(Case.Expected.size())) << Case.Extra;
	}
}

TEST(DiscoverTool, ErrorsNameWhatWasWrong)
{
	// The names are registered in reverse and with mixed case. The error message below lists them
	// as alpha, Bravo, zulu, so it sorts and ignores case; a plain character sort would put Bravo
	// first, and registration order would start with zulu.
	FScopedNamespace Ns("disc_errors_");
	Ns.Add(TEXT("zulu"), TEXT("Z."));
	Ns.Add(TEXT("Bravo"), TEXT("B."));
	Ns.Add(TEXT("alpha"), TEXT("A."));

	struct FCase
	{
		FString ParamsJson;
		std::string Message;
	};
	// The rows cover an action name without a namespace, an unknown namespace, and a known
	// namespace with an unknown action. The last message lists the available actions so that the
	// caller can correct the request.
	const std::vector<FCase> Cases = {
		{ TEXT("{\"action_name\":\"alpha\"}"), "'action_name' filters within a namespace — pass 'namespace' too." },
		{ TEXT("{\"namespace\":\"definitely_not_a_real_namespace_xyz\"}"), "Unknown namespace: definitely_not_a_real_namespace_xyz" },
		{ FString::Printf(TEXT("{\"namespace\":\"%s\",\"action_name\":\"nope\"}"), *Ns.Name),
			"Unknown action 'nope' in namespace '" + Utf8(Ns.Name) + "'. Available: alpha, Bravo, zulu" },
	};
	for (const FCase& Case : Cases)
	{
		const FTessaronActionResult Result = Discover(Case.ParamsJson);
		EXPECT_FALSE(Result.bSuccess) << Utf8(Case.ParamsJson);
		// The three mistakes share one error code, so a caller can tell them apart only by the
		// message, which is why its full text is compared.
		EXPECT_EQ(Result.ErrorCode, -32602) << Utf8(Case.ParamsJson);
		EXPECT_EQ(Utf8(Result.ErrorMessage), Case.Message);
	}
}

TEST(DiscoverTool, SearchAcrossNamespacesIsCappedAtFifty)
{
	FScopedNamespace First("disc_search_a_");
	FScopedNamespace Second("disc_search_b_");
	FScopedNamespace Unrelated("disc_search_c_");
	// Each namespace matches by a different route: the first only through its action names, the
	// second only through its descriptions, in capitals. That makes 40 + 40 = 80 matches, more
	// than the default page of 50. The two-digit numbers keep the names equally long.
	for (int32 Index = 0; Index < 40; ++Index)
	{
		First.Add(FString::Printf(TEXT("qxget_first_%02d"), Index), TEXT("Reads one thing."));
		Second.Add(FString::Printf(TEXT("other_%02d"), Index), TEXT("Uses QXGET_ in its description."));
	}
	Unrelated.Add(TEXT("unrelated"), TEXT("Nothing to see."));

	const FTessaronActionResult Capped = Discover("{\"filter\":\" qxget_ \"}");
	ASSERT_TRUE(Capped.bSuccess);
	// No limit was given, yet next_offset is present: a search across namespaces caps itself,
	// whereas a listing of one namespace without a limit returns everything.
	EXPECT_EQ(Keys(Capped.Result), (std::vector<std::string>{"filter", "matched_namespaces", "actions", "total", "next_offset", "schema_hint"}));
	// The response repeats the filter after trimming, not as it was sent.
	EXPECT_EQ(Utf8(Capped.Result->GetStringField(TEXT("filter"))), "qxget_");
	// The unrelated namespace has no match and must not appear here.
	EXPECT_EQ(Strings(Capped.Result, TEXT("matched_namespaces")), (std::vector<std::string>{Utf8(First.Name), Utf8(Second.Name)}));
	const auto Entries = Objects(Capped.Result, TEXT("actions"));
	ASSERT_EQ(Entries.size(), 50u);
	EXPECT_EQ(NumberField(Capped.Result, TEXT("total")), 80.0);
	EXPECT_EQ(NumberField(Capped.Result, TEXT("next_offset")), 50.0);
	for (const TSharedPtr<FJsonObject>& Entry : Entries)
	{
		// Entries from several namespaces are mixed in one list, so each one starts with its
		// namespace; in a listing of a single namespace the entries start with name instead.
		EXPECT_EQ(Keys(Entry).front(), "namespace");
	}
	// Namespace order, then registration order.
	EXPECT_EQ(Utf8(Entries[0]->GetStringField(TEXT("name"))), "qxget_first_00");
	// The first namespace fills entries 0 to 39, so entry 40 is the first one of the second
	// namespace, and the page ends with ten of its actions.
	EXPECT_EQ(Utf8(Entries[40]->GetStringField(TEXT("namespace"))), Utf8(Second.Name));
	EXPECT_EQ(Utf8(Entries[40]->GetStringField(TEXT("name"))), "other_00");

	// An explicit limit of 0 lifts the cap of 50, so all 80 matches come back and no next_offset
	// is needed.
	const FTessaronActionResult All = Discover("{\"filter\":\"qxget_\",\"limit\":0,\"detail\":true}");
	ASSERT_TRUE(All.bSuccess);
	EXPECT_EQ(Objects(All.Result, TEXT("actions")).size(), 80u);
	EXPECT_FALSE(All.Result->HasField(TEXT("next_offset")));
	EXPECT_FALSE(All.Result->HasField(TEXT("schema_hint")));

	// Offset 70 leaves 80 - 70 = 10 matches, fewer than the limit of 20, so this is the last page.
	const FTessaronActionResult Second20 = Discover("{\"filter\":\"qxget_\",\"offset\":70,\"limit\":20}");
	EXPECT_EQ(Objects(Second20.Result, TEXT("actions")).size(), 10u);
	EXPECT_FALSE(Second20.Result->HasField(TEXT("next_offset")));
}

TEST(DiscoverTool, InventoryListsNamespacesAndIgnoresListingOptions)
{
	FScopedNamespace Ns("disc_inventory_");
	Ns.Add(TEXT("second"), TEXT("Second."));
	Ns.Add(TEXT("first"), TEXT("First."));

	// None of these requests has a namespace or a filter with content, so each must give the
	// inventory. A filter of blanks counts as no filter once trimmed, and the listing options on
	// their own don't start a search. The cast gives the list one element type, since a bare
	// nullptr among string literals could not be deduced.
	for (const char* ParamsJson : {(const char*)nullptr, "{}", "{\"filter\":\"   \"}", "{\"limit\":1,\"offset\":3,\"detail\":true,\"category\":\"x\"}"})
	{
		const FTessaronActionResult Result = Discover(ParamsJson);
		const std::string Label = ParamsJson ? ParamsJson : "null params";
		ASSERT_TRUE(Result.bSuccess) << Label;
		std::vector<std::string> ResultKeys = Keys(Result.Result);
		// This field depends on which optional namespaces are registered, which is not the subject
		// here, so it is taken out before the keys are compared. It is looked for only at the
		// front, where the inventory writes it.
		if (!ResultKeys.empty() && ResultKeys.front() == "optional_modules")
		{
			ResultKeys.erase(ResultKeys.begin());
		}
		EXPECT_EQ(ResultKeys, (std::vector<std::string>{"namespaces", "total_actions", "guide_hint"})) << Label;
		// The expected count comes from the registry, because other namespaces may be registered
		// beside the one from this test.
		EXPECT_EQ(NumberField(Result.Result, TEXT("total_actions")), double(FTessaronToolRegistry::Get().GetExposedActionCount())) << Label;

		bool bFound = false;
		for (const TSharedPtr<FJsonObject>& Entry : Objects(Result.Result, TEXT("namespaces")))
		{
			if (Entry->GetStringField(TEXT("namespace")) == Ns.Name)
			{
				bFound = true;
				EXPECT_EQ(Keys(Entry), (std::vector<std::string>{"namespace", "action_count", "actions"}));
				EXPECT_EQ(NumberField(Entry, TEXT("action_count")), 2.0);
				// In the inventory, actions is an array of plain names and not of objects, in the
				// order of registration.
				EXPECT_EQ(Strings(Entry, TEXT("actions")), (std::vector<std::string>{"second", "first"}));
			}
		}
		// Without this check the expectations inside the loop would be skipped unnoticed if the
		// namespace were missing.
		EXPECT_TRUE(bFound) << Label;
	}
}

TEST(DiscoverTool, OptionalNamespacesWithoutTheirModule)
{
	const std::string GasInstalledHint = "TessaronGAS module provides Gameplay Ability System tooling (attributes, abilities, effects, cues). Requires GameplayAbilities plugin (engine-bundled).";
	const std::string GasDisabledHint = "Enable in Project Settings > Plugins > Dravik > Modules > Optional (bEnableGAS), then restart the editor.";
	const std::string ComboInstalledHint = "TessaronComboGraph module provides combo graph tooling (nodes, edges, transitions, effects). Requires ComboGraph plugin (Fab marketplace).";
	const std::string ComboDisabledHint = "Enable in Project Settings > Plugins > Dravik > Modules > Optional (bEnableComboGraph), then restart the editor.";
	// The switches live in the shared default object of the settings class, so a value written
	// here is what the next discover call reads.
	UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
	const bool bSavedGas = Settings->bEnableGAS;
	const bool bSavedCombo = Settings->bEnableComboGraph;

	// Each row's switch is read on its own: the other row's switch is set the opposite way.
	struct FCase
	{
		const char* Label;
		bool bGas;
		bool bCombo;
		const char* GasStatus;
		std::string GasHint;
		const char* ComboStatus;
		std::string ComboHint;
	};
	// The status follows from the switch, as long as nobody has registered the namespace. Switch
	// on gives "not_installed" with a hint about the module and its plugin; switch off gives
	// "disabled" with a hint about the project setting.
	const std::vector<FCase> Cases = {
		{ "gas on, combograph off", true, false, "not_installed", GasInstalledHint, "disabled", ComboDisabledHint },
		{ "gas off, combograph on", false, true, "disabled", GasDisabledHint, "not_installed", ComboInstalledHint },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Label);
		Settings->bEnableGAS = Case.bGas;
		Settings->bEnableComboGraph = Case.bCombo;
		const FTessaronActionResult Inventory = Discover(nullptr);
		ASSERT_TRUE(Inventory.bSuccess);
		EXPECT_EQ(Keys(Inventory.Result).front(), "optional_modules");
		const auto Rows = Objects(Inventory.Result, TEXT("optional_modules"));
		// Holds only while neither gas nor combograph is registered in the test process; a
		// registered namespace loses its row here.
		ASSERT_EQ(Rows.size(), 2u);
		EXPECT_EQ(Keys(Rows[0]), (std::vector<std::string>{"namespace", "tool", "action_count", "status", "hint"}));
		EXPECT_EQ(Utf8(Rows[0]->GetStringField(TEXT("namespace"))), "gas");
		EXPECT_EQ(Utf8(Rows[0]->GetStringField(TEXT("tool"))), "gas_query");
		EXPECT_EQ(NumberField(Rows[0], TEXT("action_count")), 0.0);
		EXPECT_EQ(Utf8(Rows[0]->GetStringField(TEXT("status"))), Case.GasStatus);
		EXPECT_EQ(Utf8(Rows[0]->GetStringField(TEXT("hint"))), Case.GasHint);
		EXPECT_EQ(Utf8(Rows[1]->GetStringField(TEXT("namespace"))), "combograph");
		EXPECT_EQ(Utf8(Rows[1]->GetStringField(TEXT("tool"))), "combograph_query");
		EXPECT_EQ(NumberField(Rows[1], TEXT("action_count")), 0.0);
		EXPECT_EQ(Utf8(Rows[1]->GetStringField(TEXT("status"))), Case.ComboStatus);
		EXPECT_EQ(Utf8(Rows[1]->GetStringField(TEXT("hint"))), Case.ComboHint);

		// Asked for by name in any letter case: the table's spelling and the number 0, not an array.
		struct FByName
		{
			const char* ParamsJson;
			const char* Namespace;
			const char* Status;
			// A reference to the string in Case, which outlives the inner loop.
			const std::string& Hint;
		};
		// The second request also passes detail and limit, yet must give the same four fields, so
		// listing options have no effect on a namespace without its module.
		for (const FByName& ByName : { FByName{ "{\"namespace\":\"GAS\"}", "gas", Case.GasStatus, Case.GasHint },
				 FByName{ "{\"namespace\":\"ComboGraph\",\"detail\":true,\"limit\":5}", "combograph", Case.ComboStatus, Case.ComboHint } })
		{
			SCOPED_TRACE(ByName.ParamsJson);
			const FTessaronActionResult Missing = Discover(ByName.ParamsJson);
			ASSERT_TRUE(Missing.bSuccess);
			EXPECT_EQ(Keys(Missing.Result), (std::vector<std::string>{"namespace", "actions", "status", "hint"}));
			EXPECT_EQ(Utf8(Missing.Result->GetStringField(TEXT("namespace"))), ByName.Namespace);
			// NumberField returns nullopt for an array, so this fails if an empty actions array is
			// sent in place of the number.
			EXPECT_EQ(NumberField(Missing.Result, TEXT("actions")), 0.0);
			EXPECT_EQ(Utf8(Missing.Result->GetStringField(TEXT("status"))), ByName.Status);
			EXPECT_EQ(Utf8(Missing.Result->GetStringField(TEXT("hint"))), ByName.Hint);
		}
	}
	Settings->bEnableGAS = bSavedGas;
	Settings->bEnableComboGraph = bSavedCombo;

	// Once a module registers the namespace, it is listed normally and drops out of optional_modules.
	FTessaronToolRegistry::Get().RegisterAction(TEXT("combograph"), TEXT("list_nodes"), TEXT("Lists nodes."), EchoHandler(), nullptr, FString());
	const FTessaronActionResult WithCombo = Discover(nullptr);
	const auto RowsAfter = Objects(WithCombo.Result, TEXT("optional_modules"));
	ASSERT_EQ(RowsAfter.size(), 1u);
	EXPECT_EQ(Utf8(RowsAfter[0]->GetStringField(TEXT("namespace"))), "gas");
	const FTessaronActionResult Listing = Discover("{\"namespace\":\"combograph\"}");
	EXPECT_EQ(EntryNames(Listing.Result), (std::vector<std::string>{"list_nodes"}));
	FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("combograph"));
}

TEST(DiscoverTool, TerseDescriptionTable)
{
	// Each piece keeps its trailing blank, so the expected value for the long text has to be
	// trimmed before the three dots are added.
	auto Repeat = [](const TCHAR* Piece, int32 Count)
	{
		FString Out;
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Out += Piece;
		}
		return Out;
	};
	// 200 characters without a sentence end; index 150 falls inside a word.
	const FString Long200 = Repeat(TEXT("abcdefg "), 24) + TEXT("abcdefgh");
	// Longer than the limit of 150 and without a blank, so there is no word boundary to fall back
	// to.
	const FString NoBlank = FString::ChrN(170, TEXT('x'));

	struct FCase
	{
		const char* Label;
		FString Input;
		FString Expected;
	};
	// A sentence end counts when a blank follows, so in "e.g. a" the second dot ends the text and
	// the first does not. A stop very early, as after "Early", is passed over, and a terminator
	// with nothing after it stays. Without a usable end, the text is cut at the last blank before
	// 150: in Long200 that is index 143, after 18 pieces of 8 characters less the trailing blank,
	// giving 146 characters with the dots.
	const std::vector<FCase> Cases = {
		{ "under 26 characters", TEXT("Short. Text! Here? Yes."), TEXT("Short. Text! Here? Yes.") },
		{ "28 chars, early stop ignored, last char ends", TEXT("Early. then more words here."), TEXT("Early. then more words here.") },
		{ "first sentence of 83", TEXT("This first sentence is exactly fifty-one chars long. And then more text follows it."),
			TEXT("This first sentence is exactly fifty-one chars long...") },
		{ "abbreviation with a blank counts", TEXT("Creates the actor from a template, e.g. a blueprint class, then returns it."),
			TEXT("Creates the actor from a template, e.g...") },
		{ "200 characters without a sentence end", Long200, Repeat(TEXT("abcdefg "), 18).TrimEnd() + TEXT("...") },
		{ "no blank at all: hard cut", NoBlank, FString::ChrN(150, TEXT('x')) + TEXT("...") },
		{ "?! ends at the exclamation mark", TEXT("Is the selection really empty?! Then nothing else happens here."),
			TEXT("Is the selection really empty...") },
		{ "terminator at the very end stays", TEXT("A description that is long enough and ends here."), TEXT("A description that is long enough and ends here.") },
	};
	for (const FCase& Case : Cases)
	{
		const FString Terse = TessaronDiscoverTool::MakeTerseDescription(Case.Input);
		EXPECT_EQ(Utf8(Terse), Utf8(Case.Expected)) << Case.Label;
		// The upper bound is 150 characters of text plus the three dots; the row without blanks
		// reaches it exactly.
		EXPECT_LE(Terse.Len(), 153) << Case.Label;
	}
	// These last checks guard the test data itself. If someone rewords the sentence or changes the
	// repeat count, the labels and cut positions in the table no longer hold, and this shows it
	// directly.
	EXPECT_EQ(TEXT("This first sentence is exactly fifty-one chars long. And then more text follows it.")[51], TEXT('.'));
	EXPECT_EQ(FString(TEXT("This first sentence is exactly fifty-one chars long. And then more text follows it.")).Len(), 83);
	EXPECT_EQ(Long200.Len(), 200);
}
