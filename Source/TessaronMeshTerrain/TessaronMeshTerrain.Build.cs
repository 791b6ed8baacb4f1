using UnrealBuildTool;

public class TessaronMeshTerrain : ModuleRules
{
	public TessaronMeshTerrain(ReadOnlyTargetRules Target) : base(Target)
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
			"MeshPartition",
			"MeshPartitionEditor",
			"GeometryCore",
			"MeshConversion",
			"MeshDescription",
			"EditorScriptingUtilities",
			"AssetRegistry",
			"UnrealEd",
		});
	}
}
