// Reference writes: asset paths, actors by label, name or path in a world, soft references, and the checks
// on paths that come from callers.
#include "PropertyWriterTestSupport.h"
#include "WriterTestTypes.h"

#include "Engine/World.h"
#include "StandIn/Objects.h"
#include "StandIn/PackageFiles.h"
#include "UObject/Package.h"

using namespace PropertyWriterTest;

namespace
{
	// Adds a world with one actor to the base fixture. Holder owns the actor properties that the
	// tests write, and because it lives in that world, a write to it can look actors up without a
	// world in the options.
	class ReferenceWrites : public FPropertyWriterTest
	{
	protected:
		void SetUp() override
		{
			FPropertyWriterTest::SetUp();
			// The named package gives the actors long path names such as
			// /Game/WriterTests/Arena.Arena:PersistentLevel.Holder, which the tests on paths
			// depend on.
			World = UWorld::CreateWorld(EWorldType::Editor, false, NAME_None, CreatePackage(TEXT("/Game/WriterTests/Arena")));
			ASSERT_NE(World, nullptr);
			Holder = Spawn(TEXT("Holder"), TEXT("Holder"));
		}

		// Undoes SetUp in reverse order: the world's package goes first, then whatever the base
		// fixture set up.
		void TearDown() override
		{
			StandIn::DiscardPackage(World->GetPackage());
			FPropertyWriterTest::TearDown();
		}

		// Name is the object name, which has to be unique within the level. Label is the display
		// text, which several actors may share. The lookup tests rely on setting the two apart.
		AWriterProbeActor* Spawn(const TCHAR* Name, const TCHAR* Label)
		{
			FActorSpawnParameters Parameters;
			Parameters.Name = Name;
			AWriterProbeActor* Actor = World->SpawnActor<AWriterProbeActor>(FVector::ZeroVector, FRotator::ZeroRotator, Parameters);
			// The false keeps the label change from marking the package dirty.
			Actor->SetActorLabel(Label, false);
			return Actor;
		}

		// Json is JSON text, not a plain value, so a string has to bring its own quotes:
		// "\"Guard\"" is the string Guard, while "null" is the JSON null.
		FWriteResult Write(UObject* Owner, const char* Property, const char* Json, const FWriteOptions& Options = FWriteOptions())
		{
			return WriteProperty(Owner, Owner->GetClass()->FindPropertyByName(FName(*TessaronTest::Str(Property))), JsonValueOf(Json), Options);
		}

		UWorld* World = nullptr;
		AWriterProbeActor* Holder = nullptr;
	};
}

TEST_F(ReferenceWrites, AssetPaths)
{
	// The third column is the expected Path tag and the fourth the value's text. Rows with a null
	// tag are refusals and carry the error in the last column. An asset that loads but has the
	// wrong class gets a different error from one that does not load, so the class is checked
	// after loading.
	RunCases({
		{"MeshRef", "\"/Game/Fixture/Meshes/Cube.Cube\"", "object_loaded", "/Game/Fixture/Meshes/Cube.Cube", nullptr},
		{"ObjectRef", "\"/Game/Fixture/Materials/Rock.Rock\"", "object_loaded", "/Game/Fixture/Materials/Rock.Rock", nullptr},
		{"MeshRef", "null", "object_null", "None", "None"},
		{"MeshRef", "3", nullptr, nullptr, nullptr, "FObjectProperty expects a string asset path or null"},
		{"MeshRef", "\"/Game/Fixture/Materials/Rock.Rock\"", nullptr, nullptr, nullptr,
			"asset '/Game/Fixture/Materials/Rock.Rock' is TessaronFixtureMaterial, expected TessaronFixtureMesh"},
		{"MeshRef", "\"/Game/Fixture/Meshes/Missing.Missing\"", nullptr, nullptr, nullptr, "could not load asset '/Game/Fixture/Meshes/Missing.Missing'"},
		{"ClassRef", "\"/Script/TessaronFixtures.TessaronFixtureMesh\"", "object_loaded", "/Script/TessaronFixtures.TessaronFixtureMesh", nullptr},
		{"AssetClass", "\"/Script/TessaronFixtures.TessaronFixtureMaterial\"", "object_loaded", "/Script/TessaronFixtures.TessaronFixtureMaterial", nullptr},
		{"SoftMesh", "\"/Game/Fixture/Meshes/Cube.Cube\"", "soft_object_loaded", "/Game/Fixture/Meshes/Cube.Cube", "/Game/Fixture/Meshes/Cube.Cube"},
		{"SoftAny", "null", "soft_object_null", "None", ""},
		{"SoftAssetClass", "\"/Script/TessaronFixtures.TessaronFixtureMesh\"", "soft_object_loaded", "/Script/TessaronFixtures.TessaronFixtureMesh", nullptr},
		{"SoftAny", "[]", nullptr, nullptr, nullptr, "FSoftObjectProperty expects a string asset path or null"},
	});
	// The table compares reported results; these writes also look at the property afterwards, to
	// show that the object itself arrived there.
	EXPECT_EQ(Utf8(Write(Fixture, "MeshRef", "\"/Game/Fixture/Meshes/Cube.Cube\"").Path), "object_loaded");
	EXPECT_EQ(Fixture->MeshRef, Cube);
	EXPECT_TRUE(Write(Fixture, "SoftMesh", "\"/Game/Fixture/Meshes/Cube.Cube\"").bSuccess);
	EXPECT_EQ(Fixture->SoftMesh.Get(), Cube);
	EXPECT_TRUE(Write(Fixture, "AssetClass", "\"/Script/TessaronFixtures.TessaronFixtureMaterial\"").bSuccess);
	EXPECT_EQ(Fixture->AssetClass.Get(), UTessaronFixtureMaterial::StaticClass());
}

// A class reference only holds classes of its meta class: TSubclassOf<UTessaronFixtureAsset> never holds the
// class of a plain object.
TEST_F(ReferenceWrites, ClassReferencesOutsideTheirMetaClassAreRefused)
{
	// A valid class is stored first. With an empty property, a refusal that cleared the value
	// would look the same as one that kept it.
	Fixture->AssetClass = UTessaronFixtureMesh::StaticClass();
	const FWriteResult Result = Write(Fixture, "AssetClass", "\"/Script/TessaronFixtures.TessaronFixturePlainObject\"");
	EXPECT_FALSE(Result.bSuccess);
	// The path names a real class that can be found, so the refusal comes from the meta class
	// check and not from a failed load.
	EXPECT_EQ(Utf8(Result.Error), "class '/Script/TessaronFixtures.TessaronFixturePlainObject' is not a child of TessaronFixtureAsset");
	EXPECT_EQ(Fixture->AssetClass.Get(), UTessaronFixtureMesh::StaticClass());
}

// A soft reference holds only objects of its class, and a soft class reference only classes of its meta
// class: a mesh is no class, a plain object's class no asset class. Refusals keep the old value.
TEST_F(ReferenceWrites, SoftReferencesOutsideTheirClassAreRefused)
{
	// An array is written as a whole or not at all: the good element 0 is counted in "1/2 ok" but
	// not stored, and [1] is the zero-based index of the first bad one. The last two rows are the
	// accepted counterparts, with the same asset in a property that allows it and a class that is
	// a child of the meta class.
	RunCases({
		{"SoftAssetClass", "\"/Game/Fixture/Meshes/Cube.Cube\"", nullptr, nullptr, nullptr,
			"asset '/Game/Fixture/Meshes/Cube.Cube' is TessaronFixtureMesh, expected Class"},
		{"SoftAssetClass", "\"/Script/TessaronFixtures.TessaronFixturePlainObject\"", nullptr, nullptr, nullptr,
			"class '/Script/TessaronFixtures.TessaronFixturePlainObject' is not a child of TessaronFixtureAsset"},
		{"SoftMesh", "\"/Game/Fixture/Materials/Rock.Rock\"", nullptr, nullptr, nullptr,
			"asset '/Game/Fixture/Materials/Rock.Rock' is TessaronFixtureMaterial, expected TessaronFixtureMesh"},
		{"SoftMeshArray", "[\"/Game/Fixture/Meshes/Cube.Cube\",\"/Game/Fixture/Materials/Rock.Rock\"]", nullptr, nullptr, nullptr,
			"array write rejected (property unchanged): 1/2 ok; first error: [1]: asset '/Game/Fixture/Materials/Rock.Rock' is TessaronFixtureMaterial, expected TessaronFixtureMesh"},
		{"SoftAny", "\"/Game/Fixture/Materials/Rock.Rock\"", "soft_object_loaded", "/Game/Fixture/Materials/Rock.Rock", "/Game/Fixture/Materials/Rock.Rock"},
		{"SoftAssetClass", "\"/Script/TessaronFixtures.TessaronFixtureMaterial\"", "soft_object_loaded", "/Script/TessaronFixtures.TessaronFixtureMaterial", nullptr},
	});

	// The old values are set directly, not through the writer, so the checks after the refused
	// writes do not depend on an earlier write having worked.
	Fixture->SoftAssetClass = UTessaronFixtureMaterial::StaticClass();
	EXPECT_FALSE(Write(Fixture, "SoftAssetClass", "\"/Game/Fixture/Meshes/Cube.Cube\"").bSuccess);
	EXPECT_EQ(Fixture->SoftAssetClass.Get(), UTessaronFixtureMaterial::StaticClass());
	Fixture->SoftMesh = Cube;
	EXPECT_FALSE(Write(Fixture, "SoftMesh", "\"/Game/Fixture/Materials/Rock.Rock\"").bSuccess);
	EXPECT_EQ(Fixture->SoftMesh.Get(), Cube);

	// An actor reference given an asset path: the path loads, but a mesh is no actor.
	const FWriteResult NoActor = Write(Holder, "SoftTarget", "\"/Game/Fixture/Meshes/Cube.Cube\"");
	// SoftTarget is an actor property in a world, so the text is first looked up as an actor.
	// Since it contains a "/" it is then tried as an asset, and because that asset loads, its
	// class error is reported instead of "no actor with label, name or path".
	EXPECT_EQ(Utf8(NoActor.Error), "asset '/Game/Fixture/Meshes/Cube.Cube' is TessaronFixtureMesh, expected Actor");
	// IsNull is stricter than a null Get(): it also fails when a path was stored that does not
	// resolve to an object.
	EXPECT_TRUE(Holder->SoftTarget.IsNull());
}

// A soft path that loads nothing is an error; the reference keeps its value.
TEST_F(ReferenceWrites, SoftPathsThatLoadNothingAreRefused)
{
	Fixture->SoftMesh = Cube;
	const FWriteResult Result = Write(Fixture, "SoftMesh", "\"/Game/Fixture/Meshes/Missing.Missing\"");
	EXPECT_FALSE(Result.bSuccess);
	EXPECT_EQ(Utf8(Result.Error), "could not load asset '/Game/Fixture/Meshes/Missing.Missing'");
	EXPECT_EQ(Fixture->SoftMesh.Get(), Cube);

	// One element before, two in the refused write: a partial or unchecked write would show in the
	// count below.
	Fixture->SoftMeshArray = {Cube};
	const FWriteResult InArray = Write(Fixture, "SoftMeshArray", "[\"/Game/Fixture/Meshes/Cube.Cube\",\"/Game/Nope.Nope\"]");
	EXPECT_EQ(Utf8(InArray.Error), "array write rejected (property unchanged): 1/2 ok; first error: [1]: could not load asset '/Game/Nope.Nope'");
	EXPECT_EQ(Fixture->SoftMeshArray.Num(), 1);
}

// Paths from callers must be long package names: no "..", "\" or ":" in the package part, nothing on disk
// is touched for them.
TEST_F(ReferenceWrites, PathsThatAreNoLongPackageNamesAreRefused)
{
	struct FCase
	{
		const char* Prop;
		const char* Json;
		const char* Error;
	};
	// Backslashes are escaped twice, once for C++ and once for JSON: four in the source are two in
	// the JSON text and one in the path. The ".." check covers the whole text, including what
	// follows the object name's dot. The other rules work on the split path: "C:/Windows/win.ini"
	// is reported as 'C:/Windows/win', the part before the dot. Weak, interface, soft and array
	// element writes all have to pass the same check.
	const FCase Cases[] = {
		{"ObjectRef", "\"/Game/../../etc/passwd.passwd\"", "invalid asset path '/Game/../../etc/passwd.passwd': '..' is not allowed"},
		{"ObjectRef", "\"/Game/Fixture/Meshes/Cube.Cube/../../Rock\"", "invalid asset path '/Game/Fixture/Meshes/Cube.Cube/../../Rock': '..' is not allowed"},
		{"MeshRef", "\"/Game\\\\Fixture\\\\Meshes\\\\Cube.Cube\"", "invalid asset path '/Game\\Fixture\\Meshes\\Cube.Cube': '\\' is not allowed"},
		{"ObjectRef", "\"C:/Windows/win.ini\"", "invalid asset path 'C:/Windows/win.ini': Input 'C:/Windows/win' contains one or more invalid characters: :"},
		{"ObjectRef", "\"/Game/Fixture/Cube.Cube/Sub\"", "invalid asset path '/Game/Fixture/Cube.Cube/Sub': the object name may not contain '/'"},
		{"SoftAny", "\"/Game/../Secrets/Key.Key\"", "invalid asset path '/Game/../Secrets/Key.Key': '..' is not allowed"},
		{"SoftAny", "\"/Nowhere/Thing.Thing\"", "invalid asset path '/Nowhere/Thing.Thing': Path '/Nowhere/Thing' does not start with a valid root. Path must begin with one of: /Game/, /Engine/"},
		{"WeakRef", "\"/Game/../Secrets/Key.Key\"", "invalid asset path '/Game/../Secrets/Key.Key': '..' is not allowed"},
		{"InterfaceRef", "\"/Game\\\\Fixture\\\\Materials\\\\Rock.Rock\"", "invalid asset path '/Game\\Fixture\\Materials\\Rock.Rock': '\\' is not allowed"},
		{"AssetArray", "[\"/Game/../x.x\"]", "array write rejected (property unchanged): 0/1 ok; first error: [0]: invalid asset path '/Game/../x.x': '..' is not allowed"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Json);
		const FWriteResult Result = Write(Fixture, Case.Prop, Case.Json);
		EXPECT_FALSE(Result.bSuccess);
		// The full message is compared because these paths would fail anyway. "could not load
		// asset" here would mean that the text had already reached the loaders.
		EXPECT_EQ(Utf8(Result.Error), Case.Error);
	}
	// Object paths with sub-objects and script paths are long package names.
	FString Error;
	// The ':' is accepted here because it comes after the dot, in the object part; in
	// "C:/Windows/win.ini" it stands in the package part and is refused.
	EXPECT_TRUE(CheckAssetPathText(TEXT("/Game/WriterTests/Arena.Arena:PersistentLevel.Holder"), Error)) << Utf8(Error);
	EXPECT_TRUE(CheckAssetPathText(TEXT("/Script/Engine.Actor"), Error)) << Utf8(Error);
	EXPECT_TRUE(CheckAssetPathText(TEXT("Cube"), Error)) << "a bare name is left to the loaders";
}

TEST_F(ReferenceWrites, DropEngine)
{
	FWriteOptions Drop;
	Drop.bDropEngine = true;
	// Dropping counts as success with its own tag, and the property becomes None. The engine root
	// is matched without regard to case, as "/engine/" shows. A JSON null keeps the ordinary null
	// tag, and paths under /Game/ load as usual.
	RunCases({
		{"ObjectRef", "\"/engine/BasicShapes/Cube.Cube\"", "object_dropped_engine", "None (drop_engine)", "None"},
		{"ObjectRef", "null", "object_null", "None", "None"},
		{"SoftAny", "\"/Engine/BasicShapes/Plane.Plane\"", "soft_object_dropped_engine", "None (drop_engine)", ""},
		{"MeshRef", "\"/Game/Fixture/Meshes/Cube.Cube\"", "object_loaded", "/Game/Fixture/Meshes/Cube.Cube", nullptr},
	},
		Drop);
	// The same asset without the option does load, so the None in the table comes from drop_engine
	// and not from a missing asset.
	const FWriteResult Loaded = Write(Fixture, "ObjectRef", "\"/Engine/BasicShapes/Cube.Cube\"");
	EXPECT_EQ(Utf8(Loaded.Path), "object_loaded") << Utf8(Loaded.Error);
	EXPECT_NE(Fixture->ObjectRef, nullptr);
}

TEST_F(ReferenceWrites, ActorsByLabelNameOrPath)
{
	// The names cross over: "Guard" is the label of Sentry and also the object name of the actor
	// labelled Watchman. The twins share a label but have different object names.
	AWriterProbeActor* Guard = Spawn(TEXT("Sentry"), TEXT("Guard"));
	AWriterProbeActor* NamedGuard = Spawn(TEXT("Guard"), TEXT("Watchman"));
	AWriterProbeActor* TwinA = Spawn(TEXT("TwinA"), TEXT("Twin"));
	Spawn(TEXT("TwinB"), TEXT("Twin"));

	// A unique label beats another actor's object name.
	FWriteResult Result = Write(Holder, "Target", "\"guard\"");
	// The text was written in lower case, so labels match without regard to case.
	EXPECT_EQ(Utf8(Result.Path), "object_actor") << Utf8(Result.Error);
	EXPECT_EQ(Utf8(Result.ValueRepr), Utf8(Guard->GetPathName()));
	EXPECT_EQ(Holder->Target, Guard);

	Result = Write(Holder, "Target", "\"Twin\"");
	EXPECT_FALSE(Result.bSuccess);
	// A shared label is refused instead of taking the first match. The message lists the object
	// names, so the caller can repeat the write with one of them.
	EXPECT_EQ(Utf8(Result.Error), "actor label 'Twin' is ambiguous (2 actors: TwinA, TwinB) — pass the object name or full path");
	EXPECT_EQ(Holder->Target, Guard);

	// No actor has the label "TwinA", so the lookup goes on to object names and finds a single
	// actor.
	Result = Write(Holder, "Target", "\"TwinA\"");
	EXPECT_EQ(Holder->Target, TwinA);
	Result = Write(Holder, "Target", "\"Watchman\"");
	EXPECT_EQ(Holder->Target, NamedGuard);
	// The path is wrapped in quotes to make it a JSON string. The temporary string behind c_str()
	// lives until the end of this statement, which covers the call to Write.
	Result = Write(Holder, "Target", TessaronTest::Utf8(TEXT("\"") + TwinA->GetPathName() + TEXT("\"")).c_str());
	EXPECT_EQ(Utf8(Result.Path), "object_actor");
	EXPECT_EQ(Holder->Target, TwinA);

	Result = Write(Holder, "Target", "\"Nobody\"");
	EXPECT_EQ(Utf8(Result.Error), "no actor with label, name or path 'Nobody' in world 'Arena'");
	// With a "/" the text is also tried as an asset path; when nothing loads the actor message stays.
	Result = Write(Holder, "Target", "\"/Game/Nowhere/Nobody.Nobody\"");
	EXPECT_EQ(Utf8(Result.Error), "no actor with label, name or path '/Game/Nowhere/Nobody.Nobody' in world 'Arena'");
	// Still the actor from the last successful write, after two refusals.
	EXPECT_EQ(Holder->Target, TwinA);

	// Soft actor references go through the same lookup, including the ambiguity check, but report
	// a tag of their own.
	Result = Write(Holder, "SoftTarget", "\"Guard\"");
	EXPECT_EQ(Utf8(Result.Path), "soft_object_actor");
	EXPECT_EQ(Utf8(Result.ValueRepr), Utf8(Guard->GetPathName()));
	EXPECT_EQ(Holder->SoftTarget.Get(), Guard);
	Result = Write(Holder, "SoftTarget", "\"Twin\"");
	EXPECT_TRUE(Result.Error.StartsWith(TEXT("actor label 'Twin' is ambiguous")));
}

TEST_F(ReferenceWrites, ActorLookupNeedsAWorld)
{
	AWriterProbeActor* Guard = Spawn(TEXT("Sentry"), TEXT("Guard"));
	// The transient package belongs to no world, so there is nothing from which the writer could
	// derive one for this object.
	UWriterProbe* Probe = NewObject<UWriterProbe>(GetTransientPackage());

	// No world of its own and none given: the label goes straight to the loaders.
	FWriteResult Result = Write(Probe, "ActorRef", "\"Guard\"");
	EXPECT_EQ(Utf8(Result.Error), "could not load asset 'Guard'");

	// A world in the options stands in for the one the owner lacks, and the same text now finds
	// the actor.
	FWriteOptions InWorld;
	InWorld.World = World;
	Result = Write(Probe, "ActorRef", "\"Guard\"", InWorld);
	EXPECT_EQ(Utf8(Result.Path), "object_actor");
	EXPECT_EQ(Probe->ActorRef, Guard);

	// A property of a class that is no actor class never looks actors up.
	FWriteOptions FixtureInWorld;
	FixtureInWorld.World = World;
	Result = Write(Fixture, "ObjectRef", "\"Guard\"", FixtureInWorld);
	EXPECT_EQ(Utf8(Result.Error), "could not load asset 'Guard'");

	UObject* Found = nullptr;
	FString Error;
	// NotApplicable means that no search took place, which differs from a search that found
	// nothing. It covers three cases: no world, a class that is no actor class, and empty text.
	// The last call has all three in order and fills Found.
	EXPECT_EQ(ResolveActorReference(AActor::StaticClass(), TEXT("Guard"), FWriteOptions(), Found, Error), EActorLookup::NotApplicable);
	EXPECT_EQ(ResolveActorReference(UObject::StaticClass(), TEXT("Guard"), InWorld, Found, Error), EActorLookup::NotApplicable);
	EXPECT_EQ(ResolveActorReference(AActor::StaticClass(), TEXT(""), InWorld, Found, Error), EActorLookup::NotApplicable);
	EXPECT_EQ(ResolveActorReference(AActor::StaticClass(), TEXT("Guard"), InWorld, Found, Error), EActorLookup::Found);
	EXPECT_EQ(Found, Guard);
	// The probe is not in the world's package, so TearDown's discard would not remove it; it is
	// destroyed here while the actor it refers to still exists.
	StandIn::DestroyObject(Probe);
}
