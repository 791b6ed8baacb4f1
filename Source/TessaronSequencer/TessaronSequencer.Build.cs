using UnrealBuildTool;

public class TessaronSequencer : ModuleRules
{
	public TessaronSequencer(ReadOnlyTargetRules Target) : base(Target)
	{
		PCHUsage = ModuleRules.PCHUsageMode.UseExplicitOrSharedPCHs;
		CppStandard = CppStandardVersion.Cpp20;

		PublicDependencyModuleNames.AddRange(new string[]
		{
			"Core",
			"CoreUObject",
			"Engine",
			"Json",
		});

		PrivateDependencyModuleNames.AddRange(new string[]
		{
			"TessaronCore",
			"UnrealEd",
			"AssetTools",
			"LevelSequence",
			"LevelSequenceEditor",
			"MovieScene",
			"MovieSceneTracks",
			"CinematicCamera",
			"EditorScriptingUtilities",
			"MovieRenderPipelineCore",
			"MovieRenderPipelineEditor",
			"MovieRenderPipelineRenderPasses",
			"MovieRenderPipelineSettings",
		});
	}
}
