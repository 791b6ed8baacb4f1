// The instructions text of initialize and server/discover: the roster, the template and the skills part.
#include "support/EndpointFixture.h"

#include "StandIn/Plugins.h"
#include "StandIn/Project.h"
#include "StandIn/StringInterop.h"
#include "Http/TessaronHttpServerInternal.h"
#include "TessaronPromptRegistry.h"
#include "TessaronResourceRegistry.h"
#include "TessaronSettings.h"
#include "TessaronStartupProbes.h"
#include "TessaronToolRegistry.h"
#include "UObject/UObjectGlobals.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace EndpointTest;

namespace
{
	// Each test starts with no prompts, no resources and no plug-ins, so the numbers and paths in
	// the instructions come from what the test itself sets up. The prompt and resource registries
	// and the plug-in list are process-wide, hence the clearing on both sides of a test.
	class EndpointInstructions : public FEndpointFixture
	{
	protected:
		void SetUp() override
		{
			// The base fixture comes up first and, in TearDown, goes down last, so the registries
			// are cleared while its set-up is still in place.
			FEndpointFixture::SetUp();
			FTessaronPromptRegistry::Get().UnregisterAll();
			FTessaronResourceRegistry::Get().UnregisterAll();
			StandIn::ResetPlugins();
		}

		void TearDown() override
		{
			StandIn::ResetPlugins();
			FTessaronPromptRegistry::Get().UnregisterAll();
			FTessaronResourceRegistry::Get().UnregisterAll();
			FEndpointFixture::TearDown();
		}

		// Registers Count actions named a0, a1 and so on, so a count of 3 gives a0, a1 and a2. The
		// index keeps the names apart within one namespace; a repeated name could otherwise change
		// the counts the roster tests expect. The handler merely succeeds with a null result,
		// because these tests look at how many actions exist and not at what they return.
		void Actions(const FString& Namespace, int32 Count)
		{
			for (int32 Index = 0; Index < Count; ++Index)
			{
				RegisterAction(Namespace, FString::Printf(TEXT("a%d"), Index),
					FTessaronActionHandler::CreateLambda([](const TSharedPtr<FJsonObject>&) { return FTessaronActionResult::Success(nullptr); }));
			}
		}

		// Joins the three outputs of BuildNamespaceRoster as text|total|namespaces, so a single
		// comparison checks them together. The counts start at -1 so that a count left unwritten
		// shows up as -1 and can't pass for a real 0.
		static std::string Roster()
		{
			FString Text;
			int32 Total = -1;
			int32 Namespaces = -1;
			BuildNamespaceRoster(Text, Total, Namespaces);
			return StandIn::ToUtf8(Text) + "|" + std::to_string(Total) + "|" + std::to_string(Namespaces);
		}
	};

	// The main template with its counts, roster and an empty Python hint, then the skills hint paragraph.
	std::string ExpectedText(int Actions, int Namespaces, const std::string& Roster, int Resources, int Prompts, const std::string& SkillsDir,
		const std::string& Script)
	{
		// The roster is spliced in with no separator of its own, so the Roster argument must end
		// with a newline for THREE MCP CHANNELS to start on a fresh line. The Python hint would
		// sit between the Python module line and WORKFLOW DEFAULTS, where these two lines touch
		// here. The text must match byte for byte, including the missing newline at its very end.
		return "Dravik MCP server — " + std::to_string(Actions) + " structured actions across " + std::to_string(Namespaces) + " namespaces, in a live UE editor.\n"
			"\n"
			"DISPATCH MODEL\n"
			"- Each namespace is one MCP tool, invoked as {namespace}_query(action=\"<name>\", params={...}).\n"
			"- Call dravik_discover(namespace=\"<name>\") first for the action list — terse by default:\n"
			"  action names + one-line descriptions, no param schemas. Supports filter, offset/limit.\n"
			"- Then dravik_discover(namespace=\"<name>\", action_name=\"<action>\") for that ONE action's\n"
			"  full param schema. Do not guess parameter names. detail=true inlines schemas for the\n"
			"  whole namespace — tens of KB, use only when surveying.\n"
			"- dravik_discover() with no args returns the namespace summary.\n"
			"- dravik_discover(filter=\"<text>\") with NO namespace searches action names + descriptions\n"
			"  across every namespace and reports matched_namespaces — use it when you don't know\n"
			"  which namespace owns a capability.\n"
			"- Meta tools: dravik_status (health), dravik_update (version), dravik_reindex (project index), dravik_telemetry_status/_preview (what usage data, if any, is being sent).\n"
			"\n"
			+ Roster +
			"THREE MCP CHANNELS\n"
			"- tools/* — this list (calls with side effects, or heavy reads).\n"
			"- resources/* — " + std::to_string(Resources) + " cheap read-only URIs for context:\n"
			"    unreal://level/{current,bounds,lighting,analysis}\n"
			"    unreal://editor/{selection,viewport,log,performance,build,crash,history}\n"
			"    unreal://project/{info,plugins,settings,modules,capabilities}\n"
			"    unreal://assets/{summary,recent}\n"
			"  Prefer Resources over tools for polling — metadata only, no schema overhead.\n"
			"- prompts/* — " + std::to_string(Prompts) + " workflow templates, surfaced as /mcp__dravik__* slash commands in Claude Code:\n"
			"    world_builder, blueprint_architect, debug_scene, create_game_level, setup_character,\n"
			"    debug_performance, review_blueprint, setup_multiplayer, optimize_materials, design_ui_layout,\n"
			"    design_full_ui, create_niagara_effect, create_gameplay_ability\n"
			"\n"
			"ONE-SHOT SPEC BUILDERS (prefer over multi-call sequences when authoring whole assets)\n"
			"- blueprint.build_graph_from_spec — full function/event graph from JSON spec\n"
			"- audio.build_sound_cue_from_spec — full Sound Cue graph\n"
			"- audio.build_metasound_from_spec — full MetaSound graph (requires WITH_METASOUND)\n"
			"- ai.build_behavior_tree_from_spec — BT + composites + decorators + services\n"
			"- ai.build_state_tree_from_spec — State Tree states + transitions + tasks\n"
			"- logicdriver.build_sm_from_spec — full Logic Driver state machine\n"
			"\n"
			"COMPOSITE TAG SCHEME (for mesh.construct_* and blockout batches)\n"
			"Every spawned actor carries three tags that drive refinement workflows:\n"
			"- Tessaron.Owner:{composite_id} — drives mesh.{match_all_in_volume, apply_replacement,\n"
			"                                          clear_blockout, get_actors_in_volume, move_volume}\n"
			"- Tessaron.Role:{role} — drives role-filtered refinement (wall, floor, door, window, roof, ...)\n"
			"- Tessaron.Composite:{type} — drives type discovery (\"find all houses in the level\")\n"
			"Tags survive apply_replacement, so role-filtered refinement keeps working after blockout→catalog upgrade.\n"
			"\n"
			"KNOWN GATES (defaults)\n"
			"- Tool preset — Project Settings → Plugins → Dravik → Tool Presets filters tools/list at runtime. Default is Full (all namespaces). Other presets: Scene Building, Gameplay, Minimal, Custom. Meta namespaces (tessaron/core/editor/project/config/source/index/python) are always visible. The roster above is read from the same filtered registry tools/list serves, so it already reflects your preset.\n"
			"- Procedural town generation — extra mesh.* actions behind bEnableProceduralTownGen (OFF by default, EXPERIMENTAL); the mesh count above already accounts for this.\n"
			"- MetaSound authoring — gated on WITH_METASOUND (strip in shipping builds).\n"
			"- LogicDriver / ComboGraph — gated on WITH_LOGICDRIVER / WITH_COMBOGRAPH; absent if sibling plugins aren't installed.\n"
			"- Python module — gated on bEnablePython + PythonScriptPlugin (optional dependency, engine-bundled).\n"
			"WORKFLOW DEFAULTS\n"
			"- Prefer structured actions over python_query. python_query is an escape hatch for edge cases.\n"
			"- After a write, verify with the matching read-only action or unreal:// resource.\n"
			"- Batch: most domains support *_batch variants or {namespace}_query with action arrays.\n"
			"- Unclear intent? Start with unreal://level/current and unreal://editor/selection, not a tool call.\n"
			"\n"
			"BUNDLED SKILLS (agents auto-discover from <project>/.claude/skills/ or .agents/skills/)\n"
			"Skills dir: " + SkillsDir + "\n"
			"This project installs them on editor launch (Project Settings > Plugins > Dravik > Auto-Install Skills).\n"
			"Install:    python3 " + Script + " --user   # all projects, once";
	}
}

// An empty registry still gives the heading line, with both numbers at zero and no "also:" line
// after it.
TEST_F(EndpointInstructions, WithNothingRegisteredCountsZero)
{
	EXPECT_EQ(Roster(), "NAMESPACES (0 namespaces, 0 actions — call {name}_query):\n|0|0");
	// No plug-in is registered at this point, so both skill paths are expected to start with the
	// literal word <plugin> in place of a folder.
	EXPECT_EQ(StandIn::ToUtf8(BuildServerInstructions()),
		ExpectedText(0, 0, "NAMESPACES (0 namespaces, 0 actions — call {name}_query):\n", 0, 0, "<plugin>/Skills", "<plugin>/Scripts/install_skills.py"));
}

// Namespaces with a description get a line of their own, and the rest are gathered after "also:".
// The registration order is shuffled on purpose: mesh goes in before ai, yet ai must be listed
// first.
TEST_F(EndpointInstructions, OrdersTheRosterAndWrapsTheAlsoLine)
{
	Actions(TEXT("mesh"), 3);
	Actions(TEXT("ai"), 3);
	Actions(TEXT("dravik"), 2);
	Actions(TEXT("lorem_ipsum_two"), 1);
	// The capital L checks that names with equal counts sort without regard to letter case: four,
	// one, three, two. A plain byte comparison would put this name ahead of lorem_ipsum_four.
	Actions(TEXT("Lorem_ipsum_one"), 1);
	Actions(TEXT("lorem_ipsum_three"), 1);
	Actions(TEXT("lorem_ipsum_four"), 1);
	// The totals cover both groups: 3 + 3 + 2 + 1 + 1 + 1 + 1 = 12 actions in 7 namespaces. The
	// wrapped "also:" line keeps its comma at the break and continues with a deeper indent.
	const std::string Expected =
		"NAMESPACES (7 namespaces, 12 actions — call {name}_query):\n"
		"  ai (3) — Behavior Trees, State Trees, EQS, Perception, SmartObjects, Mass\n"
		"  mesh (3) — actors, spatial queries, blockout, procedural geometry, lighting\n"
		"  also: dravik (2), lorem_ipsum_four (1), Lorem_ipsum_one (1),\n"
		"         lorem_ipsum_three (1), lorem_ipsum_two (1)\n";
	EXPECT_EQ(Roster(), Expected + "|12|7");
}

// Gives each number in the template a different source: 4 + 2 = 6 actions, 2 namespaces, 2
// resources and 1 prompt. An exchange of the action or prompt count with another one would
// therefore show in the comparison.
TEST_F(EndpointInstructions, FillsTheTemplateFromTheLiveRegistries)
{
	Actions(TEXT("dravik"), 4);
	Actions(TEXT("import"), 2);
	FTessaronPromptInfo Prompt;
	Prompt.Name = TEXT("p");
	FTessaronPromptRegistry::Get().Register(Prompt);
	FTessaronResourceInfo Resource;
	Resource.Uri = TEXT("unreal://a");
	FTessaronResourceRegistry::Get().Register(Resource);
	// The same struct is registered again under a second URI, and the expected text counts two
	// resources, so the second entry must not replace the first.
	Resource.Uri = TEXT("unreal://b");
	FTessaronResourceRegistry::Get().Register(Resource);

	StandIn::FPluginEntry Plugin;
	Plugin.Name = TEXT("Dravik");
	// The trailing slash is deliberate. The expected paths contain a single slash before Skills
	// and Scripts, so joining must not double it.
	Plugin.BaseDir = TEXT("/opt/plugins/Dravik/");
	StandIn::AddPlugin(Plugin);

	const std::string Roster =
		"NAMESPACES (2 namespaces, 6 actions — call {name}_query):\n"
		"  import (2) — catalog + local import: Sketchfab, PolyHaven, AmbientCG, ZIP\n"
		"  also: dravik (4)\n";
	const std::string Expected = ExpectedText(6, 2, Roster, 2, 1, "/opt/plugins/Dravik/Skills", "/opt/plugins/Dravik/Scripts/install_skills.py");
	EXPECT_EQ(StandIn::ToUtf8(BuildServerInstructions()), Expected);
	// initialize and server/discover carry the same text, built anew on every call.
	EXPECT_EQ(StandIn::ToUtf8(Result("initialize")->GetStringField(TEXT("instructions"))), Expected);
	// This namespace is added after the text has already been built twice. A text kept from the
	// earlier calls would lack the gas line looked for next.
	Actions(TEXT("gas"), 1);
	EXPECT_NE(StandIn::ToUtf8(Result("server/discover")->GetStringField(TEXT("instructions"))).find("  gas (1) — Gameplay Abilities"), std::string::npos);
}

namespace
{
	// A plug-in folder with two skills, a home folder and a project folder, all under one temp folder;
	// HOME, the project and the engine folder point into it until the end of the test.
	class EndpointInstructionsOnDisk : public EndpointInstructions
	{
	protected:
		void SetUp() override
		{
			// The base set-up empties the plug-in list, so it has to run before the Dravik entry
			// is added below; the other way round the entry would be lost.
			EndpointInstructions::SetUp();
			// mkdtemp writes the final name over the X characters, so this must be a writable
			// array and not a pointer to a literal.
			char Template[] = "/tmp/dravik-instructions-XXXXXX";
			ASSERT_NE(mkdtemp(Template), nullptr);
			Root = Template;
			const char* Home = std::getenv("HOME");
			// The value is copied into a string because a later setenv may invalidate the pointer
			// from getenv. An empty optional records that the variable was not set at all, which
			// differs from being set to an empty text.
			SavedHome = Home ? std::optional<std::string>(Home) : std::nullopt;
			const char* Path = std::getenv("PATH");
			SavedPath = Path ? std::optional<std::string>(Path) : std::nullopt;
			SavedHide = GetDefault<UTessaronSettings>()->bHideSkillsInstructionWhenInstalled;

			// The folder names alpha and beta are the plug-in's skills in this test. The case
			// table installs folders of the same names, plus one called other that matches
			// neither.
			std::filesystem::create_directories(Root / "Plugins/Dravik/Skills/alpha");
			std::filesystem::create_directories(Root / "Plugins/Dravik/Skills/beta");
			std::filesystem::create_directories(Root / "home");
			std::filesystem::create_directories(Root / "Project");
			StandIn::FPluginEntry Plugin;
			Plugin.Name = TEXT("Dravik");
			Plugin.BaseDir = StandIn::FromUtf8((Root / "Plugins/Dravik").string());
			StandIn::AddPlugin(Plugin);
			// With HOME inside the temp folder, skills installed for the user who runs the tests
			// can't affect the detected count.
			setenv("HOME", (Root / "home").c_str(), 1);
			StandIn::SetProjectFile(StandIn::FromUtf8((Root / "Project/Demo.uproject").string()));
		}

		void TearDown() override
		{
			// The environment, the setting, the directories and the plug-in list go back first,
			// because the refresh and the probe further down must see the restored state and not
			// this test's folders.
			Restore("HOME", SavedHome);
			Restore("PATH", SavedPath);
			GetMutableDefault<UTessaronSettings>()->bHideSkillsInstructionWhenInstalled = SavedHide;
			StandIn::ResetProjectAndEngineDirs();
			StandIn::ResetPlugins();
			// Back to what the rest of the process expects: no skills and no Python hint.
			RefreshTessaronSkillInstallStatus();
			TessaronStartupProbes::RunPythonProbeAtStartup();
			std::error_code Ignored;
			// The overload with an error code reports a failed delete through Ignored instead of
			// throwing, so the base tear-down below still runs.
			std::filesystem::remove_all(Root, Ignored);
			EndpointInstructions::TearDown();
		}

		static void Restore(const char* Name, const std::optional<std::string>& Value)
		{
			if (Value)
			{
				setenv(Name, Value->c_str(), 1);
			}
			else
			{
				unsetenv(Name);
			}
		}

		// The same closing paragraph as in ExpectedText, but with the paths of the temp folder. It
		// begins with two newlines because callers append it straight to the last line of the main
		// template.
		std::string SkillsHint() const
		{
			return "\n\nBUNDLED SKILLS (agents auto-discover from <project>/.claude/skills/ or .agents/skills/)\n"
				"Skills dir: " + (Root / "Plugins/Dravik/Skills").string() + "\n"
				"This project installs them on editor launch (Project Settings > Plugins > Dravik > Auto-Install Skills).\n"
				"Install:    python3 " + (Root / "Plugins/Dravik/Scripts/install_skills.py").string() + " --user   # all projects, once";
		}

		std::filesystem::path Root;
		std::optional<std::string> SavedHome;
		std::optional<std::string> SavedPath;
		bool SavedHide = true;
	};

	// The size check must come first: sizes are unsigned, so for a Tail longer than Text the
	// subtraction would wrap round to a huge offset.
	bool EndsWith(const std::string& Text, const std::string& Tail)
	{
		return Text.size() >= Tail.size() && Text.compare(Text.size() - Tail.size(), Tail.size(), Tail) == 0;
	}
}

TEST_F(EndpointInstructionsOnDisk, ChoosesTheSkillsParagraphFromWhatIsInstalled)
{
	// The last line of the main template is part of the compared tail, which proves that the
	// skills paragraph follows it directly with nothing in between.
	const std::string MainEnd = "- Unclear intent? Start with unreal://level/current and unreal://editor/selection, not a tool call.";
	struct FCase
	{
		const char* Name;
		std::vector<const char*> Installed;
		bool bHide;
		// Where and how many, as the installed form says it; empty for the hint form.
		std::string Detected;
	};
	// The number counts different skill names over the user and project folders and over both the
	// .claude and .agents roots. So alpha in one place and beta in another give 2, while beta in
	// both gives 1. A folder named other matches no skill of the plug-in and leaves the hint form
	// in place, as does switching bHide off.
	const std::vector<FCase> Cases = {
		{"nothing installed", {}, true, ""},
		{"user folder only", {"home/.claude/skills/alpha"}, true, "user, 1"},
		{"project folder only, both roots", {"Project/.agents/skills/alpha", "Project/.claude/skills/beta"}, true, "project, 2"},
		{"both folders, one skill in each", {"home/.agents/skills/alpha", "Project/.claude/skills/beta"}, true, "user + project, 2"},
		{"the same skill in both counts once", {"home/.claude/skills/beta", "Project/.claude/skills/beta"}, true, "user + project, 1"},
		{"a folder that is not one of the plug-in's skills", {"home/.claude/skills/other"}, true, ""},
		{"installed, but the switch is off", {"home/.claude/skills/alpha"}, false, ""},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Both folders are wiped and made again, otherwise the skills of an earlier case would add
		// to the count of this one.
		std::filesystem::remove_all(Root / "home");
		std::filesystem::remove_all(Root / "Project");
		std::filesystem::create_directories(Root / "home");
		std::filesystem::create_directories(Root / "Project");
		for (const char* Folder : Case.Installed)
		{
			std::filesystem::create_directories(Root / Folder);
		}
		GetMutableDefault<UTessaronSettings>()->bHideSkillsInstructionWhenInstalled = Case.bHide;
		// The refresh comes after the folders and the switch are set and before the text is built,
		// so the paragraph describes this case and not the one before.
		RefreshTessaronSkillInstallStatus();

		const std::string Tail = Case.Detected.empty() ? SkillsHint()
			: "\n\nBUNDLED SKILLS: installed (" + Case.Detected + " skill(s) detected) — auto-loaded by Claude Code.";
		const std::string Text = StandIn::ToUtf8(BuildServerInstructions());
		// On failure only the last 600 characters are printed, since the paragraph is at the end.
		// The size test keeps the start offset at 0 for a shorter text.
		EXPECT_TRUE(EndsWith(Text, MainEnd + Tail)) << Text.substr(Text.size() > 600 ? Text.size() - 600 : 0);
	}
}

TEST_F(EndpointInstructionsOnDisk, PutsThePythonHintBeforeTheWorkflowDefaults)
{
	// No Python on the search path, but the engine's own interpreter is there.
	std::filesystem::create_directories(Root / "bin");
	// The new search path holds one empty folder, so a Python installed on the machine can't be
	// found through it. TearDown puts the old path back.
	setenv("PATH", (Root / "bin").c_str(), 1);
	std::filesystem::create_directories(Root / "Engine/Binaries/ThirdParty/Python3/Win64");
	// The temporary stream is closed at the end of this statement, so the file exists before the
	// probe runs. An empty file is enough for the hint to name it.
	std::ofstream(Root / "Engine/Binaries/ThirdParty/Python3/Win64/python.exe") << "";
	// The engine folder must be set before the probe is called, because the interpreter the hint
	// has to name lies below it.
	StandIn::SetEngineDir(StandIn::FromUtf8((Root / "Engine").string()));
	TessaronStartupProbes::RunPythonProbeAtStartup();

	const std::string Hint = StandIn::ToUtf8(BuildPythonHintBulletIfNeeded());
	// These two are assertions that stop the test: calling back() on an empty string is undefined.
	// The final newline is required because the hint is inserted right before WORKFLOW DEFAULTS.
	ASSERT_FALSE(Hint.empty());
	ASSERT_EQ(Hint.back(), '\n');
	EXPECT_NE(Hint.find((Root / "Engine/Binaries/ThirdParty/Python3/Win64/python.exe").string()), std::string::npos) << Hint;
	const std::string Text = StandIn::ToUtf8(BuildServerInstructions());
	EXPECT_NE(Text.find("- Python module — gated on bEnablePython + PythonScriptPlugin (optional dependency, engine-bundled).\n" + Hint
				  + "WORKFLOW DEFAULTS\n"),
		std::string::npos)
		<< Text;
}
