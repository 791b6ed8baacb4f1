// IAssetTools::ImportAssetTasks: which importer a file gets, what the asset is named, replacing, saving and
// what the task reports back.
#include "world_test_helpers.h"

#include "AssetImportTask.h"
#include "AssetToolsModule.h"
#include "Factories/Factory.h"
#include "Factories/MaterialFactoryNew.h"
#include "Materials/Material.h"
#include "Misc/Base64.h"
#include "Misc/FileHelper.h"
#include "StandIn/MediaFiles.h"
#include "StandIn/ModelImport.h"
#include "StandIn/Reflection.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace WorldTest;

// Test importers: ".mat" text files become materials. The low-priority one takes every ".mat"; the
// preferred one refuses files that do not start with "MAT" and also makes a companion "<name>_Extra".
UCLASS()
class UStandInTestMatFactoryLow : public UFactory
{
	GENERATED_BODY()

public:
	UStandInTestMatFactoryLow()
	{
		SupportedClass = UMaterial::StaticClass();
		Formats.Add(TEXT("mat;Test material"));
		bEditorImport = true;
		ImportPriority = DEFAULT_IMPORT_PRIORITY - 1;
	}

	UObject* FactoryCreateBinary(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags, UObject* Context, const TCHAR* Type,
		const uint8*& Buffer, const uint8* BufferEnd, FFeedbackContext* Warn) override
	{
		LastTask = AssetImportTask;
		return NewObject<UMaterial>(InParent, InName, Flags);
	}

	inline static UAssetImportTask* LastTask = nullptr;
};

UCLASS()
class UStandInTestMatFactory : public UFactory
{
	GENERATED_BODY()

public:
	UStandInTestMatFactory()
	{
		SupportedClass = UMaterial::StaticClass();
		Formats.Add(TEXT("MAT;Test material"));
		bEditorImport = true;
	}

	bool FactoryCanImport(const FString& Filename) override
	{
		FString Text;
		return FFileHelper::LoadFileToString(Text, *Filename) && Text.StartsWith(TEXT("MAT"));
	}

	UObject* FactoryCreateBinary(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags, UObject* Context, const TCHAR* Type,
		const uint8*& Buffer, const uint8* BufferEnd, FFeedbackContext* Warn) override
	{
		if (BufferEnd - Buffer >= 8 && FMemory::Memcmp(Buffer, "MATEMPTY", 8) == 0)
		{
			return nullptr;
		}
		UMaterial* Made = NewObject<UMaterial>(InParent, InName, Flags);
		const FString ExtraName = InName.ToString() + TEXT("_Extra");
		const FString ExtraPackage = FPackageName::GetLongPackagePath(InParent->GetName()) + TEXT("/") + ExtraName;
		UPackage* Package = CreatePackage(*ExtraPackage);
		Extra = FindObject<UMaterial>(Package, *ExtraName);
		Extra = Extra ? Extra : NewObject<UMaterial>(Package, *ExtraName, Flags);
		return Made;
	}

	TArray<UObject*> GetAdditionalImportedObjects() const override { return {Extra}; }

	UObject* Extra = nullptr;
};

STANDIN_BEGIN_CLASS(UStandInTestMatFactoryLow, UFactory, "/Script/StandInTests")
STANDIN_END_CLASS()
STANDIN_BEGIN_CLASS(UStandInTestMatFactory, UFactory, "/Script/StandInTests")
STANDIN_END_CLASS()

namespace
{
	class AssetImportTasks : public FWorldTest
	{
	protected:
		UAssetImportTask* Import(const std::string& File, const FString& Destination, const FString& Name = FString(),
			TFunction<void(UAssetImportTask&)> Adjust = nullptr)
		{
			UAssetImportTask* Task = NewObject<UAssetImportTask>(GetTransientPackage());
			Task->Filename = F(File);
			Task->DestinationPath = Destination;
			Task->DestinationName = Name;
			Task->bAutomated = true;
			if (Adjust)
			{
				Adjust(*Task);
			}
			IAssetTools::Get().ImportAssetTasks({Task});
			return Task;
		}

		std::string Source(const std::string& Name, const std::string& Text)
		{
			const std::string Path = Temp.Path("src/" + Name);
			OsTest::WriteBytes(Path, Text);
			return Path;
		}
	};
}

TEST_F(AssetImportTasks, TheHighestPriorityImporterThatAcceptsTheFileMakesTheAssets)
{
	struct FCase
	{
		const char* File;
		const char* Text;
		const TCHAR* Name;
		TArray<FString> Paths;
		bool bLowPriorityUsed;
	};
	const FCase Cases[] = {
		{"Crate.mat", "MAT 1", nullptr, {TEXT("/Game/Imp/Crate.Crate"), TEXT("/Game/Imp/Crate_Extra.Crate_Extra")}, false},
		// The extension is matched in any case.
		{"Upper.MaT", "MAT 2", TEXT("M_Upper"), {TEXT("/Game/Imp/M_Upper.M_Upper"), TEXT("/Game/Imp/M_Upper_Extra.M_Upper_Extra")}, false},
		// The preferred importer refuses it: the next one takes it.
		{"Plain.mat", "plain", nullptr, {TEXT("/Game/Imp/Plain.Plain")}, true},
		// Characters a name cannot hold become "_".
		{"my crate.v2.mat", "plain", nullptr, {TEXT("/Game/Imp/my_crate_v2.my_crate_v2")}, true},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.File);
		UStandInTestMatFactoryLow::LastTask = nullptr;
		UAssetImportTask* Task = Import(Source(Case.File, Case.Text), TEXT("/Game/Imp"), Case.Name ? FString(Case.Name) : FString());
		EXPECT_EQ(Task->ImportedObjectPaths, Case.Paths);
		ASSERT_EQ(Task->GetObjects().Num(), Case.Paths.Num());
		for (int32 Index = 0; Index < Case.Paths.Num(); ++Index)
		{
			EXPECT_EQ(Task->GetObjects()[Index]->GetPathName(), Case.Paths[Index]);
			EXPECT_TRUE(Task->GetObjects()[Index]->GetOutermost()->IsDirty());
		}
		EXPECT_EQ(UStandInTestMatFactoryLow::LastTask == Task, Case.bLowPriorityUsed);
	}
}

TEST_F(AssetImportTasks, NothingIsMadeForAMissingFileAnUnknownTypeABadDestinationOrAnEmptyImport)
{
	const std::string Good = Source("Good.mat", "MAT");
	struct FCase
	{
		const char* What;
		std::string File;
		FString Destination;
	};
	const FCase Cases[] = {
		{"missing file", Temp.Path("src/None.mat"), TEXT("/Game/Imp")},
		{"no importer", Source("Notes.txt", "MAT"), TEXT("/Game/Imp")},
		{"not a package path", Good, TEXT("Game/Imp")},
		{"importer made nothing", Source("Empty.mat", "MATEMPTY"), TEXT("/Game/Imp")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.What);
		UAssetImportTask* Task = Import(Case.File, Case.Destination);
		EXPECT_TRUE(Task->GetObjects().IsEmpty());
		EXPECT_TRUE(Task->ImportedObjectPaths.IsEmpty());
	}
}

TEST_F(AssetImportTasks, AnExistingAssetIsReplacedOnlyWhenTheTaskSaysSoAndTheImporterMadeOne)
{
	// /Game/Imp/Crate imported, then imported again: kept when the task does not replace, kept as it was when
	// the importer makes nothing of the new file (the engine's importers read the file before they touch the
	// asset), replaced otherwise, the earlier object then garbage.
	struct FCase
	{
		const char* What;
		const char* Text;
		bool bReplace;
		bool bReplaced;
	};
	const FCase Cases[] = {
		{"the task keeps it", "MAT", false, false},
		{"the importer makes nothing", "MATEMPTY", true, false},
		{"replaced", "MAT", true, true},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.What);
		DiscardGamePackages();
		UObject* First = Import(Source("Crate.mat", "MAT"), TEXT("/Game/Imp"))->GetObjects()[0];
		First->GetOutermost()->SetDirtyFlag(false);
		UAssetImportTask* Again = Import(Source("Crate.mat", Case.Text), TEXT("/Game/Imp"), FString(),
			[&Case](UAssetImportTask& Task) { Task.bReplaceExisting = Case.bReplace; });
		UMaterial* Held = FindObject<UMaterial>(nullptr, TEXT("/Game/Imp/Crate.Crate"));
		ASSERT_NE(Held, nullptr);
		if (!Case.bReplaced)
		{
			EXPECT_TRUE(Again->GetObjects().IsEmpty());
			EXPECT_EQ(Held, First);
			EXPECT_FALSE(First->IsGarbage());
			EXPECT_FALSE(First->GetOutermost()->IsDirty());
			continue;
		}
		ASSERT_FALSE(Again->GetObjects().IsEmpty());
		EXPECT_EQ(Held, Again->GetObjects()[0]);
		EXPECT_NE(Held, First);
		EXPECT_TRUE(First->IsGarbage());
	}
}

TEST_F(AssetImportTasks, SaveWritesEveryPackageTheImportMade)
{
	const std::string File = Source("Crate.mat", "MAT");
	UAssetImportTask* Unsaved = Import(File, TEXT("/Game/Imp"));
	ASSERT_EQ(Unsaved->GetObjects().Num(), 2);
	EXPECT_FALSE(std::filesystem::exists(ContentFile("Imp/Crate.uasset")));

	UAssetImportTask* Saved = Import(File, TEXT("/Game/Saved"), TEXT("M_Crate"), [](UAssetImportTask& Task) { Task.bSave = true; });
	ASSERT_EQ(Saved->GetObjects().Num(), 2);
	EXPECT_TRUE(std::filesystem::exists(ContentFile("Saved/M_Crate.uasset")));
	EXPECT_TRUE(std::filesystem::exists(ContentFile("Saved/M_Crate_Extra.uasset")));
	EXPECT_FALSE(Saved->GetObjects()[0]->GetOutermost()->IsDirty());
}

TEST_F(AssetImportTasks, TheEngineDefaultMaterialLoadsAndTheMaterialFactoryMakesMaterials)
{
	UMaterial* Default = UMaterial::GetDefaultMaterial();
	ASSERT_NE(Default, nullptr);
	EXPECT_EQ(Default->GetPathName(), TEXT("/Engine/EngineMaterials/WorldGridMaterial.WorldGridMaterial"));
	EXPECT_EQ(Default->GetMaterial(), Default);

	UObject* Made = IAssetTools::Get().CreateAsset(TEXT("M_Ground"), TEXT("/Game/Materials"), UMaterial::StaticClass(),
		NewObject<UMaterialFactoryNew>());
	ASSERT_NE(Made, nullptr);
	EXPECT_TRUE(Made->IsA<UMaterial>());
	EXPECT_TRUE(Save(Made->GetOutermost()));
	EXPECT_TRUE(std::filesystem::exists(ContentFile("Materials/M_Ground.uasset")));
}

TEST_F(AssetImportTasks, AModelsMaterialsAndTexturesAreNamedAfterTheBaseOrAsInsideTheFile)
{
	// By default a model's materials and textures are named after the asset's base and their names inside the
	// file. Switched, they take the names inside the file alone, as the engine's importers name them; a material
	// or picture the file leaves unnamed keeps the name made of the base either way, and the mesh keeps the base.
	TArray<uint8> Rgba;
	Rgba.Init(200, 2 * 2 * 4);
	const TArray<uint8> Png = StandIn::EncodePng(2, 2, Rgba);
	TArray<uint8> Buffer;
	Buffer.SetNumZeroed(36);
	const float Corners[9] = { 0, 0, 0, 1, 0, 0, 0, 1, 0 };
	FMemory::Memcpy(Buffer.GetData(), Corners, sizeof(Corners));
	Buffer.Append(Png);
	const std::string Gltf = std::string("{\"asset\": {\"version\": \"2.0\"}, ")
		+ "\"buffers\": [{\"byteLength\": " + std::to_string(Buffer.Num()) + ", \"uri\": \"data:application/octet-stream;base64,"
		+ U8(FBase64::Encode(Buffer)) + "\"}], "
		+ "\"bufferViews\": [{\"buffer\": 0, \"byteOffset\": 0, \"byteLength\": 36}, {\"buffer\": 0, \"byteOffset\": 36, \"byteLength\": "
		+ std::to_string(Png.Num()) + "}], "
		+ "\"accessors\": [{\"bufferView\": 0, \"componentType\": 5126, \"count\": 3, \"type\": \"VEC3\"}], "
		+ "\"meshes\": [{\"name\": \"Body\", \"primitives\": [{\"attributes\": {\"POSITION\": 0}}]}], "
		+ "\"nodes\": [{\"mesh\": 0}], \"scenes\": [{\"nodes\": [0]}], \"scene\": 0, "
		+ "\"materials\": [{\"name\": \"Wood\"}, {}, {\"name\": \"Old Oak\"}], "
		+ "\"images\": [{\"name\": \"colormap\", \"bufferView\": 1, \"mimeType\": \"image/png\"}, {\"bufferView\": 1, \"mimeType\": \"image/png\"}]}";
	const std::string Fbx = "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n}\nObjects:  {\n"
							"\tGeometry: 1, \"Geometry::Body\", \"Mesh\" {\n\t\tPolygonVertexIndex: *3 {\n\t\t\ta: 0,1,-3\n\t\t}\n\t}\n"
							"\tMaterial: 2, \"Material::Wood\", \"\" {\n\t}\n}\n";
	struct FCase
	{
		const char* Name;
		std::string File;
		std::string Bytes;
		bool bFromFile;
		std::vector<std::string> Assets;
	};
	const FCase Cases[] = {
		{ "a glTF model, named after the base", "Tree.gltf", Gltf, false,
			{ "M_Tree_1", "M_Tree_Old_Oak", "M_Tree_Wood", "T_Tree_1", "T_Tree_colormap", "Tree" } },
		{ "a glTF model, named as inside the file", "Tree.gltf", Gltf, true, { "M_Tree_1", "Old_Oak", "T_Tree_1", "Tree", "Wood", "colormap" } },
		{ "an FBX model, named after the base", "Tree.fbx", Fbx, false, { "M_Tree_Wood", "Tree" } },
		{ "an FBX model, named as inside the file", "Tree.fbx", Fbx, true, { "Tree", "Wood" } },
	};
	ASSERT_FALSE(StandIn::GetModelAssetNamesFromFile()) << "off unless switched on";
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		StandIn::SetModelAssetNamesFromFile(Case.bFromFile);
		const FString Folder = FString::Printf(TEXT("/Game/Named%d"), Index);
		UAssetImportTask* Task = Import(Source(std::to_string(Index++) + "/" + Case.File, Case.Bytes), Folder, TEXT("Tree"));
		StandIn::SetModelAssetNamesFromFile(false);
		std::vector<std::string> Assets;
		for (const FString& Path : Task->ImportedObjectPaths)
		{
			Assets.push_back(U8(FPackageName::GetShortName(FPackageName::ObjectPathToPackageName(Path))));
		}
		std::sort(Assets.begin(), Assets.end());
		EXPECT_EQ(Assets, Case.Assets);
	}
}
