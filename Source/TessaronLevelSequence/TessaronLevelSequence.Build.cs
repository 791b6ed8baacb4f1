using UnrealBuildTool;

public class TessaronLevelSequence : ModuleRules
{
	public TessaronLevelSequence(ReadOnlyTargetRules Target) : base(Target)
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
			"TessaronIndex",
			"UnrealEd",
			"LevelSequence",
			"MovieScene",
			"MovieSceneTracks",
			"BlueprintGraph",
			"SQLiteCore",
		});
	}
}
