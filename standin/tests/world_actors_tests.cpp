// Objects in a world: paths, renaming, spawning and iterating actors, components and transforms.
#include "world_test_helpers.h"

#include "Components/StaticMeshComponent.h"
#include "Engine/Level.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "EngineUtils.h"
#include "StandIn/LogCapture.h"

using namespace WorldTest;

namespace
{
	class Actors : public FWorldTest
	{
	protected:
		UWorld* NewWorld(const TCHAR* PackageName = TEXT("/Game/Maps/Arena"))
		{
			return UWorld::CreateWorld(EWorldType::Editor, false, NAME_None, CreatePackage(PackageName));
		}

		AStaticMeshActor* Spawn(UWorld* World, const TCHAR* Name, const FVector& Location = FVector::ZeroVector)
		{
			FActorSpawnParameters Parameters;
			Parameters.Name = Name;
			return World->SpawnActor<AStaticMeshActor>(Location, FRotator::ZeroRotator, Parameters);
		}
	};
}

TEST_F(Actors, PathsNameEveryOuter)
{
	UWorld* World = NewWorld();
	AStaticMeshActor* Actor = Spawn(World, TEXT("Hero"));
	UStaticMeshComponent* Component = Actor->GetStaticMeshComponent();
	EXPECT_EQ(U8(World->GetName()), "Arena");
	EXPECT_EQ(U8(World->GetPathName()), "/Game/Maps/Arena.Arena");
	EXPECT_EQ(U8(World->PersistentLevel->GetPathName()), "/Game/Maps/Arena.Arena:PersistentLevel");
	EXPECT_EQ(U8(Component->GetPathName()), "/Game/Maps/Arena.Arena:PersistentLevel.Hero.StaticMeshComponent0");
	EXPECT_EQ(U8(Component->GetPathName(World)), "PersistentLevel.Hero.StaticMeshComponent0");
	EXPECT_EQ(U8(Actor->GetFullName()), "StaticMeshActor /Game/Maps/Arena.Arena:PersistentLevel.Hero");
	EXPECT_EQ(Component->GetOutermost(), World->GetPackage());
	EXPECT_EQ(Component->GetTypedOuter<UWorld>(), World);
	EXPECT_EQ(Component->GetWorld(), World);
	EXPECT_EQ(Component->GetOwner(), Actor);
	EXPECT_EQ(StaticFindObject(nullptr, nullptr, TEXT("/Game/Maps/Arena.Arena:PersistentLevel.Hero.StaticMeshComponent0")), Component);
	EXPECT_EQ(StaticFindObject(nullptr, World->PersistentLevel, TEXT("Hero")), Actor);
	EXPECT_TRUE(World->IsAsset());
	EXPECT_FALSE(Actor->IsAsset());
}

TEST_F(Actors, RenameMovesTheObjectAndEverythingInsideIt)
{
	UWorld* World = NewWorld();
	AStaticMeshActor* Actor = Spawn(World, TEXT("Hero"));
	AStaticMeshActor* Other = Spawn(World, TEXT("Villain"));
	EXPECT_FALSE(Actor->Rename(TEXT("Villain"), nullptr, REN_Test)) << "the name is taken";
	EXPECT_TRUE(Actor->Rename(TEXT("Champion"), nullptr, REN_Test));
	EXPECT_EQ(U8(Actor->GetName()), "Hero") << "a test changes nothing";

	ASSERT_TRUE(Actor->Rename(TEXT("Champion")));
	EXPECT_EQ(StaticFindObject(nullptr, nullptr, TEXT("/Game/Maps/Arena.Arena:PersistentLevel.Hero")), nullptr);
	EXPECT_EQ(StaticFindObject(nullptr, nullptr, TEXT("/Game/Maps/Arena.Arena:PersistentLevel.Champion.StaticMeshComponent0")),
		Actor->GetStaticMeshComponent());
	EXPECT_TRUE(World->GetPackage()->IsDirty());

	// A garbage object gives its name up.
	ASSERT_TRUE(Other->Destroy());
	EXPECT_TRUE(Actor->Rename(TEXT("Villain"), nullptr, REN_Test));
	AStaticMeshActor* Again = Spawn(World, TEXT("Villain"));
	ASSERT_NE(Again, nullptr);
	EXPECT_NE(Again, Other);
	EXPECT_EQ(StaticFindObject(nullptr, World->PersistentLevel, TEXT("Villain")), Again);
}

TEST_F(Actors, SpawnedActorsAreIteratedInLevelOrderByClass)
{
	UWorld* World = NewWorld();
	Spawn(World, TEXT("A"));
	AActor* Plain = World->SpawnActor<AActor>();
	Spawn(World, TEXT("C"));
	std::vector<std::string> All;
	for (TActorIterator<AActor> It(World); It; ++It)
	{
		All.push_back(U8(It->GetName()));
	}
	ASSERT_EQ(All.size(), 3u);
	EXPECT_EQ(All[0], "A");
	EXPECT_EQ(All[1], U8(Plain->GetName()));
	EXPECT_EQ(All[2], "C");
	int32 MeshActors = 0;
	for (AStaticMeshActor* Actor : TActorRange<AStaticMeshActor>(World))
	{
		EXPECT_NE(Actor, nullptr);
		++MeshActors;
	}
	EXPECT_EQ(MeshActors, 2);
	EXPECT_EQ(Plain->GetRootComponent(), nullptr);
	EXPECT_FALSE(Plain->SetActorLocation(FVector(1, 2, 3))) << "no root component to move";

	ASSERT_TRUE(World->DestroyActor(Plain));
	EXPECT_FALSE(IsValid(Plain));
	EXPECT_EQ(World->PersistentLevel->Actors.Num(), 2);
	EXPECT_FALSE(World->DestroyActor(Plain)) << "already gone";
	// Spawning does not dirty the level; saving it is the caller's business.
	EXPECT_FALSE(World->GetPackage()->IsDirty());
}

TEST_F(Actors, TakenNamesFollowTheSpawnNameMode)
{
	UWorld* World = NewWorld();
	ASSERT_NE(Spawn(World, TEXT("Hero")), nullptr);
	FActorSpawnParameters Parameters;
	Parameters.Name = TEXT("Hero");
	Parameters.NameMode = ESpawnActorNameMode::Required_ReturnNull;
	EXPECT_EQ(World->SpawnActor<AStaticMeshActor>(Parameters), nullptr);
	Parameters.NameMode = ESpawnActorNameMode::Required_ErrorAndReturnNull;
	{
		StandIn::FLogCapture Log;
		EXPECT_EQ(World->SpawnActor<AStaticMeshActor>(Parameters), nullptr);
		EXPECT_TRUE(Log.Contains(TEXT("already exists")));
	}
	Parameters.NameMode = ESpawnActorNameMode::Requested;
	AStaticMeshActor* Renamed = World->SpawnActor<AStaticMeshActor>(Parameters);
	ASSERT_NE(Renamed, nullptr);
	EXPECT_NE(U8(Renamed->GetName()), "Hero");
	EXPECT_EQ(World->SpawnActor(UActorComponent::StaticClass()), nullptr) << "not an actor";
	EXPECT_EQ(World->SpawnActor(nullptr), nullptr);
}

TEST_F(Actors, LabelsDefaultToTheClassAndAreTrimmed)
{
	UWorld* World = NewWorld();
	AStaticMeshActor* Named = Spawn(World, TEXT("StaticMeshActor_7"));
	EXPECT_EQ(U8(Named->GetActorLabel(false)), "");
	EXPECT_EQ(U8(Named->GetActorLabel()), "StaticMeshActor7");
	Named->SetActorLabel(TEXT("  Hero  "));
	EXPECT_EQ(U8(Named->GetActorLabel()), "Hero");
	EXPECT_EQ(U8(Named->GetName()), "StaticMeshActor_7") << "the object keeps its name";
	EXPECT_TRUE(World->GetPackage()->IsDirty());
}

TEST_F(Actors, AttachedComponentsComposeTransforms)
{
	UWorld* World = NewWorld();
	AStaticMeshActor* Actor = Spawn(World, TEXT("Hero"), FVector(100, 0, 0));
	Actor->SetActorRotation(FRotator(0, 90, 0));
	Actor->SetActorScale3D(FVector(2, 2, 2));
	UStaticMeshComponent* Child = NewObject<UStaticMeshComponent>(Actor, TEXT("Weapon"));
	ASSERT_TRUE(Child->AttachToComponent(Actor->GetRootComponent(), FAttachmentTransformRules::KeepRelativeTransform));
	Child->SetRelativeLocation(FVector(10, 0, 0));
	Child->SetRelativeRotation(FRotator(0, 90, 0));

	// 10 forward, scaled by 2 and turned 90 degrees: 20 to the right of the actor.
	const FTransform World3 = Child->GetComponentTransform();
	EXPECT_TRUE(World3.GetLocation().Equals(FVector(100, 20, 0), 1e-6)) << U8(World3.GetLocation().ToString());
	EXPECT_TRUE(World3.Rotator().Equals(FRotator(0, 180, 0), 1e-6)) << U8(World3.Rotator().ToString());
	EXPECT_TRUE(World3.GetScale3D().Equals(FVector(2, 2, 2)));

	Child->SetWorldLocation(FVector(100, 40, 0));
	EXPECT_TRUE(Child->GetRelativeLocation().Equals(FVector(20, 0, 0), 1e-6)) << U8(Child->GetRelativeLocation().ToString());

	EXPECT_FALSE(Actor->GetRootComponent()->AttachToComponent(Child, FAttachmentTransformRules::KeepRelativeTransform)) << "a cycle";
	TArray<UStaticMeshComponent*> Components;
	Actor->GetComponents(Components);
	ASSERT_EQ(Components.Num(), 2);
	EXPECT_EQ(Components[0], Actor->GetStaticMeshComponent());
	EXPECT_EQ(Components[1], Child);
	EXPECT_EQ(Actor->FindComponentByClass<UStaticMeshComponent>(), Actor->GetStaticMeshComponent());
}

TEST_F(Actors, EachActorGetsItsOwnComponentsNotTheDefaultObjects)
{
	UWorld* World = NewWorld();
	AStaticMeshActor* First = Spawn(World, TEXT("First"));
	AStaticMeshActor* Second = Spawn(World, TEXT("Second"));
	const AStaticMeshActor* Default = GetDefault<AStaticMeshActor>();
	ASSERT_NE(Default->GetStaticMeshComponent(), nullptr);
	EXPECT_EQ(First->GetStaticMeshComponent()->GetOuter(), First);
	EXPECT_EQ(Second->GetStaticMeshComponent()->GetOuter(), Second);
	EXPECT_NE(First->GetRootComponent(), Default->GetRootComponent());
	EXPECT_TRUE(First->GetStaticMeshComponent()->HasAnyFlags(RF_DefaultSubObject));
}

TEST_F(Actors, ActorClassesCarryTheActorCastFlag)
{
	EXPECT_TRUE(AActor::StaticClass()->HasAnyCastFlag(CASTCLASS_AActor));
	EXPECT_TRUE(AStaticMeshActor::StaticClass()->HasAnyCastFlag(CASTCLASS_AActor)) << "subclasses inherit it";
	EXPECT_FALSE(UStaticMeshComponent::StaticClass()->HasAnyCastFlag(CASTCLASS_AActor));
	EXPECT_EQ(U8(AStaticMeshActor::StaticClass()->GetPrefixCPP()), "A");
	EXPECT_EQ(U8(UStaticMeshComponent::StaticClass()->GetPrefixCPP()), "U");
}
