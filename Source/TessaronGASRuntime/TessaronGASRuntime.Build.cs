using UnrealBuildTool;

public class TessaronGASRuntime : ModuleRules
{
	public TessaronGASRuntime(ReadOnlyTargetRules Target) : base(Target)
	{
		PCHUsage = ModuleRules.PCHUsageMode.UseExplicitOrSharedPCHs;
		CppStandard = CppStandardVersion.Cpp20;

		PublicDependencyModuleNames.AddRange(new string[]
		{
			"Core",
			"CoreUObject",
			"Engine",
			"UMG",
			"GameplayAbilities",
		});

		PrivateDependencyModuleNames.AddRange(new string[]
		{
			"SlateCore",
		});
	}
}
