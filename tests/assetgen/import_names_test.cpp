// The names a model import gives its packages (mesh, materials, textures): an asset another source made, or of
// another class, is never replaced; a re-generation under the same name lands in its own slot; a failed
// re-generation leaves the earlier model whole.
#include "AssetGen/TessaronModelImport.h"
#include "Animation/Skeleton.h"
#include "Components/StaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "Engine/Texture2D.h"
#include "Materials/Material.h"
#include "ImportWaits.h"
#include "Materials/MaterialInstanceConstant.h"
#include "MeshyTestSupport.h"
#include "StandIn/ImportTaskCounts.h"
#include "StandIn/PackageFiles.h"
#include "TessaronImportNames.h"
#include "UObject/Package.h"
#include "UObject/SavePackage.h"

#include <functional>
#include <map>

using namespace AssetGenTest;

namespace
{
	class ImportNames : public FMeshyFixture
	{
	protected:
		FTessaronModelImportResult Import(const std::string& Bytes, const FString& Folder, const FString& Name)
		{
			return ImportModelAndWait(Write(Bytes, ".glb"), Folder, Name, false, false);
		}

		// Bytes in a file of their own, with the extension given.
		FString Write(const std::string& Bytes, const std::string& Extension)
		{
			const std::filesystem::path File = ProjectDir / "In" / ("m" + std::to_string(++Files) + Extension);
			WriteBytes(File, Bytes);
			return Path(File);
		}

		// Every file under the content folder, by path below it.
		std::map<std::string, std::string> Snapshot(const std::string& Folder)
		{
			std::map<std::string, std::string> Out;
			const std::filesystem::path Root = ProjectDir / "Content" / Folder;
			for (const auto& Entry : std::filesystem::recursive_directory_iterator(Root))
			{
				if (Entry.is_regular_file())
				{
					Out[std::filesystem::relative(Entry.path(), Root).string()] = ReadBytes(Entry.path());
				}
			}
			return Out;
		}

		// A saved asset of Class at Package, stamped with Source when it has one: what a user or another
		// import left in the folder.
		void Occupy(const FString& Package, UClass* Class, const FTessaronImportSource& Source)
		{
			UPackage* Outer = CreatePackage(*Package);
			UObject* Asset = NewObject<UObject>(Outer, Class, FName(*FPackageName::GetShortName(Package)), RF_Public | RF_Standalone);
			ASSERT_NE(Asset, nullptr);
			TessaronImportNames::Stamp(Asset, Source);
			FSavePackageArgs Args;
			Args.TopLevelFlags = RF_Public | RF_Standalone;
			Args.SaveFlags = SAVE_NoError;
			ASSERT_TRUE(UPackage::SavePackage(Outer, Asset, *FPackageName::LongPackageNameToFilename(Package, FPackageName::GetAssetPackageExtension()), Args));
			StandIn::DiscardPackage(Outer);
		}

		int Files = 0;
	};

	std::vector<std::string> Names(const FTessaronModelImportResult& Result)
	{
		std::vector<std::string> Out;
		for (const FString& Path : Result.ImportedPaths)
		{
			Out.push_back(Utf8(FPackageName::GetShortName(FPackageName::ObjectPathToPackageName(Path))));
		}
		std::sort(Out.begin(), Out.end());
		return Out;
	}
}

TEST_F(ImportNames, AModelTakesTheNextFreeBaseWhenAnotherSourceHoldsAnyOfItsNames)
{
	// The names one model makes: its mesh, material and texture, each named after the base.
	const FTessaronModelImportResult Probe = Import(OneMaterialGlb(12, 4), TEXT("/Game/Probe"), TEXT("SM_Crate"));
	ASSERT_TRUE(Probe.bSuccess) << Utf8(Probe.Error);
	const std::vector<std::string> Made = Names(Probe);
	ASSERT_EQ(Made.size(), 3u);
	std::string MaterialName, TextureName;
	for (const std::string& Name : Made)
	{
		if (Name.rfind("M_", 0) == 0)
		{
			MaterialName = Name;
		}
		else if (Name.rfind("T_", 0) == 0)
		{
			TextureName = Name;
		}
	}
	ASSERT_FALSE(MaterialName.empty());
	ASSERT_FALSE(TextureName.empty());

	const FTessaronImportSource Library{ TEXT("polyhaven"), TEXT("crate"), TEXT("https://polyhaven.test/crate"), {}, {} };
	const FTessaronImportSource Own = TessaronImportNames::ForGeneration(TEXT("SM_Crate"));
	const FTessaronImportSource NoSource;
	struct FCase
	{
		const char* Name;
		std::string Held;
		UClass* Class;
		FTessaronImportSource Source;
		bool bMovesOn;
	};
	const FCase Cases[] = {
		{ "a hand-made mesh of the same name", "SM_Crate", UStaticMesh::StaticClass(), NoSource, true },
		{ "a hand-made asset of another class at the material's name", MaterialName, UTexture2D::StaticClass(), NoSource, true },
		{ "another library's texture at the texture's name", TextureName, UTexture2D::StaticClass(), Library, true },
		{ "a generation under another asset name", "SM_Crate", UStaticMesh::StaticClass(), TessaronImportNames::ForGeneration(TEXT("SM_Box")), true },
		{ "this generation's own asset, but of another class", MaterialName, UStaticMesh::StaticClass(), Own, true },
		{ "this generation's own earlier mesh", "SM_Crate", UStaticMesh::StaticClass(), Own, false },
		{ "this generation's own earlier texture", TextureName, UTexture2D::StaticClass(), Own, false },
	};
	int Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const std::string Folder = "Case" + std::to_string(Index++);
		const FString Destination = Str("/Game/" + Folder);
		Occupy(Destination / Str(Case.Held), Case.Class, Case.Source);
		const std::map<std::string, std::string> Before = Snapshot(Folder);

		const FTessaronModelImportResult Result = Import(OneMaterialGlb(12, 4), Destination, TEXT("SM_Crate"));
		ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
		const std::string Base = Case.bMovesOn ? "SM_Crate_1" : "SM_Crate";
		EXPECT_EQ(Utf8(Result.AssetName), Base);
		EXPECT_EQ(Utf8(Result.StaticMeshPath), Utf8(Destination) + "/" + Base + "." + Base);
		std::vector<std::string> Expected;
		for (const std::string& Name : Made)
		{
			// The model's name, "M_SM_Crate_…" and "T_SM_Crate_…" all hold it once.
			std::string Moved = Name;
			const size_t At = Moved.find("SM_Crate");
			ASSERT_NE(At, std::string::npos) << Name;
			Moved.replace(At, std::string("SM_Crate").size(), Base);
			Expected.push_back(Moved);
		}
		std::sort(Expected.begin(), Expected.end());
		EXPECT_EQ(Names(Result), Expected) << "every package of the model moves on together";
		TSharedPtr<FJsonObject> Json = MakeShared<FJsonObject>();
		TessaronAssetGen::WriteImportResult(Result, Json);
		EXPECT_EQ(Json->HasField(TEXT("renamed_assets")), Case.bMovesOn) << "the result says so";
		if (Case.bMovesOn)
		{
			EXPECT_EQ(Snapshot(Folder).at(Case.Held + ".uasset"), Before.at(Case.Held + ".uasset")) << "the other asset is kept byte for byte";
		}
	}
}

TEST_F(ImportNames, ARegenerationLandsInTheSlotItTookBefore)
{
	// A hand-made SM_Crate sends the first generation to SM_Crate_1; the next one under the same name
	// replaces that one and nothing else.
	Occupy(TEXT("/Game/Slot/SM_Crate"), UStaticMesh::StaticClass(), FTessaronImportSource());
	const FTessaronModelImportResult First = Import(OneMaterialGlb(12, 4), TEXT("/Game/Slot"), TEXT("SM_Crate"));
	ASSERT_TRUE(First.bSuccess) << Utf8(First.Error);
	EXPECT_EQ(Utf8(First.AssetName), "SM_Crate_1");
	const std::map<std::string, std::string> Before = Snapshot("Slot");

	const FTessaronModelImportResult Second = Import(OneMaterialGlb(12, 8), TEXT("/Game/Slot"), TEXT("SM_Crate"));
	ASSERT_TRUE(Second.bSuccess) << Utf8(Second.Error);
	EXPECT_EQ(Utf8(Second.AssetName), "SM_Crate_1");
	EXPECT_EQ(Names(Second), Names(First));
	const std::map<std::string, std::string> After = Snapshot("Slot");
	ASSERT_EQ(After.size(), Before.size()) << "no SM_Crate_2";
	EXPECT_EQ(After.at("SM_Crate.uasset"), Before.at("SM_Crate.uasset"));
}

TEST_F(ImportNames, AFailedRegenerationPutsTheEarlierFilesBack)
{
	// The earlier model's material file is read-only (not checked out): the new model's mesh and texture are
	// written before its material fails to save. The earlier files come back byte for byte, and the editor
	// holds the earlier mesh again, not the new one.
	const FTessaronModelImportResult First = Import(OneMaterialGlb(12, 4), TEXT("/Game/Locked"), TEXT("SM_Chair"));
	ASSERT_TRUE(First.bSuccess) << Utf8(First.Error);
	const std::map<std::string, std::string> Before = Snapshot("Locked");
	ASSERT_EQ(Before.size(), 3u);
	std::filesystem::path Material;
	for (const auto& [Name, Bytes] : Before)
	{
		if (Name.rfind("M_", 0) == 0)
		{
			Material = ProjectDir / "Content" / "Locked" / Name;
		}
	}
	ASSERT_FALSE(Material.empty());
	std::filesystem::permissions(Material, std::filesystem::perms::owner_write | std::filesystem::perms::group_write | std::filesystem::perms::others_write,
		std::filesystem::perm_options::remove);

	const FTessaronModelImportResult Second = Import(OneMaterialGlb(20, 8), TEXT("/Game/Locked"), TEXT("SM_Chair"));
	std::filesystem::permissions(Material, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
	EXPECT_FALSE(Second.bSuccess);
	EXPECT_NE(Utf8(Second.Error).find("not saved"), std::string::npos) << Utf8(Second.Error);
	TessaronAssetGen::RemoveNewAssets(Second);
	EXPECT_EQ(Snapshot("Locked"), Before) << "the earlier model's files, byte for byte";
	const UStaticMesh* Mesh = LoadObject<UStaticMesh>(nullptr, *First.StaticMeshPath);
	ASSERT_NE(Mesh, nullptr);
	EXPECT_EQ(Mesh->GetNumTriangles(0), 12) << "the editor holds the earlier mesh";
	EXPECT_FALSE(Mesh->GetOutermost()->IsDirty()) << "a later save of all would write the new model over the earlier one";
}

TEST_F(ImportNames, AModelIsWrittenOnceAndItsStagingNever)
{
	// A model is made in a staging folder and moved to its names: each package it keeps is written once,
	// nothing is written under the staging folder, and a folder that cannot be written fails the import naming
	// the model's own packages, not the staging folder's.
	std::map<std::string, int> Writes;
	const FDelegateHandle Handle = UPackage::PackageSavedWithContextEvent.AddLambda([&Writes](const FString&, UPackage* Package, FObjectPostSaveContext)
	{
		++Writes[Utf8(Package->GetName())];
	});
	WriteBytes(ProjectDir / "Content" / "Blocked", "a file where the folder would be");
	struct FCase
	{
		const char* Name;
		const TCHAR* Folder;
		bool bSaved;
	};
	const FCase Cases[] = {
		{"a new model", TEXT("/Game/Once"), true},
		{"the same model again, in its slot", TEXT("/Game/Once"), true},
		{"a folder that cannot be written", TEXT("/Game/Blocked"), false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Writes.clear();
		const FTessaronModelImportResult Result = Import(OneMaterialGlb(12, 4), Case.Folder, TEXT("SM_Box"));
		for (const auto& [Package, Count] : Writes)
		{
			EXPECT_EQ(Package.find("_TessaronStaging"), std::string::npos) << Package << " is the staging folder's";
		}
		if (!Case.bSaved)
		{
			EXPECT_FALSE(Result.bSuccess);
			EXPECT_EQ(Utf8(Result.Error).rfind("the import was not saved: could not save /Game/Blocked/", 0), 0u) << Utf8(Result.Error);
			EXPECT_EQ(Utf8(Result.Error).find("_TessaronStaging"), std::string::npos) << Utf8(Result.Error);
			TessaronAssetGen::RemoveNewAssets(Result);
			continue;
		}
		ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
		std::map<std::string, int> Wanted;
		for (const std::string& Name : Names(Result))
		{
			Wanted[Utf8(Case.Folder) + "/" + Name] = 1;
		}
		EXPECT_EQ(Writes, Wanted);
		EXPECT_FALSE(std::filesystem::exists(ProjectDir / "Content" / "Once" / "_TessaronStaging")) << "the staging folder is gone";
	}
	UPackage::PackageSavedWithContextEvent.Remove(Handle);
}

TEST_F(ImportNames, AModelFileIsReadByOneImport)
{
	// The names a model makes come from the one import that makes it, whether the names are free, its own
	// earlier ones, or held by a hand-made asset or another library so that the whole model moves on.
	const FTessaronModelImportResult Probe = Import(OneMaterialGlb(12, 4), TEXT("/Game/OnceProbe"), TEXT("SM_Crate"));
	ASSERT_TRUE(Probe.bSuccess) << Utf8(Probe.Error);
	std::string TextureName;
	for (const std::string& Name : Names(Probe))
	{
		TextureName = Name.rfind("T_", 0) == 0 ? Name : TextureName;
	}
	ASSERT_FALSE(TextureName.empty());
	struct FCase
	{
		const char* Name;
		std::function<void(const FString& Folder)> Before;
		const char* Base;
	};
	const FCase Cases[] = {
		{"a new model", [](const FString&) {}, "SM_Crate"},
		{"the same model again, into its slot", [this](const FString& Folder) { ASSERT_TRUE(Import(OneMaterialGlb(12, 4), Folder, TEXT("SM_Crate")).bSuccess); },
			"SM_Crate"},
		{"beside a hand-made mesh of the same name",
			[this](const FString& Folder) { Occupy(Folder / TEXT("SM_Crate"), UStaticMesh::StaticClass(), FTessaronImportSource()); }, "SM_Crate_1"},
		{"beside another library's texture at its texture's name", [this, &TextureName](const FString& Folder)
			{
				Occupy(Folder / Str(TextureName), UTexture2D::StaticClass(), { TEXT("polyhaven"), TEXT("crate"), TEXT("https://polyhaven.test/crate"), {}, {} });
			}, "SM_Crate_1"},
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FString Folder = FString::Printf(TEXT("/Game/Once%d"), Index++);
		Case.Before(Folder);
		const FString File = Write(OneMaterialGlb(20, 8), ".glb");
		const int32 Imports = StandIn::GetImportTaskCount(File);
		const FTessaronModelImportResult Result = ImportModelAndWait(File, Folder, TEXT("SM_Crate"), false, false);
		ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
		EXPECT_EQ(Utf8(Result.AssetName), Case.Base);
		EXPECT_EQ(StandIn::GetImportTaskCount(File), Imports + 1) << "the file is imported once";
		EXPECT_EQ(Names(Result).size(), 3u);
		EXPECT_FALSE(std::filesystem::exists(ProjectDir / "Content" / Utf8(Folder.Mid(6)) / "_TessaronStaging")) << "no staging folder is left";
	}

	// An animation file onto a skeleton, the same way.
	WriteBytes(ProjectDir / "In/hero.fbx", fake_meshy::MakeAsciiFbx(24, true, {"Idle"}));
	const FTessaronModelImportResult Hero = ImportModelAndWait(Path(ProjectDir / "In/hero.fbx"), TEXT("/Game/OnceHero"), TEXT("SK_Hero"), true, true);
	ASSERT_TRUE(Hero.bSuccess) << Utf8(Hero.Error);
	USkeleton* Skeleton = LoadObject<USkeleton>(nullptr, *Hero.SkeletonPath);
	ASSERT_NE(Skeleton, nullptr);
	for (const char* Round : {"first", "again, into its slot"})
	{
		SCOPED_TRACE(Round);
		const FString Clip = Write(fake_meshy::MakeAsciiFbx(24, true, {"Wave"}), ".fbx");
		const int32 Imports = StandIn::GetImportTaskCount(Clip);
		FString Error;
		const TArray<FString> Clips = ImportAnimationAndWait(Clip, TEXT("/Game/OnceClips"), TEXT("Hero"), Skeleton, Error);
		ASSERT_EQ(Clips.Num(), 1) << Utf8(Error);
		EXPECT_EQ(Utf8(Clips[0]), "/Game/OnceClips/Hero_Wave.Hero_Wave");
		EXPECT_EQ(StandIn::GetImportTaskCount(Clip), Imports + 1);
	}
}

TEST_F(ImportNames, ARegenerationTakesOverWhatShowedTheEarlierModel)
{
	// A component shows the earlier SM_Chair and a material instance samples its texture. The re-generation
	// into the same slot leaves both showing the new model, and once garbage is collected nothing of the
	// earlier model stays in memory.
	const FTessaronModelImportResult First = Import(OneMaterialGlb(12, 4), TEXT("/Game/Shown"), TEXT("SM_Chair"));
	ASSERT_TRUE(First.bSuccess) << Utf8(First.Error);
	ASSERT_EQ(First.OtherAssetPaths.Num(), 2);
	FString TexturePath;
	for (const FString& Path : First.OtherAssetPaths)
	{
		TexturePath = LoadObject<UTexture2D>(nullptr, *Path) ? Path : TexturePath;
	}
	ASSERT_FALSE(TexturePath.IsEmpty());
	UStaticMesh* EarlierMesh = LoadObject<UStaticMesh>(nullptr, *First.StaticMeshPath);
	UTexture2D* EarlierTexture = LoadObject<UTexture2D>(nullptr, *TexturePath);
	ASSERT_NE(EarlierMesh, nullptr);
	ASSERT_NE(EarlierTexture, nullptr);
	UStaticMeshComponent* Component = NewObject<UStaticMeshComponent>(CreatePackage(TEXT("/Game/Level/Room")), TEXT("Chair"), RF_Transactional);
	Component->SetStaticMesh(EarlierMesh);
	UMaterialInstanceConstant* Instance = NewObject<UMaterialInstanceConstant>(CreatePackage(TEXT("/Game/Level/MI_Chair")), TEXT("MI_Chair"),
		RF_Public | RF_Standalone | RF_Transactional);
	const FMaterialParameterInfo BaseColor(TEXT("BaseColor"));
	Instance->SetTextureParameterValueEditorOnly(BaseColor, EarlierTexture);
	const TWeakObjectPtr<UStaticMesh> WatchedMesh = EarlierMesh;
	const TWeakObjectPtr<UTexture2D> WatchedTexture = EarlierTexture;

	const FTessaronModelImportResult Second = Import(OneMaterialGlb(20, 8), TEXT("/Game/Shown"), TEXT("SM_Chair"));
	ASSERT_TRUE(Second.bSuccess) << Utf8(Second.Error);
	ASSERT_EQ(Second.StaticMeshPath, First.StaticMeshPath);
	ASSERT_NE(Component->GetStaticMesh(), nullptr);
	EXPECT_TRUE(IsValid(Component->GetStaticMesh()));
	EXPECT_EQ(Component->GetStaticMesh()->GetPathName(), First.StaticMeshPath);
	EXPECT_EQ(Component->GetStaticMesh()->GetNumTriangles(0), 20) << "the component shows the new mesh";
	UTexture* Sampled = Instance->GetTextureParameterValueEditorOnly(BaseColor);
	ASSERT_NE(Sampled, nullptr);
	EXPECT_TRUE(IsValid(Sampled));
	EXPECT_EQ(Sampled->GetPathName(), TexturePath);
	EXPECT_EQ(Sampled->Source.GetSizeX(), 8) << "the material instance samples the new texture";

	CollectGarbage(GARBAGE_COLLECTION_KEEPFLAGS);
	EXPECT_FALSE(WatchedMesh.IsValid()) << "the earlier mesh is freed";
	EXPECT_FALSE(WatchedTexture.IsValid()) << "the earlier texture is freed";
	EXPECT_TRUE(IsValid(Component->GetStaticMesh()));
	StandIn::DiscardPackage(Component->GetOutermost());
	StandIn::DiscardPackage(Instance->GetOutermost());
}

TEST_F(ImportNames, AnotherFilesPackagesAreNeverTakenByTheSameSource)
{
	// One file of an import of several: what another of its files wrote or is given is out of reach even though
	// the same source made it. Such a name moves on alone, whether it holds the base or not (the engine names a
	// material or picture after the name inside the file, the models of one pack share those, and one may hold
	// another model's name as a word), to the next name no file of the import, no other asset of the plan and no
	// other source has; only another source's asset at a name derived from the base moves the whole base on, and
	// a name that merely holds the base's letters, or holds it where the importer never puts it (a texture named
	// inside the file "Tree_Bark"), is not made from it. A name this source already holds a slot of takes that slot
	// before a free one, skipping what another file has. Each rename says why: which file has the name, that an
	// asset the job did not make has it (empty here), which such asset moved the base, or that the source keeps its
	// slot; an asset another source holds at a name not made from the base still refuses the file.
	const FTessaronImportSource Own{ TEXT("local_folder"), FString(), TEXT("/work/forest"), {}, {} };
	const FTessaronImportSource Library{ TEXT("polyhaven"), TEXT("atlas"), TEXT("https://polyhaven.test/atlas"), {}, {} };
	const std::string ByRock = "the model Rock.glb of this import made an asset of that name";
	const std::string ByBush = "the model Bush.glb of this import made an asset of that name";
	const std::string ByUser = "";
	const std::string OwnSlot = "the same source got this name on an earlier import and keeps it";
	auto MovedBy = [](const std::string& Held) { return "the model's names moved on together: an asset this job did not make already had " + Held; };
	using FNames = std::vector<std::string>;
	struct FCase
	{
		const char* Name;
		// Packages of the folder another file of the import wrote, each with what a rename it causes says.
		std::vector<std::pair<std::string, std::string>> Unavailable;
		// Assets a user (no source) or another library left in the folder.
		FNames HeldByUser;
		FNames HeldByLibrary;
		// A further asset of the plan.
		std::string Extra;
		bool bChosen;
		std::string Base;
		// Every planned asset's name as given, in the order of the plan.
		FNames Names;
		// "wanted -> given: reason", below the folder; or the error.
		FNames Says;
		// Assets this source made before (a texture, as the plan's pictures).
		FNames HeldBySelf;
	};
	const FCase Cases[] = {
		{ "nothing written by another file", {}, {}, {}, "", true, "Tree", { "Tree", "M_Tree_Material0", "T_Tree_Tex0", "Atlas", "Wood" }, {} },
		{ "another file's picture at the texture's name", { { "T_Tree_Tex0", ByRock } }, {}, {}, "", true, "Tree",
			{ "Tree", "M_Tree_Material0", "T_Tree_Tex0_1", "Atlas", "Wood" }, { "T_Tree_Tex0 -> T_Tree_Tex0_1: " + ByRock } },
		{ "other files' assets at the mesh's name and the next", { { "Tree", ByRock }, { "Tree_1", ByBush } }, {}, {}, "", true, "Tree",
			{ "Tree_2", "M_Tree_Material0", "T_Tree_Tex0", "Atlas", "Wood" }, { "Tree -> Tree_2: " + ByRock } },
		{ "the user's asset at the texture's name", {}, { "T_Tree_Tex0" }, {}, "", true, "Tree_1",
			{ "Tree_1", "M_Tree_1_Material0", "T_Tree_1_Tex0", "Atlas", "Wood" },
			{ "Tree -> Tree_1: " + MovedBy("T_Tree_Tex0"), "M_Tree_Material0 -> M_Tree_1_Material0: " + MovedBy("T_Tree_Tex0"),
				"T_Tree_Tex0 -> T_Tree_1_Tex0: " + ByUser } },
		{ "another file's picture at a name not made from the base", { { "Atlas", ByRock } }, {}, {}, "", true, "Tree",
			{ "Tree", "M_Tree_Material0", "T_Tree_Tex0", "Atlas_1", "Wood" }, { "Atlas -> Atlas_1: " + ByRock } },
		{ "two files' pictures at that name and the next", { { "Atlas", ByRock }, { "Atlas_1", ByBush } }, {}, {}, "", true, "Tree",
			{ "Tree", "M_Tree_Material0", "T_Tree_Tex0", "Atlas_2", "Wood" }, { "Atlas -> Atlas_2: " + ByRock } },
		{ "another file's picture at that name and the user's asset at the next", { { "Atlas", ByRock } }, { "Atlas_1" }, {}, "", true, "Tree",
			{ "Tree", "M_Tree_Material0", "T_Tree_Tex0", "Atlas_2", "Wood" }, { "Atlas -> Atlas_2: " + ByRock } },
		{ "another asset of the plan at the next name", { { "Atlas", ByRock } }, {}, {}, "Atlas_1", true, "Tree",
			{ "Tree", "M_Tree_Material0", "T_Tree_Tex0", "Atlas_2", "Wood", "Atlas_1" }, { "Atlas -> Atlas_2: " + ByRock } },
		{ "other files' material, picture and texture", { { "Atlas", ByRock }, { "Wood", ByRock }, { "T_Tree_Tex0", ByBush } }, {}, {}, "", true, "Tree",
			{ "Tree", "M_Tree_Material0", "T_Tree_Tex0_1", "Atlas_1", "Wood_1" },
			{ "T_Tree_Tex0 -> T_Tree_Tex0_1: " + ByBush, "Atlas -> Atlas_1: " + ByRock, "Wood -> Wood_1: " + ByRock } },
		{ "a name holding the base's letters, the base moving on", {}, { "T_Tree_Tex0" }, {}, "Streetlamp", true, "Tree_1",
			{ "Tree_1", "M_Tree_1_Material0", "T_Tree_1_Tex0", "Atlas", "Wood", "Streetlamp" },
			{ "Tree -> Tree_1: " + MovedBy("T_Tree_Tex0"), "M_Tree_Material0 -> M_Tree_1_Material0: " + MovedBy("T_Tree_Tex0"),
				"T_Tree_Tex0 -> T_Tree_1_Tex0: " + ByUser } },
		{ "a name holding the base's letters, made by another file", { { "Streetlamp", ByRock } }, {}, {}, "Streetlamp", true, "Tree",
			{ "Tree", "M_Tree_Material0", "T_Tree_Tex0", "Atlas", "Wood", "Streetlamp_1" }, { "Streetlamp -> Streetlamp_1: " + ByRock } },
		{ "another source's asset at a name not made from the base", {}, {}, { "Atlas" }, "", true, "Tree",
			{ "Tree", "M_Tree_Material0", "T_Tree_Tex0", "Atlas_1", "Wood" }, { "Atlas -> Atlas_1: " + ByUser } },
		{ "the user's asset at a name not made from the base, another file's at another", { { "Wood", ByRock } }, { "Atlas" }, {}, "", true, "Tree",
			{ "Tree", "M_Tree_Material0", "T_Tree_Tex0", "Atlas_1", "Wood_1" }, { "Atlas -> Atlas_1: " + ByUser, "Wood -> Wood_1: " + ByRock } },
		{ "another file's material holding the base as a word", { { "Tree_Bark", ByRock } }, {}, {}, "Tree_Bark", true, "Tree",
			{ "Tree", "M_Tree_Material0", "T_Tree_Tex0", "Atlas", "Wood", "Tree_Bark_1" }, { "Tree_Bark -> Tree_Bark_1: " + ByRock } },
		{ "the user's asset at the mesh's name, another file's at a name then made from the next base", { { "T_Tree_1_Bark", ByRock } }, { "Tree" }, {},
			"T_Tree_Bark", true, "Tree_1", { "Tree_1", "M_Tree_1_Material0", "T_Tree_1_Tex0", "Atlas", "Wood", "T_Tree_1_Bark_1" },
			{ "Tree -> Tree_1: " + ByUser, "M_Tree_Material0 -> M_Tree_1_Material0: " + MovedBy("Tree"), "T_Tree_Tex0 -> T_Tree_1_Tex0: " + MovedBy("Tree"),
				"T_Tree_Bark -> T_Tree_1_Bark_1: " + ByRock } },
		{ "the user's asset at a texture's name from inside the file holding the base as a word", {}, { "Tree_Bark" }, {}, "Tree_Bark", true, "Tree",
			{ "Tree", "M_Tree_Material0", "T_Tree_Tex0", "Atlas", "Wood", "Tree_Bark_1" }, { "Tree_Bark -> Tree_Bark_1: " + ByUser } },
		{ "another source's asset at a name not made from the base, the user's at the next", {}, { "Atlas_1" }, { "Atlas" }, "", true, "Tree",
			{ "Tree", "M_Tree_Material0", "T_Tree_Tex0", "Atlas_2", "Wood" }, { "Atlas -> Atlas_2: " + ByUser } },
		{ "another source's asset at a name not made from the base, another asset of the plan at the next", {}, {}, { "Atlas" }, "Atlas_1", true, "Tree",
			{ "Tree", "M_Tree_Material0", "T_Tree_Tex0", "Atlas_2", "Wood", "Atlas_1" }, { "Atlas -> Atlas_2: " + ByUser } },
		{ "the same import again: another source's asset at the name, its own at the next", {}, {}, { "Atlas" }, "", true, "Tree",
			{ "Tree", "M_Tree_Material0", "T_Tree_Tex0", "Atlas_1", "Wood" }, { "Atlas -> Atlas_1: " + ByUser }, { "Atlas_1" } },
		{ "the same import again: its own asset at the name", {}, {}, {}, "", true, "Tree",
			{ "Tree", "M_Tree_Material0", "T_Tree_Tex0", "Atlas", "Wood" }, {}, { "Atlas" } },
		{ "the user's assets at the mesh's name and at a name not made from the base", {}, { "Tree", "Atlas" }, {}, "", true, "Tree_1",
			{ "Tree_1", "M_Tree_1_Material0", "T_Tree_1_Tex0", "Atlas_1", "Wood" },
			{ "Tree -> Tree_1: " + ByUser, "M_Tree_Material0 -> M_Tree_1_Material0: " + MovedBy("Tree"), "T_Tree_Tex0 -> T_Tree_1_Tex0: " + MovedBy("Tree"),
				"Atlas -> Atlas_1: " + ByUser } },
		{ "another source's asset at a name not made from the base, another file's at the next", { { "Atlas_1", ByRock } }, {}, { "Atlas" }, "", true, "Tree",
			{ "Tree", "M_Tree_Material0", "T_Tree_Tex0", "Atlas_2", "Wood" }, { "Atlas -> Atlas_2: " + ByUser } },
		{ "the same import again after the other source's asset at the name was removed: its own at the next", {}, {}, {}, "", true, "Tree",
			{ "Tree", "M_Tree_Material0", "T_Tree_Tex0", "Atlas_1", "Wood" }, { "Atlas -> Atlas_1: " + OwnSlot }, { "Atlas_1" } },
		{ "the same import again after the other source's assets were removed: its own slots past a free one", {}, {}, {}, "", true, "Tree",
			{ "Tree", "M_Tree_Material0", "T_Tree_Tex0", "Atlas_3", "Wood" }, { "Atlas -> Atlas_3: " + OwnSlot }, { "Atlas_3" } },
		{ "its own slots, the first of them another file's", { { "Atlas_1", ByRock } }, {}, {}, "", true, "Tree",
			{ "Tree", "M_Tree_Material0", "T_Tree_Tex0", "Atlas_2", "Wood" }, { "Atlas -> Atlas_2: " + OwnSlot }, { "Atlas_1", "Atlas_2" } },
		{ "the same model again after the other source's asset that moved its base was removed", {}, {}, {}, "", true, "Tree_1",
			{ "Tree_1", "M_Tree_1_Material0", "T_Tree_1_Tex0", "Atlas", "Wood" },
			{ "Tree -> Tree_1: " + OwnSlot, "M_Tree_Material0 -> M_Tree_1_Material0: " + OwnSlot, "T_Tree_Tex0 -> T_Tree_1_Tex0: " + OwnSlot }, { "T_Tree_1_Tex0" } },
		{ "the same model again while the other source's asset still moves its base", {}, { "T_Tree_Tex0" }, {}, "", true, "Tree_1",
			{ "Tree_1", "M_Tree_1_Material0", "T_Tree_1_Tex0", "Atlas", "Wood" },
			{ "Tree -> Tree_1: " + MovedBy("T_Tree_Tex0"), "M_Tree_Material0 -> M_Tree_1_Material0: " + MovedBy("T_Tree_Tex0"),
				"T_Tree_Tex0 -> T_Tree_1_Tex0: " + ByUser }, { "T_Tree_1_Tex0" } },
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FString Folder = FString::Printf(TEXT("/Game/OtherFiles%d"), Index++);
		// The mesh, material and texture the importer named after the model (where "Tree" stands in each), then names
		// from inside the file.
		TArray<FTessaronPlannedAsset> Planned = { { TEXT("Tree"), UStaticMesh::StaticClass(), 0 }, { TEXT("M_Tree_Material0"), UMaterial::StaticClass(), 2 },
			{ TEXT("T_Tree_Tex0"), UTexture2D::StaticClass(), 2 }, { TEXT("Atlas"), UTexture2D::StaticClass() }, { TEXT("Wood"), UMaterial::StaticClass() } };
		if (!Case.Extra.empty())
		{
			// "T_Tree_…" is a texture the importer named after the model; any other is a name from inside the file.
			Planned.Add({ Str(Case.Extra), UTexture2D::StaticClass(), Case.Extra.rfind("T_Tree_", 0) == 0 ? 2 : INDEX_NONE });
		}
		TMap<FString, FString> Unavailable;
		for (const auto& [Name, Because] : Case.Unavailable)
		{
			Unavailable.Add(Folder / Str(Name), Str(Because));
		}
		for (const std::string& Name : Case.HeldByUser)
		{
			Occupy(Folder / Str(Name), UTexture2D::StaticClass(), FTessaronImportSource());
		}
		for (const std::string& Name : Case.HeldByLibrary)
		{
			Occupy(Folder / Str(Name), UTexture2D::StaticClass(), Library);
		}
		for (const std::string& Name : Case.HeldBySelf)
		{
			Occupy(Folder / Str(Name), UTexture2D::StaticClass(), Own);
		}
		FString Base;
		TArray<FString> Given;
		TArray<FTessaronImportRename> Renames;
		FString Error;
		const bool bChosen = TessaronImportNames::ChooseBaseName(Folder, TEXT("Tree"), Planned, Own, Base, Given, Renames, Error, Unavailable);
		EXPECT_EQ(bChosen, Case.bChosen) << Utf8(Error);
		if (!bChosen)
		{
			EXPECT_EQ(FNames{ Utf8(Error) }, Case.Says);
			continue;
		}
		EXPECT_EQ(Utf8(Base), Case.Base);
		FNames Names;
		for (const FString& Name : Given)
		{
			Names.push_back(Utf8(Name));
		}
		EXPECT_EQ(Names, Case.Names);
		FNames Says;
		for (const FTessaronImportRename& Rename : Renames)
		{
			Says.push_back(Utf8(Rename.Wanted.Mid(Folder.Len() + 1)) + " -> " + Utf8(Rename.Given.Mid(Folder.Len() + 1)) + ": "
				+ Utf8(Rename.Reason.Replace(*(Folder + TEXT("/")), TEXT(""))));
		}
		EXPECT_EQ(Says, Case.Says);
	}
}

TEST_F(ImportNames, ANameTakesTheSlotItsSourceHoldsBeforeAFreeOne)
{
	// One asset's name (a picture of a pack, a texture of a set, a bake): the first of Wanted, Wanted_1 … under which
	// the same source already holds an asset of the class, also past free names (the other source's assets there
	// were deleted) and in memory only, skipping what the import gave out already; else the first free name, as
	// before. Without a class (a model file, whose names are all chosen once it is imported) no slot is preferred.
	const FTessaronImportSource Own{ TEXT("local_folder"), FString(), TEXT("/work/props"), {}, {} };
	const FTessaronImportSource Library{ TEXT("polyhaven"), TEXT("atlas"), TEXT("https://polyhaven.test/atlas"), {}, {} };
	const std::string OwnSlot = "the same source got this name on an earlier import and keeps it";
	enum class EHolder { Self, SelfOtherClass, SelfUnsaved, Library, User };
	struct FCase
	{
		const char* Name;
		std::vector<std::pair<std::string, EHolder>> Held;
		std::vector<std::string> Taken;
		UClass* Class;
		std::string Given;
		std::string Reason;
	};
	UClass* const Texture = UTexture2D::StaticClass();
	const FCase Cases[] = {
		{ "nothing held", {}, {}, Texture, "Atlas", "" },
		{ "another source's asset at the name", { { "Atlas", EHolder::Library } }, {}, Texture, "Atlas_1", "" },
		{ "the user's asset at the name", { { "Atlas", EHolder::User } }, {}, Texture, "Atlas_1", "" },
		{ "this source's asset at the name", { { "Atlas", EHolder::Self } }, {}, Texture, "Atlas", "" },
		{ "this source's asset at the next, the name free again", { { "Atlas_1", EHolder::Self } }, {}, Texture, "Atlas_1", OwnSlot },
		{ "this source's asset past free names", { { "Atlas_3", EHolder::Self } }, {}, Texture, "Atlas_3", OwnSlot },
		{ "another source's asset at the name, this source's at the next", { { "Atlas", EHolder::Library }, { "Atlas_1", EHolder::Self } }, {}, Texture,
			"Atlas_1", "" },
		{ "this source's slots, the first given out in this import", { { "Atlas_1", EHolder::Self }, { "Atlas_2", EHolder::Self } }, { "Atlas_1" }, Texture,
			"Atlas_2", OwnSlot },
		{ "this source's asset of another class at the next", { { "Atlas_1", EHolder::SelfOtherClass } }, {}, Texture, "Atlas", "" },
		{ "this source's unsaved asset at the next", { { "Atlas_2", EHolder::SelfUnsaved } }, {}, Texture, "Atlas_2", OwnSlot },
		{ "this source's assets at names that are no slots of it", { { "Atlas_01", EHolder::Self }, { "AtlasX", EHolder::Self }, { "Atlas_1_1", EHolder::Self } },
			{}, Texture, "Atlas", "" },
		{ "a model file, this source's asset at the next", { { "Atlas_1", EHolder::Self } }, {}, nullptr, "Atlas", "" },
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FString Folder = FString::Printf(TEXT("/Game/Slots%d"), Index++);
		for (const auto& [Name, Holder] : Case.Held)
		{
			const FString Package = Folder / Str(Name);
			if (Holder == EHolder::SelfUnsaved)
			{
				UObject* Asset = NewObject<UObject>(CreatePackage(*Package), Texture, FName(*Str(Name)), RF_Public | RF_Standalone);
				TessaronImportNames::Stamp(Asset, Own);
				continue;
			}
			Occupy(Package, Holder == EHolder::SelfOtherClass ? UStaticMesh::StaticClass() : Texture,
				Holder == EHolder::Library ? Library : Holder == EHolder::User ? FTessaronImportSource() : Own);
		}
		TSet<FString> Taken;
		for (const std::string& Name : Case.Taken)
		{
			Taken.Add(Folder / Str(Name));
		}
		FString Reason;
		const FString Given = TessaronImportNames::ChooseName(Folder, TEXT("Atlas"), Case.Class, Own, Taken, Reason);
		EXPECT_EQ(Utf8(Given), Case.Given);
		EXPECT_EQ(Utf8(Reason), Case.Reason);
		EXPECT_TRUE(Taken.Contains(Folder / Given)) << "what was given is taken for the rest of the import";
	}
}

TEST(ImportNamesAddress, SameSourceAddress)
{
	struct FCase
	{
		const char* Recorded;
		const char* Address;
		bool bSame;
	};
	const FCase Cases[] = {
		{ "https://x.test/d/Sofa.glb", "HTTPS://X.Test/d/Sofa.glb", true },
		{ "https://x.test/d/Sofa.glb", "https://x.test/d/sofa.glb", false },
		{ "https://x.test/get?id=Ab", "https://x.test/get?id=aB", false },
		{ "https://x.test", "https://x.test/", false },
		{ "C:/Packs/Crate", "c:/packs/crate", true },
		{ "", "", true },
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(TessaronImportNames::IsSameSourceAddress(Str(Case.Recorded), Str(Case.Address)), Case.bSame) << Case.Recorded << " / " << Case.Address;
	}
}
