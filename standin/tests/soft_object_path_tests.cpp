// Soft object paths and pointers, and finding objects by path (StaticLoadObject).
#include "os_test_helpers.h"
#include "ReflectionFixtureTest.h"

#include "UObject/Package.h"

#include <string>
#include <vector>

using OsTest::U8;

namespace
{
	using FSoftPathTest = FTessaronReflectionTest;
}

TEST(SoftObjectPaths, PathTextIsSplitIntoPackageAssetAndSubObject)
{
	struct FCase
	{
		const char* Input;
		const char* Package;
		const char* Asset;
		const char* SubPath;
		const char* Text;
	};
	// The first dot ends the package, the next dot or colon ends the asset. "/Game/Map.Map.Sub"
	// thus gives package "/Game/Map", asset "Map" and sub-path "Sub", and is written back with a
	// colon. A class name with quotes around the path is dropped, as are outer spaces. Text
	// without a leading slash, such as "ShortName", gives a null path.
	for (const FCase& Case : std::vector<FCase>{
			 {"/Game/A/B.B", "/Game/A/B", "B", "", "/Game/A/B.B"},
			 {"/Game/Map.Map:PersistentLevel.Door", "/Game/Map", "Map", "PersistentLevel.Door", "/Game/Map.Map:PersistentLevel.Door"},
			 {"/Game/Map.Map.Sub", "/Game/Map", "Map", "Sub", "/Game/Map.Map:Sub"},
			 {"/Game/A/B", "/Game/A/B", "", "", "/Game/A/B"},
			 {"Texture2D'/Game/T/Tex.Tex'", "/Game/T/Tex", "Tex", "", "/Game/T/Tex.Tex"},
			 {"/Script/Engine.Texture2D'\"/Game/T/Tex.Tex\"'", "/Game/T/Tex", "Tex", "", "/Game/T/Tex.Tex"},
			 {"  /Game/A/B.B  ", "/Game/A/B", "B", "", "/Game/A/B.B"},
			 {"None", "", "", "", ""},
			 {"", "", "", "", ""},
			 {"ShortName", "", "", "", ""},
		 })
	{
		SCOPED_TRACE(Case.Input);
		const FSoftObjectPath Path(StandIn::FromUtf8(Case.Input));
		EXPECT_EQ(U8(Path.GetLongPackageName()), Case.Package);
		EXPECT_EQ(U8(Path.GetAssetName()), Case.Asset);
		EXPECT_EQ(U8(Path.GetSubPathString()), Case.SubPath);
		EXPECT_EQ(U8(Path.ToString()), Case.Text);
		// The first character of an empty string is its terminating zero, so the rows with an
		// empty package are those expected to be null.
		EXPECT_EQ(Path.IsNull(), *Case.Package == 0);
	}
	EXPECT_EQ(FSoftObjectPath(TEXT("/Game/A/B.B")), FSoftObjectPath(TEXT("/game/a/b.B"))) << "names compare without case";
}

TEST_F(FSoftPathTest, PathsResolveOnlyWhatIsInMemoryAndLoadThroughStaticLoadObject)
{
	const FSoftObjectPath CubePath(Cube);
	EXPECT_EQ(U8(CubePath.ToString()), "/Game/Fixture/Meshes/Cube.Cube");
	EXPECT_EQ(CubePath.ResolveObject(), Cube);
	EXPECT_EQ(CubePath.TryLoad(), Cube);
	// A path to nothing gives null, so callers have to check the result.
	EXPECT_EQ(FSoftObjectPath(TEXT("/Game/Fixture/Meshes/Nothing.Nothing")).TryLoad(), nullptr);

	struct FLoadCase
	{
		UClass* Class;
		const char* Name;
		UObject* Expected;
	};
	// The class filters the result: the cube's full path asked for as a material gives null,
	// though the object exists. A bare "Cube" is not searched for by name and gives null as well.
	for (const FLoadCase& Case : std::vector<FLoadCase>{
			 {UObject::StaticClass(), "/Game/Fixture/Meshes/Cube.Cube", Cube},
			 // A package path names the package, or for a class the package is not of, its asset of the same short name.
			 {UObject::StaticClass(), "/Game/Fixture/Meshes/Cube", Cube->GetPackage()},
			 {UTessaronFixtureMesh::StaticClass(), "/Game/Fixture/Meshes/Cube", Cube},
			 {UObject::StaticClass(), "TessaronFixtureMesh'/Game/Fixture/Meshes/Cube.Cube'", Cube},
			 {UTessaronFixtureMaterial::StaticClass(), "/Game/Fixture/Meshes/Cube.Cube", nullptr},
			 {UObject::StaticClass(), "Cube", nullptr},
			 {UObject::StaticClass(), "", nullptr},
		 })
	{
		// The converted string is a temporary that lasts until the end of this statement, long
		// enough for the call that reads its characters.
		EXPECT_EQ(StaticLoadObject(Case.Class, nullptr, *StandIn::FromUtf8(Case.Name)), Case.Expected) << Case.Name;
	}
	EXPECT_EQ(LoadObject<UTessaronFixtureMesh>(nullptr, TEXT("/Game/Fixture/Meshes/Cube.Cube")), Cube);
	// The template argument is the required base class. The mesh class derives from it and is
	// returned; the plain object's class does not, so the next lookup gives null.
	EXPECT_EQ(LoadClass<UTessaronFixtureAsset>(nullptr, TEXT("/Script/TessaronFixtures.TessaronFixtureMesh")), UTessaronFixtureMesh::StaticClass());
	EXPECT_EQ(LoadClass<UTessaronFixtureAsset>(nullptr, TEXT("/Script/TessaronFixtures.TessaronFixturePlainObject")), nullptr);
}

TEST_F(FSoftPathTest, SoftPointersRememberTheObjectAndReadNullOnceItIsGone)
{
	// The object gets a package of its own, so that destroying it leaves the fixture's shared
	// objects alone.
	UTessaronFixtureMesh* Temporary = NewObject<UTessaronFixtureMesh>(CreatePackage(TEXT("/Game/Fixture/Temporary")), TEXT("Temporary"));
	TSoftObjectPtr<UTessaronFixtureMesh> Soft(Temporary);
	EXPECT_EQ(Soft.Get(), Temporary);
	EXPECT_FALSE(Soft.IsPending());
	EXPECT_EQ(U8(Soft.ToString()), "/Game/Fixture/Temporary.Temporary");
	// Both pointers have to be made while the object lives, so that they can tell "gone" from
	// "never set" afterwards.
	TWeakObjectPtr<UTessaronFixtureMesh> Weak(Temporary);
	TLazyObjectPtr<UTessaronFixtureMesh> Lazy(Temporary);
	StandIn::DestroyObject(Temporary);
	EXPECT_EQ(Soft.Get(), nullptr);
	EXPECT_TRUE(Soft.IsPending()) << "the path stays";
	// Null means that no path is set. After the object is destroyed the pointer is pending
	// instead: it has a path, but no object is found for it.
	EXPECT_FALSE(Soft.IsNull());
	EXPECT_TRUE(Weak.IsStale());
	EXPECT_TRUE(Lazy.IsPending());

	TSoftObjectPtr<UTessaronFixtureMesh> ByPath(FSoftObjectPath(TEXT("/Game/Fixture/Meshes/Cube.Cube")));
	EXPECT_EQ(ByPath.Get(), Cube) << "found by its path without loading";
	EXPECT_EQ(ByPath.LoadSynchronous(), Cube);
	TSoftObjectPtr<UTessaronFixtureMesh> WrongClass(FSoftObjectPath(TEXT("/Game/Fixture/Materials/Rock.Rock")));
	EXPECT_EQ(WrongClass.Get(), nullptr) << "an object of another class reads as null";
	// For soft class pointers the check is on inheritance: the material class derives from the
	// asset class and is read back, while the plain object's class below reads as null.
	TSoftClassPtr<UTessaronFixtureAsset> SoftClass(UTessaronFixtureMaterial::StaticClass());
	EXPECT_EQ(SoftClass.Get(), UTessaronFixtureMaterial::StaticClass());
	TSoftClassPtr<UTessaronFixtureAsset> NotAnAsset(UTessaronFixturePlainObject::StaticClass());
	EXPECT_EQ(NotAnAsset.Get(), nullptr);

	// The property reaches the SoftMesh field inside the container it is given, so a value written
	// through it shows up in Fixture directly. Writing null clears the path too, unlike destroying
	// the object, which leaves the path in place.
	FSoftObjectProperty* Property = Prop<FSoftObjectProperty>("SoftMesh");
	Property->SetObjectPropertyValue_InContainer(Fixture, Cube);
	EXPECT_EQ(Fixture->SoftMesh.Get(), Cube);
	EXPECT_EQ(Property->GetObjectPropertyValue_InContainer(Fixture), Cube);
	Property->SetObjectPropertyValue_InContainer(Fixture, nullptr);
	EXPECT_TRUE(Fixture->SoftMesh.IsNull());
}

TEST_F(FSoftPathTest, SubclassOfReadsOnlyClassesOfItsType)
{
	TSubclassOf<UTessaronFixtureAsset> Class = UTessaronFixtureMesh::StaticClass();
	EXPECT_EQ(Class.Get(), UTessaronFixtureMesh::StaticClass());
	EXPECT_NE(Class.GetDefaultObject(), nullptr);
	// Assigning an unrelated class compiles, since the right side is just a UClass pointer. The
	// mismatch shows at run time, when Get returns null.
	Class = UTessaronFixturePlainObject::StaticClass();
	EXPECT_EQ(Class.Get(), nullptr);
	// Here the field is set directly and read through its property, the opposite direction to the
	// soft mesh check.
	Fixture->AssetClass = UTessaronFixtureMaterial::StaticClass();
	EXPECT_EQ(Prop<FClassProperty>("AssetClass")->GetObjectPropertyValue_InContainer(Fixture), UTessaronFixtureMaterial::StaticClass());
}
