using UnrealBuildTool;

public class TessaronPython : ModuleRules
{
	public TessaronPython(ReadOnlyTargetRules Target) : base(Target)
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
			"TessaronEditor",
			"UnrealEd",
			"PythonScriptPlugin",
		});
	}
}
