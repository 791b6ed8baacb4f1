// The PIE world lookup: the first PIE context with a world, actors found by label, name or path, and the
// uniform error of actions that need a play session.
#include "PieTestFixture.h"

#include "EngineUtils.h"
#include "GameFramework/Pawn.h"
#include "TessaronPieWorld.h"

namespace PieTest
{
	// Adds nothing to the fixture. Its tests call the lookup functions directly instead of going
	// through the actions.
	class FPieWorldTest : public FPieTest
	{
	};

	TEST_F(FPieWorldTest, NothingWithoutASession)
	{
		EXPECT_EQ(Tessaron::GetPIEWorld(), nullptr);
		EXPECT_FALSE(Tessaron::IsPIEActive());
		EXPECT_EQ(Tessaron::FindActorInPIE(TEXT("BP_DemoCharacter")), nullptr);
		EXPECT_EQ(Tessaron::FindActorInPIE(TEXT("")), nullptr);
	}

	TEST_F(FPieWorldTest, TheEditorContextListedFirstDoesNotHideThePlayWorld)
	{
		// Taken before Start, so that the play world can be compared with the editor's.
		UWorld* EditorWorld = GEditor->GetEditorWorldContext().World();
		UWorld* World = Start();
		ASSERT_NE(World, nullptr);
		ASSERT_NE(World, EditorWorld);
		const FWorldContext& First = GEngine->GetWorldContexts()[0];
		// Secures the premise: if the PIE context came first, the lookup below would pass without
		// skipping anything.
		EXPECT_NE(First.WorldType, EWorldType::PIE);
		EXPECT_EQ(Tessaron::GetPIEWorld(), World);
		EXPECT_TRUE(Tessaron::IsPIEActive());

		StandIn::EndPieLevelSession();
		EXPECT_EQ(Tessaron::GetPIEWorld(), nullptr);
	}

	TEST_F(FPieWorldTest, ActorsAreFoundByLabelNameOrPathInAnyCase)
	{
		UWorld* World = Start();
		ASSERT_NE(World, nullptr);
		APawn* Pawn = nullptr;
		for (TActorIterator<APawn> It(World); It; ++It)
		{
			Pawn = *It;
			break;
		}
		ASSERT_NE(Pawn, nullptr);
		// A label unlike the object name lets the cases tell the two apart.
		Pawn->SetActorLabel(TEXT("Hero Pawn"));
		struct FCase
		{
			FString Query;
			AActor* Expected;
		};
		// The object name still matches after the relabelling. "Hero" fails because part of a
		// label isn't enough, and an empty query finds nothing.
		const FCase Cases[] = {
			{TEXT("hero pawn"), Pawn},
			{TEXT("HERO PAWN"), Pawn},
			{TEXT("bp_democharacter"), Pawn},
			{Pawn->GetPathName(), Pawn},
			{Pawn->GetPathName().ToUpper(), Pawn},
			{TEXT("Hero"), nullptr},
			{TEXT(""), nullptr},
		};
		for (const FCase& Case : Cases)
		{
			EXPECT_EQ(Tessaron::FindActorInPIE(Case.Query), Case.Expected) << Utf8(Case.Query);
		}
	}

	TEST_F(FPieWorldTest, TheFirstActorThatMatchesWinsWhicheverFieldMatched)
	{
		UWorld* World = Start();
		ASSERT_NE(World, nullptr);
		// The game mode comes before the pawn; giving it the pawn's name as its label makes it the answer.
		AActor* GameMode = Tessaron::FindActorInPIE(TEXT("GameMode"));
		ASSERT_NE(GameMode, nullptr);
		GameMode->SetActorLabel(TEXT("BP_DemoCharacter"));
		// The pawn still bears this name, so a search that went through all the names before any
		// label would return the pawn instead.
		EXPECT_EQ(Tessaron::FindActorInPIE(TEXT("BP_DemoCharacter")), GameMode);
	}

	TEST_F(FPieWorldTest, RequiredErrorCarriesCodeAndOrderedData)
	{
		const FTessaronActionResult Error = Tessaron::MakePIERequiredError();
		EXPECT_FALSE(Error.bSuccess);
		EXPECT_FALSE(Error.Result.IsValid());
		EXPECT_EQ(Error.ErrorCode, -32011);
		EXPECT_EQ(Message(Error), "This action requires Play-In-Editor (PIE) to be running. Start PIE, then retry.");
		// Must hold before the next line reads the data through the pointer.
		ASSERT_TRUE(Error.ErrorData.IsValid());
		EXPECT_EQ(Text(Error.ErrorData->AsObject()), R"({"precondition":"pie_active","hint":"Start Play-In-Editor, then retry"})");
	}
}
