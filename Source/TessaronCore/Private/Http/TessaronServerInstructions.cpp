/*
 * Builds the instruction text that tells an MCP client what this server offers and how to call it.
 * BuildServerInstructions takes the roster and its totals from BuildNamespaceRoster, puts them
 * into FillMainTemplate together with the resource and prompt counts, and appends one of two
 * endings about skills. The numbers are read from the registries on each call, so the text
 * describes what is registered at that moment. The short descriptions are a fixed table kept by
 * hand; a namespace without an entry there is still listed, but by name and count alone.
 */
#include "Interfaces/IPluginManager.h"
#include "Misc/Paths.h"
#include "Http/TessaronHttpServerInternal.h"
#include "TessaronPromptRegistry.h"
#include "TessaronResourceRegistry.h"
#include "TessaronStartupProbes.h"
#include "TessaronToolRegistry.h"

namespace
{
	// The cut is made with Left and leaves no mark. The "mesh" description is exactly 64
	// characters long, so one more character there would silently lose its last letter.
	constexpr int32 ShortDescriptionMaxChars = 64;
	// Applies to the wrapped "also" lines; the lines with a description are not wrapped.
	constexpr int32 AlsoLineWidth = 78;

	// The main text. The roster and the Python hint end with their own line feed (or are empty), so none
	// follows their placeholders. The format stays one literal so the engine's format checks apply.
	FString FillMainTemplate(int32 TotalActions, int32 NamespaceCount, const FString& Roster, int32 ResourceCount, int32 PromptCount,
		const FString& PythonHint)
	{
		// The arguments fill the placeholders by position: actions, namespaces, roster, resources,
		// prompts, Python hint. Moving a paragraph that holds a placeholder means moving its
		// argument too, and a literal percent sign must be written as two. The resource addresses
		// and prompt names are plain text while their counts come from the registries, so a newly
		// registered one changes the number but not the list beside it. The gates paragraph speaks
		// of "the roster above", which ties the roster to a place before it.
		return FString::Printf(
			TEXT("Dravik MCP server — %d structured actions across %d namespaces, in a live UE editor.\n")
			TEXT("\n")
			TEXT("DISPATCH MODEL\n")
			TEXT("- Each namespace is one MCP tool, invoked as {namespace}_query(action=\"<name>\", params={...}).\n")
			TEXT("- Call dravik_discover(namespace=\"<name>\") first for the action list — terse by default:\n")
			TEXT("  action names + one-line descriptions, no param schemas. Supports filter, offset/limit.\n")
			TEXT("- Then dravik_discover(namespace=\"<name>\", action_name=\"<action>\") for that ONE action's\n")
			TEXT("  full param schema. Do not guess parameter names. detail=true inlines schemas for the\n")
			TEXT("  whole namespace — tens of KB, use only when surveying.\n")
			TEXT("- dravik_discover() with no args returns the namespace summary.\n")
			TEXT("- dravik_discover(filter=\"<text>\") with NO namespace searches action names + descriptions\n")
			TEXT("  across every namespace and reports matched_namespaces — use it when you don't know\n")
			TEXT("  which namespace owns a capability.\n")
			TEXT("- Meta tools: dravik_status (health), dravik_update (version), dravik_reindex (project index), dravik_telemetry_status/_preview (what usage data, if any, is being sent).\n")
			TEXT("\n")
			TEXT("%s")
			TEXT("THREE MCP CHANNELS\n")
			TEXT("- tools/* — this list (calls with side effects, or heavy reads).\n")
			TEXT("- resources/* — %d cheap read-only URIs for context:\n")
			TEXT("    unreal://level/{current,bounds,lighting,analysis}\n")
			TEXT("    unreal://editor/{selection,viewport,log,performance,build,crash,history}\n")
			TEXT("    unreal://project/{info,plugins,settings,modules,capabilities}\n")
			TEXT("    unreal://assets/{summary,recent}\n")
			TEXT("  Prefer Resources over tools for polling — metadata only, no schema overhead.\n")
			TEXT("- prompts/* — %d workflow templates, surfaced as /mcp__dravik__* slash commands in Claude Code:\n")
			TEXT("    world_builder, blueprint_architect, debug_scene, create_game_level, setup_character,\n")
			TEXT("    debug_performance, review_blueprint, setup_multiplayer, optimize_materials, design_ui_layout,\n")
			TEXT("    design_full_ui, create_niagara_effect, create_gameplay_ability\n")
			TEXT("\n")
			TEXT("ONE-SHOT SPEC BUILDERS (prefer over multi-call sequences when authoring whole assets)\n")
			TEXT("- blueprint.build_graph_from_spec — full function/event graph from JSON spec\n")
			TEXT("- audio.build_sound_cue_from_spec — full Sound Cue graph\n")
			TEXT("- audio.build_metasound_from_spec — full MetaSound graph (requires WITH_METASOUND)\n")
			TEXT("- ai.build_behavior_tree_from_spec — BT + composites + decorators + services\n")
			TEXT("- ai.build_state_tree_from_spec — State Tree states + transitions + tasks\n")
			TEXT("- logicdriver.build_sm_from_spec — full Logic Driver state machine\n")
			TEXT("\n")
			TEXT("COMPOSITE TAG SCHEME (for mesh.construct_* and blockout batches)\n")
			TEXT("Every spawned actor carries three tags that drive refinement workflows:\n")
			TEXT("- Tessaron.Owner:{composite_id} — drives mesh.{match_all_in_volume, apply_replacement,\n")
			TEXT("                                          clear_blockout, get_actors_in_volume, move_volume}\n")
			TEXT("- Tessaron.Role:{role} — drives role-filtered refinement (wall, floor, door, window, roof, ...)\n")
			TEXT("- Tessaron.Composite:{type} — drives type discovery (\"find all houses in the level\")\n")
			TEXT("Tags survive apply_replacement, so role-filtered refinement keeps working after blockout→catalog upgrade.\n")
			TEXT("\n")
			TEXT("KNOWN GATES (defaults)\n")
			TEXT("- Tool preset — Project Settings → Plugins → Dravik → Tool Presets filters tools/list at runtime. Default is Full (all namespaces). Other presets: Scene Building, Gameplay, Minimal, Custom. Meta namespaces (tessaron/core/editor/project/config/source/index/python) are always visible. The roster above is read from the same filtered registry tools/list serves, so it already reflects your preset.\n")
			TEXT("- Procedural town generation — extra mesh.* actions behind bEnableProceduralTownGen (OFF by default, EXPERIMENTAL); the mesh count above already accounts for this.\n")
			TEXT("- MetaSound authoring — gated on WITH_METASOUND (strip in shipping builds).\n")
			TEXT("- LogicDriver / ComboGraph — gated on WITH_LOGICDRIVER / WITH_COMBOGRAPH; absent if sibling plugins aren't installed.\n")
			TEXT("- Python module — gated on bEnablePython + PythonScriptPlugin (optional dependency, engine-bundled).\n")
			TEXT("%s")
			TEXT("WORKFLOW DEFAULTS\n")
			TEXT("- Prefer structured actions over python_query. python_query is an escape hatch for edge cases.\n")
			TEXT("- After a write, verify with the matching read-only action or unreal:// resource.\n")
			TEXT("- Batch: most domains support *_batch variants or {namespace}_query with action arrays.\n")
			TEXT("- Unclear intent? Start with unreal://level/current and unreal://editor/selection, not a tool call."),
			TotalActions, NamespaceCount, *Roster, ResourceCount, PromptCount, *PythonHint);
	}
}

// The table decides how BuildNamespaceRoster prints a namespace: with an entry it gets its own
// line, without one it joins the "also" list. An entry whose namespace is not registered is never
// printed, so entries for optional plugins do no harm.
const TMap<FString, FString>& GetNamespaceShortDescriptions()
{
	// A static initialised by a lambda is filled on the first call and kept for the life of the
	// process, so the returned reference stays valid. C++ makes this first fill happen once even
	// when two threads arrive together.
	static const TMap<FString, FString> Descriptions = []
	{
		TMap<FString, FString> Map;
		Map.Add(TEXT("mesh"), TEXT("actors, spatial queries, blockout, procedural geometry, lighting"));
		Map.Add(TEXT("ai"), TEXT("Behavior Trees, State Trees, EQS, Perception, SmartObjects, Mass"));
		Map.Add(TEXT("animation"), TEXT("Montages, AnimBP state machines, blend spaces, IKRig, retarget"));
		Map.Add(TEXT("gas"), TEXT("Gameplay Abilities, Attributes, Effects, ASC, tags, cues, input"));
		Map.Add(TEXT("niagara"), TEXT("systems, emitters, modules, sim stages, renderers, scalability"));
		Map.Add(TEXT("blueprint"), TEXT("graph edit, variables, components, compile, CDO, build-from-spec"));
		Map.Add(TEXT("ui"), TEXT("Widget BP CRUD, styling, animations, CommonUI, accessibility"));
		Map.Add(TEXT("audio"), TEXT("Sound Cue + MetaSound graphs, attenuation, classes, submixes"));
		Map.Add(TEXT("editor"), TEXT("builds, log/viewport capture, level + PIE control, async jobs"));
		Map.Add(TEXT("logicdriver"), TEXT("State Machines (Logic Driver Pro plugin)"));
		Map.Add(TEXT("material"), TEXT("graph edit, expressions, HLSL custom nodes, instances, PBR"));
		Map.Add(TEXT("landscape"), TEXT("ALandscape create, sculpt, heightmap import, weight-layer paint"));
		Map.Add(TEXT("import"), TEXT("catalog + local import: Sketchfab, PolyHaven, AmbientCG, ZIP"));
		Map.Add(TEXT("asset"), TEXT("AI generation: image / video / 3D / audio (async, metered)"));
		Map.Add(TEXT("combograph"), TEXT("Combo graphs (ComboGraph plugin)"));
		Map.Add(TEXT("meshterrain"), TEXT("UE5.8 Mesh Partition volumetric terrain (not heightfield)"));
		Map.Add(TEXT("source"), TEXT("offline C++ indexer: symbols, call graphs, class hierarchy"));
		Map.Add(TEXT("project"), TEXT("SQLite FTS5 asset search, references, stats, reindex"));
		Map.Add(TEXT("python"), TEXT("python_query escape hatch (structured traceback parsing)"));
		return Map;
	}();
	return Descriptions;
}

// Works in two passes: the first collects and sums the counts, the second prints them, because the
// heading needs both totals before the first entry is written. The roster ends with a line feed on
// both ways out, which FillMainTemplate relies on to start its next heading on a new line.
void BuildNamespaceRoster(FString& OutRoster, int32& OutTotalActions, int32& OutNamespaceCount)
{
	const FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	TArray<TPair<FString, int32>> Counts;
	OutTotalActions = 0;
	for (const FString& Namespace : Registry.GetNamespaces())
	{
		const int32 Count = Registry.GetActions(Namespace).Num();
		// A namespace without actions is left out of the list and of both totals, so the heading
		// agrees with the entries below it.
		if (Count > 0)
		{
			Counts.Add(TPair<FString, int32>(Namespace, Count));
			OutTotalActions += Count;
		}
	}
	OutNamespaceCount = Counts.Num();
	// Largest first, and equal counts by name: ai (12), mesh (40) and ui (12) come out as mesh,
	// ai, ui. The second key keeps the text from depending on the order in which the registry
	// hands out its namespaces.
	Counts.Sort([](const TPair<FString, int32>& A, const TPair<FString, int32>& B)
	{
		if (A.Value != B.Value)
		{
			return A.Value > B.Value;
		}
		return A.Key.Compare(B.Key, ESearchCase::IgnoreCase) < 0;
	});

	// Assigns rather than appends, so whatever the caller had in OutRoster is replaced.
	OutRoster = FString::Printf(TEXT("NAMESPACES (%d namespaces, %d actions — call {name}_query):\n"), OutNamespaceCount, OutTotalActions);
	const TMap<FString, FString>& Descriptions = GetNamespaceShortDescriptions();
	TArray<FString> AlsoItems;
	for (const TPair<FString, int32>& Entry : Counts)
	{
		// TMap compares FString keys without regard to letter case, so "Mesh" would find the
		// "mesh" entry.
		if (const FString* Description = Descriptions.Find(Entry.Key))
		{
			OutRoster += FString::Printf(TEXT("  %s (%d) — %s\n"), *Entry.Key, Entry.Value, *Description->Left(ShortDescriptionMaxChars));
		}
		else
		{
			AlsoItems.Add(FString::Printf(TEXT("%s (%d)"), *Entry.Key, Entry.Value));
		}
	}
	// With nothing left over, the roster ends after the last described namespace and no bare
	// "also:" is printed.
	if (AlsoItems.Num() == 0)
	{
		return;
	}
	FString Line = TEXT("  also: ");
	for (int32 Index = 0; Index < AlsoItems.Num(); ++Index)
	{
		const FString& Item = AlsoItems[Index];
		// The 2 leaves room for the comma and space that may follow the item. With 60 characters
		// on the line, an item of 16 makes 78 and stays, while one of 17 moves to the next line.
		// An item is never split, so one longer than the width makes an overlong line of its own.
		if (Line.Len() + 2 + Item.Len() > AlsoLineWidth)
		{
			// Trims the space after the last comma; the comma itself stays and shows that the list
			// goes on.
			OutRoster += Line.TrimEnd() + TEXT("\n");
			Line = TEXT("         ");
		}
		Line += Item;
		// The last item gets no comma, as nothing follows it.
		if (Index + 1 < AlsoItems.Num())
		{
			Line += TEXT(", ");
		}
	}
	OutRoster += Line.TrimEnd() + TEXT("\n");
}

// Gathers the registry counts and the plugin folder first, then chooses the ending. Both endings
// start with the same main text, so the skills setting affects just the last paragraph.
FString BuildServerInstructions()
{
	// These placeholders stay in the text when the plugin manager does not find the plugin, so the
	// install hint still reads as a sentence.
	FString SkillsDir = TEXT("<plugin>/Skills");
	FString InstallScript = TEXT("<plugin>/Scripts/install_skills.py");
	if (const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("Dravik")))
	{
		// The engine may give the folder relative to its own binaries folder, which would be
		// useless in a command typed elsewhere; hence the absolute path.
		const FString BaseDir = FPaths::ConvertRelativePathToFull(Plugin->GetBaseDir());
		SkillsDir = FPaths::Combine(BaseDir, TEXT("Skills"));
		InstallScript = FPaths::Combine(BaseDir, TEXT("Scripts"), TEXT("install_skills.py"));
	}

	FString Roster;
	int32 TotalActions = 0;
	int32 NamespaceCount = 0;
	// Must run before FillMainTemplate, since it fills all three variables passed there.
	BuildNamespaceRoster(Roster, TotalActions, NamespaceCount);
	const FString MainText = FillMainTemplate(TotalActions, NamespaceCount, Roster, FTessaronResourceRegistry::Get().GetAll().Num(),
		FTessaronPromptRegistry::Get().GetAll().Num(), BuildPythonHintBulletIfNeeded());

	const FTessaronSkillInstallStatus& Skills = GetTessaronSkillInstallStatus();
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	// The short ending needs the setting switched on and skills found in at least one place.
	// Without a settings object the long ending is used.
	if (Settings && Settings->bHideSkillsInstructionWhenInstalled && (Skills.bUserSkillsFound || Skills.bProjectSkillsFound))
	{
		// Tests for both places first; otherwise skills in both would be reported as "user" alone.
		const TCHAR* Where = (Skills.bUserSkillsFound && Skills.bProjectSkillsFound) ? TEXT("user + project")
			: (Skills.bUserSkillsFound ? TEXT("user") : TEXT("project"));
		return FString::Printf(TEXT("%s\n\nBUNDLED SKILLS: installed (%s, %d skill(s) detected) — auto-loaded by Claude Code."), *MainText, Where,
			Skills.InstalledSkillCount);
	}
	// The long ending gives the skills folder and a command ready to copy. The path is inserted
	// without quotes.
	return FString::Printf(TEXT("%s\n\nBUNDLED SKILLS (agents auto-discover from <project>/.claude/skills/ or .agents/skills/)\nSkills dir: %s\nThis project installs them on editor launch (Project Settings > Plugins > Dravik > Auto-Install Skills).\nInstall:    python3 %s --user   # all projects, once"),
		*MainText, *SkillsDir, *InstallScript);
}
