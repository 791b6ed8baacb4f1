// Dotted property paths against objects, actors and their components: what each resolves to, and the one
// message each failure gives.
#include <gtest/gtest.h>

#include "Components/StaticMeshComponent.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/UserDefinedStruct.h"
#include "Engine/World.h"
#include "ReflectionFixtureTest.h"
#include "StandIn/EditorEngine.h"
#include "StandIn/PackageFiles.h"
#include "TessaronPropertyPath.h"
#include "TessaronTestUtils.h"
#include "UObject/Package.h"

using namespace TessaronTest;
using namespace Tessaron::PropertyPath;

namespace
{
	// Lets the case tables name an object before it exists; Of turns the value into the current
	// test's pointer.
	enum class ERoot
	{
		Hero,
		Mesh,
		Pivot,
		Fixture,
	};

	// An actor "Hero" with its static mesh component (StaticMeshComponent0) and a second, plain scene
	// component "Pivot", in a world of its own; plus the reflection fixture object.
	class PropertyPath : public FTessaronReflectionTest
	{
	protected:
		void SetUp() override
		{
			FTessaronReflectionTest::SetUp();
			StandIn::StartEditorEngine();
			// The counter gives each test its own package path, Arena1, Arena2 and so on, so no
			// test picks up a world left under an earlier name.
			static int32 Counter = 0;
			Package = CreatePackage(*FString::Printf(TEXT("/Game/PropertyPathTest/Arena%d"), ++Counter));
			World = UWorld::CreateWorld(EWorldType::Editor, false, NAME_None, Package);
			FActorSpawnParameters Parameters;
			Parameters.Name = TEXT("Hero");
			// The mesh component is the actor's root, so this spawn location is also its
			// RelativeLocation. That is where the expected 1, 2 and 3 in the tables come from.
			Hero = World->SpawnActor<AStaticMeshActor>(FVector(1, 2, 3), FRotator::ZeroRotator, Parameters);
			ASSERT_NE(Hero, nullptr);
			Mesh = Hero->GetStaticMeshComponent();
			// Pivot has Hero as its outer but is not attached to anything, so its AttachParent
			// stays null, which a failure case relies on. Its 10, 20, 30 differ from the mesh's
			// numbers and show which component was reached.
			Pivot = NewObject<USceneComponent>(Hero, TEXT("Pivot"));
			Pivot->SetRelativeLocation(FVector(10, 20, 30));
		}

		void TearDown() override
		{
			StandIn::DiscardPackage(Package);
			StandIn::StopEditorEngine();
			FTessaronReflectionTest::TearDown();
		}

		UObject* Of(ERoot Root) const
		{
			switch (Root)
			{
			case ERoot::Hero:
				return Hero;
			case ERoot::Mesh:
				return Mesh;
			case ERoot::Pivot:
				return Pivot;
			// Covers ERoot::Fixture. A new enumerator needs its own case, or it will resolve to
			// the fixture object.
			default:
				return Fixture;
			}
		}

		UPackage* Package = nullptr;
		UWorld* World = nullptr;
		AStaticMeshActor* Hero = nullptr;
		UStaticMeshComponent* Mesh = nullptr;
		USceneComponent* Pivot = nullptr;
	};

	struct FResolveCase
	{
		ERoot Root;
		const char* Path;
		const char* Property; // the leaf's name
		// The object whose memory holds the leaf. Stepping into a struct keeps the owner,
		// following an object reference or a component name changes it.
		ERoot Owner;
		double Number; // the leaf's value when it is a double
	};
}

TEST_F(PropertyPath, ResolvesThroughComponentsStructsAndReferences)
{
	Fixture->Nested.Inner.Score = 42;
	Fixture->Nested.Offset = FVector(4, 5, 6);
	Fixture->Nested.Inner.Weight = 2.5f;
	// Empty segments are dropped, so ".RelativeLocation.Z." walks the same two steps as
	// "RelativeLocation.Z". Names match without regard to case, and a class name may carry its U
	// prefix.
	const FResolveCase Cases[] = {
		{ERoot::Mesh, "RelativeLocation.X", "X", ERoot::Mesh, 1},
		{ERoot::Mesh, "RelativeLocation..X", "X", ERoot::Mesh, 1},
		{ERoot::Mesh, ".RelativeLocation.Z.", "Z", ERoot::Mesh, 3},
		{ERoot::Mesh, "relativelocation.y", "Y", ERoot::Mesh, 2},
		{ERoot::Hero, "StaticMeshComponent0.RelativeLocation.Y", "Y", ERoot::Mesh, 2},
		{ERoot::Hero, "Pivot.RelativeLocation.Z", "Z", ERoot::Pivot, 30},
		{ERoot::Hero, "pivot.RelativeLocation.X", "X", ERoot::Pivot, 10},
		// Class names: "SceneComponent" is Pivot's class only (the mesh component's class is a child of it).
		{ERoot::Hero, "SceneComponent.RelativeLocation.X", "X", ERoot::Pivot, 10},
		{ERoot::Hero, "StaticMeshComponent0.RelativeLocation.X", "X", ERoot::Mesh, 1},
		{ERoot::Hero, "UStaticMeshComponent.RelativeLocation.X", "X", ERoot::Mesh, 1},
		// The actor's own StaticMeshComponent property is an object reference and wins over any component name.
		{ERoot::Hero, "StaticMeshComponent.RelativeLocation.Z", "Z", ERoot::Mesh, 3},
		{ERoot::Hero, "RootComponent.RelativeLocation.X", "X", ERoot::Mesh, 1},
		{ERoot::Fixture, "Nested.Offset.Y", "Y", ERoot::Fixture, 5},
		{ERoot::Fixture, "Nested.Inner.Weight", "Weight", ERoot::Fixture, 0},
		{ERoot::Fixture, "BaseValue", "BaseValue", ERoot::Fixture, 0},
	};
	for (const FResolveCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Path);
		FResolvedPath Resolved;
		// Starts with text so that the check below shows that success clears the message.
		FString Error = TEXT("stale");
		// Stops the test on failure, because the lines below dereference Resolved.Property and
		// ValuePtr.
		ASSERT_TRUE(ResolveValuePtr(Of(Case.Root), Str(Case.Path), Resolved, Error)) << Utf8(Error);
		EXPECT_TRUE(Resolved.IsValid());
		EXPECT_TRUE(Error.IsEmpty());
		EXPECT_EQ(Utf8(Resolved.Property->GetName()), Case.Property);
		EXPECT_EQ(Resolved.Owner, Of(Case.Owner));
		// Number is compared for double leaves alone. The Weight and BaseValue rows carry a 0 that
		// is not checked; Weight itself holds 2.5.
		if (CastField<FDoubleProperty>(Resolved.Property))
		{
			EXPECT_EQ(*static_cast<double*>(Resolved.ValuePtr), Case.Number);
		}
	}
}

TEST_F(PropertyPath, ValueAddressesLieInsideTheOwner)
{
	FResolvedPath Resolved;
	FString Error;
	// Writing through the returned address and reading back through the getter shows that it
	// points at the component's own field, not at a copy.
	ASSERT_TRUE(ResolveValuePtr(Hero, TEXT("Pivot.RelativeLocation"), Resolved, Error));
	*static_cast<FVector*>(Resolved.ValuePtr) = FVector(7, 8, 9);
	EXPECT_EQ(Pivot->GetRelativeLocation(), FVector(7, 8, 9));

	ASSERT_TRUE(ResolveValuePtr(Fixture, TEXT("Nested.Inner.Score"), Resolved, Error));
	EXPECT_EQ(Resolved.ValuePtr, &Fixture->Nested.Inner.Score);

	// A fixed-size array gives its first element.
	ASSERT_TRUE(ResolveValuePtr(Fixture, TEXT("FixedInts"), Resolved, Error));
	EXPECT_EQ(Resolved.ValuePtr, &Fixture->FixedInts[0]);

	// Containers resolve as leaves.
	for (const char* Leaf : {"Tags", "Numbers", "StringToInt", "NameSet", "Nested.Items"})
	{
		SCOPED_TRACE(Leaf);
		// Tags belongs to the actor, the other leaves to the fixture object. The cast gives both
		// branches of the conditional a common pointer type.
		UObject* Root = std::string(Leaf) == "Tags" ? static_cast<UObject*>(Hero) : Fixture;
		EXPECT_TRUE(ResolveValuePtr(Root, Str(Leaf), Resolved, Error)) << Utf8(Error);
	}
	ASSERT_TRUE(ResolveValuePtr(Fixture, TEXT("Numbers"), Resolved, Error));
	// A container leaf yields the address of the container itself, unlike the fixed-size array
	// above, which yields its first element.
	EXPECT_EQ(Resolved.ValuePtr, &Fixture->Numbers);
}

TEST_F(PropertyPath, DescendsThroughEveryReferenceKindToALiveObject)
{
	// Rock sits behind one reference and Cube behind the others, so following the wrong property
	// would give a different owner and address.
	Fixture->MeshRef = Cube;
	Fixture->ObjectRef = Rock;
	Fixture->WeakRef = Cube;
	Fixture->SoftMesh = Cube;
	Cube->Version = 11;
	for (const char* Path : {"MeshRef.Version", "ObjectRef.Version", "WeakRef.Version", "SoftMesh.Version"})
	{
		SCOPED_TRACE(Path);
		FResolvedPath Resolved;
		FString Error;
		ASSERT_TRUE(ResolveValuePtr(Fixture, Str(Path), Resolved, Error)) << Utf8(Error);
		// After a reference the owner is the object referred to, no longer the fixture where the
		// path began.
		EXPECT_EQ(Resolved.Owner, std::string(Path) == "ObjectRef.Version" ? static_cast<UObject*>(Rock) : Cube);
		EXPECT_EQ(Resolved.ValuePtr, std::string(Path) == "ObjectRef.Version" ? &Rock->Version : &Cube->Version);
	}
}

TEST_F(PropertyPath, EachFailureGivesOneMessageAndAnEmptyRecord)
{
	struct FCase
	{
		ERoot Root;
		const char* Path;
		const char* Message;
	};
	// Messages name the type where the walk stopped, not the root: "Nested.Inner.Scroe" fails on
	// TessaronFixtureInner at segment 3 of 3. 'Q' is one edit from X, Y and Z alike, and X is the
	// one offered. A name with nothing close, such as 'Zzqqxxvv', gets no suggestion.
	const FCase Cases[] = {
		{ERoot::Hero, "", "property path is empty"},
		{ERoot::Hero, "...", "property path '...' has no usable segments"},
		{ERoot::Mesh, "RelativeLocaton", "no property 'RelativeLocaton' on StaticMeshComponent (path 'RelativeLocaton', segment 1 of 1) (did you mean 'RelativeLocation'?)"},
		{ERoot::Mesh, "Zzqqxxvv", "no property 'Zzqqxxvv' on StaticMeshComponent (path 'Zzqqxxvv', segment 1 of 1)"},
		{ERoot::Mesh, "RelativeLocation.Q", "no property 'Q' on Vector (path 'RelativeLocation.Q', segment 2 of 2) (did you mean 'X'?)"},
		// A component name alone is no property.
		{ERoot::Hero, "Pivot", "no property 'Pivot' on StaticMeshActor (path 'Pivot', segment 1 of 1)"},
		// Components are only looked up for the first segment.
		{ERoot::Hero, "RootComponent.Pivot.RelativeLocation", "no property 'Pivot' on StaticMeshComponent (path 'RootComponent.Pivot.RelativeLocation', segment 2 of 3)"},
		{ERoot::Hero, "Tags.0", "cannot descend through 'Tags' (ArrayProperty) on StaticMeshActor \u2014 only structs and object references are navigable, and containers (TArray/TMap/TSet) are not indexable in a path (path 'Tags.0')"},
		{ERoot::Fixture, "StringToInt.A", "cannot descend through 'StringToInt' (MapProperty) on TessaronReflectionFixture \u2014 only structs and object references are navigable, and containers (TArray/TMap/TSet) are not indexable in a path (path 'StringToInt.A')"},
		{ERoot::Fixture, "IntValue.X", "cannot descend through 'IntValue' (IntProperty) on TessaronReflectionFixture \u2014 only structs and object references are navigable, and containers (TArray/TMap/TSet) are not indexable in a path (path 'IntValue.X')"},
		{ERoot::Pivot, "AttachParent.RelativeLocation.X", "'AttachParent' is null on SceneComponent \u2014 cannot descend to 'RelativeLocation' (path 'AttachParent.RelativeLocation.X')"},
		{ERoot::Fixture, "MeshRef.Version", "'MeshRef' is null on TessaronReflectionFixture \u2014 cannot descend to 'Version' (path 'MeshRef.Version')"},
		{ERoot::Fixture, "Nested.Inner.Scroe", "no property 'Scroe' on TessaronFixtureInner (path 'Nested.Inner.Scroe', segment 3 of 3) (did you mean 'Score'?)"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Path);
		// The record is filled with values that are not null, so the checks below show that a
		// failed call clears all three fields. The address 1 is just compared, not dereferenced.
		FResolvedPath Resolved{reinterpret_cast<FProperty*>(1), reinterpret_cast<void*>(1), Hero};
		FString Error = TEXT("stale");
		EXPECT_FALSE(ResolveValuePtr(Of(Case.Root), Str(Case.Path), Resolved, Error));
		// The whole text is compared, so any change of wording or punctuation in a message needs a
		// change in this table.
		EXPECT_EQ(Utf8(Error), Case.Message);
		EXPECT_EQ(Resolved.Property, nullptr);
		EXPECT_EQ(Resolved.ValuePtr, nullptr);
		EXPECT_EQ(Resolved.Owner, nullptr);
	}

	FResolvedPath Resolved;
	FString Error;
	// Both arguments are bad here, and the message shows that the root is checked before the path.
	EXPECT_FALSE(ResolveValuePtr(nullptr, TEXT(""), Resolved, Error));
	EXPECT_EQ(Utf8(Error), "root object is null");
}

TEST_F(PropertyPath, FindComponentByObjectNameThenClassName)
{
	// A second component of the same class, made after Pivot. Its object name finds it, while the
	// shared class name "SceneComponent" still gives Pivot.
	USceneComponent* Second = NewObject<USceneComponent>(Hero, TEXT("Pivot_2"));
	struct FCase
	{
		const char* Name;
		UActorComponent* Expected;
	};
	// The class must match exactly: both components derive from ActorComponent, yet that name
	// finds nothing. Object names are not shortened to a near match either, so "Pivot_3" does not
	// fall back to Pivot.
	const FCase Cases[] = {
		{"StaticMeshComponent0", Mesh},
		{"staticmeshcomponent0", Mesh},
		{"Pivot", Pivot},
		{"Pivot_2", Second},
		{"Pivot_3", nullptr},
		{"StaticMeshComponent", Mesh},
		{"UStaticMeshComponent", Mesh},
		{"SceneComponent", Pivot},
		{"ActorComponent", nullptr},
		{"Nothing", nullptr},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		EXPECT_EQ(FindComponentOnActor(Hero, Str(Case.Name)), Case.Expected);
	}
	EXPECT_EQ(FindComponentOnActor(nullptr, TEXT("Pivot")), nullptr);
}

TEST_F(PropertyPath, SuggestsTheNearestNameWithinTheThreshold)
{
	struct FCase
	{
		// UStruct is the common base of classes and script structs, so one table covers both.
		const UStruct* Struct;
		const char* Name;
		const char* Expected;
	};
	// "Scxxe" needs two replacements to become Score and passes, "Sxxxe" needs three and is
	// refused. "FloatVaxx" reaches FloatValue with two replacements and one insertion, exactly its
	// 3, while "FloaxVaxx" needs a fourth. An empty name or a null struct gives no suggestion.
	const FCase Cases[] = {
		{UTessaronReflectionFixture::StaticClass(), "intvalu", "IntValue"},
		// Inherited and deprecated properties are candidates.
		{UTessaronReflectionFixture::StaticClass(), "BaseValeu", "BaseValue"},
		{UTessaronReflectionFixture::StaticClass(), "DeprecatedValue_DEPRECATE", "DeprecatedValue_DEPRECATED"},
		// A tie goes to the most derived declaration: ByteValue (derived) and BaseValue (base) are one edit away.
		{UTessaronReflectionFixture::StaticClass(), "BateValue", "ByteValue"},
		// 5 letters allow 2 edits; 9 letters allow 3.
		{FTessaronFixtureInner::StaticStruct(), "Scxxe", "Score"},
		{FTessaronFixtureInner::StaticStruct(), "Sxxxe", ""},
		{UTessaronReflectionFixture::StaticClass(), "FloatVaxx", "FloatValue"},
		{UTessaronReflectionFixture::StaticClass(), "FloaxVaxx", ""},
		// A user-defined struct offers the names its author typed.
		{TessaronFixture::ItemStruct(), "Helth", "Health"},
		{TessaronFixture::ItemStruct(), "Ofset", "Offset"},
		{UTessaronReflectionFixture::StaticClass(), "", ""},
		{nullptr, "Score", ""},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// An empty result means that nothing is near enough, so callers can test for it before
		// adding a hint.
		EXPECT_EQ(Utf8(SuggestNearestProperty(Case.Struct, Str(Case.Name))), Case.Expected);
	}
}
