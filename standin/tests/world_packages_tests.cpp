// Packages on disk: the saved document, loading it back, files that cannot be read, read-only targets,
// dirty flags and loading objects by path.
#include "world_test_helpers.h"

#include "Components/StaticMeshComponent.h"
#include "Engine/Level.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "EngineUtils.h"
#include "Misc/StringOutputDevice.h"
#include "StandIn/LogCapture.h"

#include <sys/stat.h>

using namespace WorldTest;

namespace
{
	// Both builders leave their result in memory only, so a test must save a package itself before
	// it discards and reloads it. Mesh and map go into separate packages, which is what gives the
	// map's file a reference to another package.
	class PackageFiles : public FWorldTest
	{
	protected:
		// Makes the mesh a top-level object of its own package. The tests pass a Name equal to the
		// last part of PackageName, so that the package path alone can also lead to the mesh.
		UStaticMesh* MakeMesh(const TCHAR* PackageName, const TCHAR* Name)
		{
			// RF_Public lets objects of other packages refer to the mesh, RF_Standalone keeps it
			// from garbage collection while nothing refers to it, and RF_Transactional lets Modify
			// record it for undo.
			UStaticMesh* Mesh = NewObject<UStaticMesh>(CreatePackage(PackageName), Name, (EObjectFlags)(RF_Public | RF_Standalone | RF_Transactional));
			// A cube has two triangles on each of its six faces, which gives the 12 triangles that
			// are counted after the reload.
			Mesh->SetStandInGeometry(StandIn::MakeCubeGeometry(10.0));
			return Mesh;
		}

		// A map with one static mesh actor showing a mesh of another package.
		UWorld* MakeMap(UStaticMesh* Mesh)
		{
			// The world bears the short name of its package, so its full path is
			// /Game/Maps/Arena.Arena and the saved document lists it as "Arena".
			UWorld* World = UWorld::CreateWorld(EWorldType::Editor, false, TEXT("Arena"), CreatePackage(TEXT("/Game/Maps/Arena")));
			FActorSpawnParameters Parameters;
			// A fixed name makes the object path in the document predictable; without it the spawn
			// would generate one.
			Parameters.Name = TEXT("Crate");
			// The three location values differ and the rotation is a yaw of 90 degrees, so a lost
			// or swapped axis shows after the reload.
			AStaticMeshActor* Actor = World->SpawnActor<AStaticMeshActor>(FVector(250, -100, 0), FRotator(0, 90, 0), Parameters);
			Actor->GetStaticMeshComponent()->SetStaticMesh(Mesh);
			// The label differs from the object name "Crate", so finding it after the load shows
			// that it was stored for itself and not derived from the name.
			Actor->SetActorLabel(TEXT("Big Crate"));
			return World;
		}
	};
}

// Runs the full cycle: save both packages, inspect the map's file as plain JSON, drop both from
// memory, then load only the map and follow its reference to the mesh.
TEST_F(PackageFiles, SavedMapLoadsBackWithActorsTransformsAndReferences)
{
	UStaticMesh* Mesh = MakeMesh(TEXT("/Game/Props/SM_Crate"), TEXT("SM_Crate"));
	UWorld* World = MakeMap(Mesh);
	// The mesh needs a file of its own, because the map's file holds only a reference to it and
	// the mesh in memory is discarded further down.
	ASSERT_TRUE(Save(Mesh->GetPackage()));
	ASSERT_TRUE(Save(World->GetPackage()));
	EXPECT_FALSE(World->GetPackage()->IsDirty());

	// The document: the other package is an import, objects are listed outer first with text values.
	const TSharedPtr<FJsonObject> Document = ReadJson(ContentFile("Maps/Arena.umap"));
	ASSERT_TRUE(Document.IsValid());
	EXPECT_EQ(U8(Document->GetStringField(TEXT("format"))), "dravik-standin-package");
	EXPECT_EQ(U8(Document->GetStringField(TEXT("package"))), "/Game/Maps/Arena");
	const TArray<TSharedPtr<FJsonValue>>& Imports = Document->GetArrayField(TEXT("imports"));
	// This has to stop the test on failure, since the first import is read right after it.
	ASSERT_EQ(Imports.Num(), 1);
	EXPECT_EQ(U8(Imports[0]->AsString()), "/Game/Props/SM_Crate");
	std::vector<std::string> Paths;
	for (const TSharedPtr<FJsonValue>& Object : Document->GetArrayField(TEXT("objects")))
	{
		Paths.push_back(U8(Object->AsObject()->GetStringField(TEXT("path"))));
	}
	// The order is part of the format: the loader rejects an object that is listed before its
	// outer. In these paths ':' separates the world from what it contains, and '.' separates the
	// deeper levels.
	EXPECT_EQ(Paths, (std::vector<std::string>{"Arena", "Arena:PersistentLevel", "Arena:PersistentLevel.Crate", "Arena:PersistentLevel.Crate.StaticMeshComponent0"}));
	// Index 3 is the component in the list just compared. An actor keeps its transform in its root
	// component, so the spawn location is looked for there and not among the actor's properties.
	const TSharedPtr<FJsonObject> Component = Document->GetArrayField(TEXT("objects"))[3]->AsObject()->GetObjectField(TEXT("properties"));
	EXPECT_EQ(U8(Component->GetStringField(TEXT("RelativeLocation"))), "(X=250.000000,Y=-100.000000,Z=0.000000)");
	// An object reference is saved as export text: the path of its class, then the object path in
	// quotes.
	EXPECT_EQ(U8(Component->GetStringField(TEXT("StaticMesh"))), "/Script/Engine.StaticMesh'/Game/Props/SM_Crate.SM_Crate'");

	// Both packages leave memory; loading the map reads both files again.
	StandIn::DiscardPackage(World->GetPackage());
	// From here on the old Mesh pointer serves only for a comparison of addresses and is not
	// dereferenced again.
	StandIn::DiscardPackage(Mesh->GetPackage());
	// Without this check the load could pick up the mesh still in memory and the test would prove
	// nothing about the mesh file.
	ASSERT_EQ(FindPackage(nullptr, TEXT("/Game/Props/SM_Crate")), nullptr);

	// Only the map is asked for; the mesh has to arrive through the map's reference.
	UPackage* Loaded = LoadPackage(nullptr, TEXT("/Game/Maps/Arena"));
	ASSERT_NE(Loaded, nullptr);
	EXPECT_TRUE(Loaded->ContainsMap());
	// Filling in the loaded values must not count as a change, or each opened map would ask to be
	// saved.
	EXPECT_FALSE(Loaded->IsDirty());
	UWorld* LoadedWorld = FindObject<UWorld>(Loaded, TEXT("Arena"));
	ASSERT_NE(LoadedWorld, nullptr);
	ASSERT_NE(LoadedWorld->PersistentLevel, nullptr);
	// Exactly one actor: the load must neither add the crate twice nor bring in others.
	ASSERT_EQ(LoadedWorld->PersistentLevel->Actors.Num(), 1);
	AStaticMeshActor* Actor = Cast<AStaticMeshActor>(LoadedWorld->PersistentLevel->Actors[0]);
	ASSERT_NE(Actor, nullptr);
	EXPECT_EQ(U8(Actor->GetActorLabel()), "Big Crate");
	EXPECT_TRUE(Actor->GetActorLocation().Equals(FVector(250, -100, 0)));
	EXPECT_TRUE(Actor->GetActorRotation().Equals(FRotator(0, 90, 0)));
	// The component is the actor's own (made by its constructor, then filled from the file).
	EXPECT_EQ(Actor->GetRootComponent(), Actor->GetStaticMeshComponent());
	// The outer is checked besides the root, because a second component made from the file could
	// be the root while the constructor's component was left behind.
	EXPECT_EQ(Actor->GetStaticMeshComponent()->GetOuter(), Actor);
	UStaticMesh* LoadedMesh = Actor->GetStaticMeshComponent()->GetStaticMesh();
	ASSERT_NE(LoadedMesh, nullptr);
	EXPECT_NE(LoadedMesh, Mesh);
	EXPECT_EQ(U8(LoadedMesh->GetPathName()), "/Game/Props/SM_Crate.SM_Crate");
	EXPECT_EQ(LoadedMesh->GetNumTriangles(0), 12);
	// RF_WasLoaded marks objects that came from a file, which a mesh made by NewObject does not
	// carry.
	EXPECT_TRUE(LoadedMesh->HasAnyFlags(RF_WasLoaded));
}

TEST_F(PackageFiles, MetadataComesBackWithThePackage)
{
	// Provenance written into a package's metadata is there again after the package was unloaded and read
	// from its file, per object.
	UStaticMesh* Mesh = MakeMesh(TEXT("/Game/Props/SM_Tagged"), TEXT("SM_Tagged"));
	// A value is stored under an object and a key together, so two objects of one package can hold
	// the same key with different values.
	Mesh->GetPackage()->GetMetaData().SetValue(Mesh, TEXT("TessaronImport.Source"), TEXT("url"));
	Mesh->GetPackage()->GetMetaData().SetValue(Mesh, TEXT("TessaronImport.OriginalUrl"), TEXT("https://x.test/chair.glb"));
	ASSERT_TRUE(Save(Mesh->GetPackage()));
	StandIn::DiscardPackage(Mesh->GetPackage());

	UStaticMesh* Loaded = LoadObject<UStaticMesh>(nullptr, TEXT("/Game/Props/SM_Tagged.SM_Tagged"));
	ASSERT_NE(Loaded, nullptr);
	// A new object shows that the values below were read from the file and did not survive in
	// memory.
	ASSERT_NE(Loaded, Mesh);
	const FMetaData& Meta = Loaded->GetPackage()->GetMetaData();
	EXPECT_EQ(U8(Meta.GetValue(Loaded, TEXT("TessaronImport.Source"))), "url");
	EXPECT_EQ(U8(Meta.GetValue(Loaded, TEXT("TessaronImport.OriginalUrl"))), "https://x.test/chair.glb");
	// A key that was never written must be reported as absent and not as present with empty text.
	EXPECT_FALSE(Meta.HasValue(Loaded, TEXT("TessaronImport.License")));
	EXPECT_FALSE(Loaded->GetPackage()->IsDirty()) << "reading the metadata is part of the load";
}

TEST_F(PackageFiles, FileThatCannotBeReadIsAnErrorNamingItAndLoadsNothing)
{
	// Reason is only a fragment of the expected message, matched with Contains, so the wording
	// around it may change.
	struct FCase
	{
		const char* Name;
		std::string Text;
		const char* Reason;
	};
	// A valid beginning with the JSON object left open; a case appends the rest, so the fault lies
	// only in what it adds.
	const std::string Head = "{\"format\":\"dravik-standin-package\",\"version\":1,\"package\":\"/Game/Bad/Broken\",";
	// Each text breaks one rule of the reader. The version case says 7 where the valid files here
	// say 1. In the fifth case A.B comes first and names the outer A, which has not been made at
	// that point. In the last, the property X is the number 3, while the format wants every value
	// as text.
	const FCase Cases[] = {
		{"not JSON", "{\"format\": \"dravik-standin-package\", ", "not a JSON document"},
		{"another format", "{\"format\":\"something-else\",\"version\":1}", "not a stand-in package file"},
		{"newer version", "{\"format\":\"dravik-standin-package\",\"version\":7,\"package\":\"/Game/Bad/Broken\",\"objects\":[]}", "newer"},
		{"no objects", Head + "\"imports\":[]}", "no \"objects\" list"},
		{"outer listed later",
			Head + "\"objects\":[{\"path\":\"A.B\",\"outer\":\"A\",\"class\":\"/Script/Engine.StaticMesh\"},"
				   "{\"path\":\"A\",\"outer\":\"\",\"class\":\"/Script/Engine.StaticMesh\"}]}",
			"listed before its outer"},
		{"value that is no text", Head + "\"objects\":[{\"path\":\"A\",\"outer\":\"\",\"class\":\"/Script/Engine.StaticMesh\",\"properties\":{\"X\":3}}]}",
			"is not text"},
	};
	const std::string File = ContentFile("Bad/Broken.uasset");
	// All cases share one file and one package name. This works only because a failed load leaves
	// no package behind; otherwise the next round would find that package in memory and not read
	// the new text.
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		OsTest::WriteBytes(File, Case.Text);
		// A new capture for each case keeps an earlier case's message from satisfying the checks
		// of this one.
		StandIn::FLogCapture Log;
		EXPECT_EQ(LoadPackage(nullptr, TEXT("/Game/Bad/Broken")), nullptr);
		// The load may have created the package before it met the fault, so its absence is checked
		// separately from the null result.
		EXPECT_EQ(FindPackage(nullptr, TEXT("/Game/Bad/Broken")), nullptr);
		EXPECT_TRUE(Log.Contains(F(File))) << "the error names the file";
		EXPECT_TRUE(Log.Contains(F(Case.Reason)));
		// Asking for an object inside the package has to end in null as well, although some cases
		// do list an object named A.
		EXPECT_EQ(StaticLoadObject(UStaticMesh::StaticClass(), nullptr, TEXT("/Game/Bad/Broken.A"), nullptr, LOAD_NoWarn), nullptr);
	}
}

// Unlike the broken files above, a missing class costs only the objects that depend on it; the
// rest of the package still loads.
TEST_F(PackageFiles, ObjectOfUnknownClassIsSkippedWithAWarning)
{
	// Gone has a class that does not exist. Gone.Inner has a valid class but loses its outer along
	// with Gone. Mixed is sound apart from one property that its class does not know.
	OsTest::WriteBytes(ContentFile("Odd/Mixed.uasset"),
		"{\"format\":\"dravik-standin-package\",\"version\":1,\"package\":\"/Game/Odd/Mixed\",\"objects\":["
		"{\"path\":\"Gone\",\"outer\":\"\",\"class\":\"/Script/Nowhere.Gone\"},"
		"{\"path\":\"Gone.Inner\",\"outer\":\"Gone\",\"class\":\"/Script/Engine.StaticMesh\"},"
		"{\"path\":\"Mixed\",\"outer\":\"\",\"class\":\"/Script/Engine.StaticMesh\",\"flags\":[\"Public\"],\"properties\":{\"NoSuchProperty\":\"1\"}}]}");
	StandIn::FLogCapture Log;
	UPackage* Package = LoadPackage(nullptr, TEXT("/Game/Odd/Mixed"));
	ASSERT_NE(Package, nullptr);
	EXPECT_NE(FindObject<UStaticMesh>(Package, TEXT("Mixed")), nullptr);
	EXPECT_EQ(StaticFindObject(nullptr, nullptr, TEXT("/Game/Odd/Mixed.Gone")), nullptr);
	// The child must be dropped with its parent, as there is no object left to hold it.
	EXPECT_EQ(StaticFindObject(nullptr, nullptr, TEXT("/Game/Odd/Mixed.Gone:Inner")), nullptr);
	EXPECT_TRUE(Log.Contains(TEXT("unknown class '/Script/Nowhere.Gone'")));
	// An unknown property is passed over with a message, and its object is kept: Mixed was found
	// above.
	EXPECT_TRUE(Log.Contains(TEXT("has no property 'NoSuchProperty'")));
}

TEST_F(PackageFiles, ReadOnlyTargetFailsTheSaveAndKeepsTheOldFile)
{
	UStaticMesh* Mesh = MakeMesh(TEXT("/Game/Props/SM_Locked"), TEXT("SM_Locked"));
	ASSERT_TRUE(Save(Mesh->GetPackage()));
	const std::string File = ContentFile("Props/SM_Locked.uasset");
	const std::string Before = OsTest::ReadBytes(File);
	// On POSIX, renaming a temporary file over the target needs write permission on the directory
	// only, so a save done that way would succeed despite this mode. The target itself has to be
	// checked for the save to fail.
	ASSERT_EQ(chmod(File.c_str(), 0444), 0);

	// The new geometry makes sure that a save which did go through would change the bytes, so the
	// comparison below cannot pass by accident.
	Mesh->SetStandInGeometry(StandIn::MakePlaneGeometry());
	Mesh->MarkPackageDirty();
	StandIn::FLogCapture Log;
	FSavePackageArgs Args;
	// SAVE_NoError keeps the failure away from the caller's error device; the message is then
	// expected in the log.
	Args.SaveFlags = SAVE_NoError;
	Args.Error = GLog;
	const FSavePackageResultStruct Result = UPackage::Save(Mesh->GetPackage(), Mesh, *F(File), Args);
	EXPECT_EQ(Result.Result, ESavePackageResult::Error);
	// The number is pinned too, so reordering the enum's values fails here.
	EXPECT_EQ(static_cast<int32>(Result.Result), 1);
	// The change has not reached the disk, so the package must still count as unsaved.
	EXPECT_TRUE(Mesh->GetPackage()->IsDirty());
	EXPECT_EQ(OsTest::ReadBytes(File), Before);
	EXPECT_TRUE(Log.Contains(TEXT("read-only")));
	// No temporary file is left beside it.
	int32 Entries = 0;
	for (const auto& Entry : std::filesystem::directory_iterator(Temp.Path("Proj/Content/Props")))
	{
		// Only the number of entries matters; the cast keeps the compiler from warning about an
		// unused variable.
		static_cast<void>(Entry);
		++Entries;
	}
	// The one entry is SM_Locked.uasset itself.
	EXPECT_EQ(Entries, 1);

	// Without SAVE_NoError the failure also goes to the caller's error device.
	FStringOutputDevice Errors;
	Args.SaveFlags = SAVE_None;
	Args.Error = &Errors;
	// SavePackage reports success as a plain bool, so this also covers that form of the call on
	// the same locked file.
	EXPECT_FALSE(UPackage::SavePackage(Mesh->GetPackage(), Mesh, *F(File), Args));
	EXPECT_TRUE(Errors.Contains(TEXT("read-only")));
}

TEST_F(PackageFiles, SaveRefusesTransientAndScriptPackages)
{
	FSavePackageArgs Args;
	Args.SaveFlags = SAVE_NoError;
	// All three attempts aim at one file, so a single check at the end shows that none of them
	// wrote it.
	const FString File = F(ContentFile("X.uasset"));
	EXPECT_EQ(UPackage::Save(GetTransientPackage(), nullptr, *File, Args).Result, ESavePackageResult::Error);
	// A native class lives in a script package, which stands for compiled code and has no content
	// file.
	EXPECT_EQ(UPackage::Save(UStaticMesh::StaticClass()->GetPackage(), nullptr, *File, Args).Result, ESavePackageResult::Error);
	// A null package has to come back as an error result and not crash.
	EXPECT_EQ(UPackage::Save(nullptr, nullptr, *File, Args).Result, ESavePackageResult::Error);
	EXPECT_FALSE(std::filesystem::exists(ContentFile("X.uasset")));
}

TEST_F(PackageFiles, DirtyFlagFollowsChangesButNotLoadsOrTransientObjects)
{
	int32 Changes = 0;
	// The lambda counts into a local variable by reference, so it must not stay bound after the
	// test returns.
	const FDelegateHandle Handle = UPackage::PackageDirtyStateChangedEvent.AddLambda([&Changes](UPackage*) { ++Changes; });
	UStaticMesh* Mesh = MakeMesh(TEXT("/Game/Props/SM_Dirty"), TEXT("SM_Dirty"));
	UPackage* Package = Mesh->GetPackage();
	// Creating an object and giving it geometry does not dirty the package by itself; that takes
	// an explicit mark.
	EXPECT_FALSE(Package->IsDirty());
	EXPECT_TRUE(Mesh->MarkPackageDirty());
	// The second call returns true although nothing changes: the result says that the package can
	// be dirty, not that the flag was flipped.
	EXPECT_TRUE(Mesh->MarkPackageDirty());
	EXPECT_TRUE(Package->IsDirty());
	EXPECT_EQ(Changes, 1) << "only a change of the flag is announced";
	ASSERT_TRUE(Save(Package));
	EXPECT_FALSE(Package->IsDirty());
	// The first mark raised the count to 1, the repeated mark added nothing, and the save that
	// cleared the flag raised it to 2.
	EXPECT_EQ(Changes, 2);

	// Without an outer the object goes into the transient package, which is not saved and so
	// refuses the dirty mark.
	UStaticMesh* Transient = NewObject<UStaticMesh>();
	EXPECT_FALSE(Transient->MarkPackageDirty());
	EXPECT_FALSE(GetTransientPackage()->IsDirty());

	// Loading sets values without dirtying; a later change does.
	StandIn::DiscardPackage(Package);
	UStaticMesh* Loaded = LoadObject<UStaticMesh>(nullptr, TEXT("/Game/Props/SM_Dirty.SM_Dirty"));
	ASSERT_NE(Loaded, nullptr);
	EXPECT_FALSE(Loaded->GetPackage()->IsDirty());
	// Modify marks the package dirty by default, even though no value has been changed yet.
	Loaded->Modify();
	EXPECT_TRUE(Loaded->GetPackage()->IsDirty());
	UPackage::PackageDirtyStateChangedEvent.Remove(Handle);
}

TEST_F(PackageFiles, StaticLoadObjectFindsOrLoadsByPathAndClass)
{
	UStaticMesh* Mesh = MakeMesh(TEXT("/Game/Props/SM_Find"), TEXT("SM_Find"));
	ASSERT_TRUE(Save(Mesh->GetPackage()));
	// The first case therefore has to read the file; later cases can be answered from memory.
	StandIn::DiscardPackage(Mesh->GetPackage());

	struct FCase
	{
		const TCHAR* Path;
		UClass* Class;
		bool bFound;
	};
	// The path may be plain or in export form with a class name before the quotes. The class acts
	// as a filter: UObject accepts the mesh as a base class, while UWorld rejects it though the
	// object exists.
	const FCase Cases[] = {
		{TEXT("/Game/Props/SM_Find.SM_Find"), UStaticMesh::StaticClass(), true},
		{TEXT("StaticMesh'/Game/Props/SM_Find.SM_Find'"), UStaticMesh::StaticClass(), true},
		{TEXT("/Game/Props/SM_Find.SM_Find"), UObject::StaticClass(), true},
		{TEXT("/Game/Props/SM_Find.SM_Find"), UWorld::StaticClass(), false},
		{TEXT("/Game/Props/SM_Find.Other"), UObject::StaticClass(), false},
		{TEXT("/Game/Props/Missing.Missing"), UObject::StaticClass(), false},
		// A package name alone names the package, or for another class the package's asset of its short name.
		{TEXT("/Game/Props/SM_Find"), UPackage::StaticClass(), true},
		{TEXT("/Game/Props/SM_Find"), UStaticMesh::StaticClass(), true},
		{TEXT("/Game/Props/SM_Find"), UWorld::StaticClass(), false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(U8(Case.Path));
		StandIn::FLogCapture Log;
		UObject* Found = StaticLoadObject(Case.Class, nullptr, Case.Path);
		EXPECT_EQ(Found != nullptr, Case.bFound);
		// The message must appear exactly when nothing is found, so a needless warning on success
		// fails as well.
		EXPECT_EQ(Log.Contains(TEXT("Failed to find object")), !Case.bFound);
		if (Found)
		{
			// IsA and not equality, since a mesh found through UObject has a more derived class
			// than the one asked for.
			EXPECT_TRUE(Found->IsA(Case.Class));
		}
	}
	StandIn::FLogCapture Quiet;
	EXPECT_EQ(StaticLoadObject(UObject::StaticClass(), nullptr, TEXT("/Game/Nope.Nope"), nullptr, LOAD_NoWarn), nullptr);
	// With LOAD_NoWarn a miss must leave the log completely empty, not just without the usual
	// message.
	EXPECT_EQ(Quiet.Num(), 0);
}

TEST_F(PackageFiles, BuiltInShapesLoadWithoutFiles)
{
	UStaticMesh* Cube = LoadObject<UStaticMesh>(nullptr, TEXT("/Engine/BasicShapes/Cube.Cube"));
	ASSERT_NE(Cube, nullptr);
	// Faces do not share their corners, so six faces with four vertices each give 24 and not 8;
	// two triangles a face give 12.
	EXPECT_EQ(Cube->GetNumVertices(0), 24);
	EXPECT_EQ(Cube->GetNumTriangles(0), 12);
	EXPECT_TRUE(FPackageName::DoesPackageExist(TEXT("/Engine/BasicShapes/Plane")));
	// An unknown name in the same folder must be absent, so existence is decided by shape and not
	// by folder.
	EXPECT_FALSE(FPackageName::DoesPackageExist(TEXT("/Engine/BasicShapes/Teapot")));
}
