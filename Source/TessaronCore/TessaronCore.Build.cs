using UnrealBuildTool;

public class TessaronCore : ModuleRules
{
	public TessaronCore(ReadOnlyTargetRules Target) : base(Target)
	{
		PCHUsage = ModuleRules.PCHUsageMode.UseExplicitOrSharedPCHs;
		CppStandard = CppStandardVersion.Cpp20;

		PublicDependencyModuleNames.AddRange(new string[]
		{
			"Core",
			"CoreUObject",
			"Engine",
			"Json",
			"HTTP",
			"HTTPServer",
			"Sockets",
			"DeveloperSettings",
		});

		PrivateDependencyModuleNames.AddRange(new string[]
		{
			"AssetRegistry",
			"AssetTools",
			"Slate",
			"SlateCore",
			"UnrealEd",
			"ToolMenus",
			"Projects",
			"EditorSubsystem",
			"InputCore",
			"EnhancedInput",
			"GameplayTags",
			"SourceControl",
			"ImageCore",
			"ImageWrapper",
			"MaterialEditor",
			"GraphEditor",
			"BuildPatchServices",
		});

		// OpenSSL's libcrypto gives the SHA-256 digests of downloads and sign-in challenges.
		AddEngineThirdPartyPrivateStaticDependencies(Target, "OpenSSL");
	}
}
