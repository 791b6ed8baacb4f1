// Undo and redo through GEditor: Modify records property text in the open transaction.
#include "world_test_helpers.h"

#include "Components/StaticMeshComponent.h"
#include "Editor/Transactor.h"
#include "Engine/Level.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "EngineUtils.h"
#include "ScopedTransaction.h"
#include "Subsystems/EditorActorSubsystem.h"

using namespace WorldTest;

namespace
{
	class Transactions : public FWorldTest
	{
	protected:
		void SetUp() override
		{
			FWorldTest::SetUp();
			World = UWorld::CreateWorld(EWorldType::Editor, false, NAME_None, CreatePackage(TEXT("/Game/Maps/Undo")));
			GEditor->GetEditorWorldContext().SetCurrentWorld(World);
			FActorSpawnParameters Parameters;
			Parameters.Name = TEXT("Hero");
			Hero = World->SpawnActor<AStaticMeshActor>(FVector(1, 2, 3), FRotator::ZeroRotator, Parameters);
			Hero->SetActorLabel(TEXT("Hero"));
			GEditor->ResetTransaction(FText::GetEmpty());
		}

		int32 CountActors() const
		{
			int32 Count = 0;
			for (TActorIterator<AActor> It(World); It; ++It)
			{
				++Count;
			}
			return Count;
		}

		UWorld* World = nullptr;
		AStaticMeshActor* Hero = nullptr;
	};
}

TEST_F(Transactions, UndoAndRedoPutPropertyValuesBack)
{
	{
		FScopedTransaction Transaction(FText::FromString(TEXT("Move and rename")));
		Hero->SetActorLabel(TEXT("Champion"));
		Hero->GetRootComponent()->Modify();
		Hero->SetActorLocation(FVector(10, 20, 30));
	}
	FText Title;
	ASSERT_TRUE(GEditor->Trans->CanUndo(&Title));
	EXPECT_EQ(U8(Title.ToString()), "Move and rename");

	ASSERT_TRUE(GEditor->UndoTransaction());
	EXPECT_EQ(U8(Hero->GetActorLabel()), "Hero");
	EXPECT_TRUE(Hero->GetActorLocation().Equals(FVector(1, 2, 3)));
	EXPECT_FALSE(GEditor->UndoTransaction()) << "nothing older";

	ASSERT_TRUE(GEditor->RedoTransaction());
	EXPECT_EQ(U8(Hero->GetActorLabel()), "Champion");
	EXPECT_TRUE(Hero->GetActorLocation().Equals(FVector(10, 20, 30)));
	EXPECT_FALSE(GEditor->RedoTransaction());
}

TEST_F(Transactions, OnlyTransactionalObjectsAreRecordedButAllModifiedPackagesGetDirty)
{
	UPackage* Package = CreatePackage(TEXT("/Game/Props/Loose"));
	UStaticMeshComponent* Loose = NewObject<UStaticMeshComponent>(Package, TEXT("Loose"));
	{
		FScopedTransaction Transaction(FText::FromString(TEXT("Loose edit")));
		EXPECT_FALSE(Loose->Modify());
		Loose->SetRelativeLocation(FVector(5, 5, 5));
	}
	EXPECT_TRUE(Package->IsDirty());
	EXPECT_FALSE(GEditor->UndoTransaction()) << "a transaction that recorded nothing is dropped";
	EXPECT_TRUE(Loose->GetRelativeLocation().Equals(FVector(5, 5, 5)));
}

TEST_F(Transactions, UndoRemovesASpawnedActorAndRedoBringsItBack)
{
	UEditorActorSubsystem* Actors = GEditor->GetEditorSubsystem<UEditorActorSubsystem>();
	ASSERT_NE(Actors, nullptr);
	AActor* Spawned = Actors->SpawnActorFromClass(AStaticMeshActor::StaticClass(), FVector(7, 8, 9));
	ASSERT_NE(Spawned, nullptr);
	EXPECT_EQ(CountActors(), 2);
	EXPECT_TRUE(World->GetPackage()->IsDirty());

	ASSERT_TRUE(GEditor->UndoTransaction());
	EXPECT_EQ(CountActors(), 1);
	EXPECT_FALSE(IsValid(Spawned));
	ASSERT_TRUE(GEditor->RedoTransaction());
	EXPECT_EQ(CountActors(), 2);
	EXPECT_TRUE(IsValid(Spawned));
	EXPECT_TRUE(Spawned->GetActorLocation().Equals(FVector(7, 8, 9)));
}

TEST_F(Transactions, UndoBringsADestroyedActorBack)
{
	UEditorActorSubsystem* Actors = GEditor->GetEditorSubsystem<UEditorActorSubsystem>();
	ASSERT_TRUE(Actors->DestroyActor(Hero));
	EXPECT_EQ(CountActors(), 0);
	EXPECT_EQ(Actors->GetAllLevelActors().Num(), 0);
	ASSERT_TRUE(GEditor->UndoTransaction());
	EXPECT_EQ(CountActors(), 1);
	EXPECT_TRUE(IsValid(Hero));
	EXPECT_EQ(World->PersistentLevel->Actors[0], Hero);
}

TEST_F(Transactions, NestingCancellingAndNewStepsAfterUndo)
{
	// Nested scopes make one step.
	{
		FScopedTransaction Outer(FText::FromString(TEXT("Outer")));
		Hero->SetActorLabel(TEXT("One"));
		{
			FScopedTransaction Inner(FText::FromString(TEXT("Inner")));
			Hero->SetActorLabel(TEXT("Two"));
			EXPECT_FALSE(GEditor->UndoTransaction()) << "no undo while a transaction is open";
		}
		EXPECT_TRUE(GEditor->IsTransactionActive());
	}
	EXPECT_EQ(GEditor->Trans->GetQueueLength(), 1);
	ASSERT_TRUE(GEditor->UndoTransaction());
	EXPECT_EQ(U8(Hero->GetActorLabel()), "Hero");

	// A new step drops what was undone.
	{
		FScopedTransaction Step(FText::FromString(TEXT("Three")));
		Hero->SetActorLabel(TEXT("Three"));
	}
	EXPECT_FALSE(GEditor->RedoTransaction());
	EXPECT_EQ(GEditor->Trans->GetQueueLength(), 1);

	// A cancelled step keeps its change but cannot be undone.
	{
		FScopedTransaction Cancelled(FText::FromString(TEXT("Cancelled")));
		Hero->SetActorLabel(TEXT("Four"));
		Cancelled.Cancel();
		EXPECT_FALSE(Cancelled.IsOutstanding());
	}
	EXPECT_EQ(U8(Hero->GetActorLabel()), "Four");
	ASSERT_TRUE(GEditor->UndoTransaction());
	EXPECT_EQ(U8(Hero->GetActorLabel()), "Hero") << "the undo undid step Three";
}

TEST_F(Transactions, WithoutAnEditorNothingIsRecorded)
{
	StandIn::StopEditorEngine();
	{
		FScopedTransaction Transaction(FText::FromString(TEXT("Nowhere")));
		EXPECT_FALSE(Transaction.IsOutstanding());
		EXPECT_FALSE(Hero->Modify());
	}
	EXPECT_EQ(GUndo, nullptr);
}
