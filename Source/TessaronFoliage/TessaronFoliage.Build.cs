using UnrealBuildTool;

public class TessaronFoliage : ModuleRules
{
	public TessaronFoliage(ReadOnlyTargetRules Target) : base(Target)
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
			"Foliage",
			"Landscape",
			"EditorScriptingUtilities",
			"UnrealEd",
			"AssetRegistry",
		});
	}
}
