using UnrealBuildTool;

public class TessaronLogicDriver : ModuleRules
{
	public TessaronLogicDriver(ReadOnlyTargetRules Target) : base(Target)
	{
		PCHUsage = ModuleRules.PCHUsageMode.UseExplicitOrSharedPCHs;
		CppStandard = CppStandardVersion.Cpp20;

		PrivateDependencyModuleNames.AddRange(new string[]
		{
			"Core",
			"CoreUObject",
			"TessaronCore",
		});
	}
}
