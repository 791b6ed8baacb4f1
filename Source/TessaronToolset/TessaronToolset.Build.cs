using UnrealBuildTool;

public class TessaronToolset : ModuleRules
{
	public TessaronToolset(ReadOnlyTargetRules Target) : base(Target)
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
			"PythonScriptPlugin",
			"Projects",
		});
	}
}
