// Credits held for running jobs: a passed cap check sets the estimate aside until the job reports what it
// spent or ends, so jobs started side by side cannot pass the cap together.
#include "AssetGen/TessaronAssetGen3DActions.h"
#include "AssetGenTestSupport.h"

using namespace AssetGenTest;

namespace
{
	// Tests the credit pool directly, without any provider: a reservation is refused or fills a
	// hold, the hold is dropped or handed to a job, and the job's spending and end settle it. The
	// pool adds spent and held credits whenever it compares with a cap. Pool, job registry and
	// clock are shared by the whole process, so they are reset around each test. Where the job
	// watches matter, a test must advance the virtual clock and pump the game thread.
	class CreditHolds : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			StandIn::BecomeGameThread();
			StandIn::UseVirtualClock();
			FTessaronAsyncJobRegistry::Get().ResetForTests();
			FTessaronGenCreditPool::Get().ResetSession();
		}

		void TearDown() override
		{
			FTessaronGenCreditPool::Get().ResetSession();
			FTessaronAsyncJobRegistry::Get().ResetForTests();
			StandIn::UseRealClock();
		}

		// Lets the job watches of the holds see what happened to their jobs.
		static void LetWatchesRun()
		{
			// The clock moves first, so that timers are due when the game thread is pumped.
			StandIn::AdvanceClock(1.0);
			StandIn::PumpGameThread();
		}

		static FTessaronGenCreditPool& Pool() { return FTessaronGenCreditPool::Get(); }
	};
}

TEST_F(CreditHolds, ChecksStartedSideBySideCannotShareTheRoomUnderTheCap)
{
	FTessaronCreditHold Holds[4];
	int32 Accepted = 0;
	int32 Spent = 0;
	for (FTessaronCreditHold& Hold : Holds)
	{
		// With a cap of 2 the third check sees 2 held and 1 wanted, 3 in all, and is refused, as
		// is the fourth.
		Accepted += Pool().ReserveCredits(1, 2, Spent, Hold) ? 1 : 0;
	}
	EXPECT_EQ(Accepted, 2);
	// The out value is what is committed, spent plus held, so it reads 2 although nothing has been
	// spent.
	EXPECT_EQ(Spent, 2) << "a refusal counts what running jobs hold";
	EXPECT_EQ(Pool().GetHeldCredits(), 2);
	EXPECT_EQ(Pool().GetSpentCredits(), 0) << "holding is not spending";
	int32 Cap = 0;
	EXPECT_TRUE(Pool().WouldExceedCap(1, 2, Cap));
}

TEST_F(CreditHolds, WhatAJobDoesWithItsHold)
{
	struct FCase
	{
		const char* Name;
		int32 Estimate;
		// What the job reports spent before it ends; negative for nothing.
		int32 Spent;
		ETessaronAsyncJobStatus End;
		int32 HeldBeforeTheEnd;
		int32 SpentAtTheEnd;
	};
	// The hold shrinks by what is spent and stops at zero: 4 held and 1 spent leaves 3, while 4
	// held and 6 spent leaves 0 and not -2.
	const FCase Cases[] = {
		{"spends the estimate", 4, 4, ETessaronAsyncJobStatus::Completed, 0, 4},
		{"spends less: the rest waits for the end", 4, 1, ETessaronAsyncJobStatus::Completed, 3, 1},
		{"spends more than it held", 4, 6, ETessaronAsyncJobStatus::Completed, 0, 6},
		{"fails before spending", 4, -1, ETessaronAsyncJobStatus::Failed, 4, 0},
		{"is canceled", 4, -1, ETessaronAsyncJobStatus::Canceled, 4, 0},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Pool().ResetSession();
		FTessaronCreditHold Hold;
		int32 Spent = 0;
		ASSERT_TRUE(Pool().ReserveCredits(Case.Estimate, 10, Spent, Hold));
		const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("test"));
		Hold.HandToJob(JobId);
		if (Case.Spent >= 0)
		{
			// Passing the job's id lets the pool take the spending out of that job's hold;
			// otherwise the same credits would count twice.
			Pool().AddSpentCredits(JobId, Case.Spent);
		}
		LetWatchesRun();
		EXPECT_EQ(Pool().GetHeldCredits(), Case.HeldBeforeTheEnd) << "a running job keeps what it has not spent";
		switch (Case.End)
		{
		case ETessaronAsyncJobStatus::Completed: FTessaronAsyncJobRegistry::Get().CompleteJob(JobId, nullptr); break;
		case ETessaronAsyncJobStatus::Failed: FTessaronAsyncJobRegistry::Get().FailJob(JobId, TEXT("no")); break;
		default: FTessaronAsyncJobRegistry::Get().CancelJob(JobId, TEXT("stop")); break;
		}
		// In the same step that ended the job: a cap check right after it sees the room.
		EXPECT_EQ(Pool().GetHeldCredits(), 0);
		FTessaronCreditHold Next;
		// Asks for exactly the room that should be left. After spending 1 of 10 that is 9, so a
		// single credit still held would make this fail.
		EXPECT_TRUE(Pool().ReserveCredits(10 - Case.SpentAtTheEnd, 10, Spent, Next));
		// Assigning an empty hold releases the old one. The watches then run once more, to show
		// that the ended job's credits are not returned a second time.
		Next = FTessaronCreditHold();
		LetWatchesRun();
		EXPECT_EQ(Pool().GetHeldCredits(), 0);
		EXPECT_EQ(Pool().GetSpentCredits(), Case.SpentAtTheEnd);
	}
}

TEST_F(CreditHolds, AHoldNeverHandedToAJobGivesItsCreditsBack)
{
	int32 Spent = 0;
	{
		FTessaronCreditHold Hold;
		ASSERT_TRUE(Pool().ReserveCredits(5, 5, Spent, Hold));
		EXPECT_EQ(Pool().GetHeldCredits(), 5);
		// Had the move copied the hold, the pool would show 10, or would be given 5 twice when the
		// block ends.
		FTessaronCreditHold Moved = MoveTemp(Hold);
		EXPECT_EQ(Pool().GetHeldCredits(), 5) << "a move keeps one hold";
	}
	EXPECT_EQ(Pool().GetHeldCredits(), 0);
	FTessaronCreditHold Full;
	ASSERT_TRUE(Pool().ReserveCredits(5, 5, Spent, Full));
	FTessaronCreditHold Refused;
	EXPECT_FALSE(Pool().ReserveCredits(1, 5, Spent, Refused));
	EXPECT_EQ(Refused.GetAmount(), 0) << "a refused check holds nothing";
	EXPECT_EQ(Pool().GetHeldCredits(), 5);
}

TEST_F(CreditHolds, AResetForgetsHoldsAndTheirLaterReturns)
{
	int32 Spent = 0;
	FTessaronCreditHold Unhanded;
	// A cap of 0 means no cap: these reservations pass with nothing else in their favour.
	ASSERT_TRUE(Pool().ReserveCredits(3, 0, Spent, Unhanded));
	FTessaronCreditHold Handed;
	ASSERT_TRUE(Pool().ReserveCredits(4, 0, Spent, Handed));
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("test"));
	Handed.HandToJob(JobId);
	Pool().ResetSession();
	EXPECT_EQ(Pool().GetHeldCredits(), 0);
	FTessaronCreditHold Fresh;
	ASSERT_TRUE(Pool().ReserveCredits(2, 0, Spent, Fresh));
	// Both old holds, 3 and 4, are now returned after the reset. If either were still honoured,
	// the fresh hold of 2 would be eaten up.
	Unhanded = FTessaronCreditHold();
	FTessaronAsyncJobRegistry::Get().CompleteJob(JobId, nullptr);
	LetWatchesRun();
	EXPECT_EQ(Pool().GetHeldCredits(), 2) << "holds from before the reset take nothing from a later one";
}

TEST_F(CreditHolds, ARefusalTellsWhatIsSpentFromWhatRunningJobsHold)
{
	UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
	// This fixture does not set the settings up anew, so the cap is remembered here and put back
	// at the end.
	const int32 CapBefore = Settings->AssetGenSessionCreditCap;
	Settings->AssetGenSessionCreditCap = 80;
	Pool().AddSpentCredits(57);
	FString Error;
	FTessaronCreditHold Running;
	ASSERT_TRUE(TessaronAssetGen3D::CheckSessionCreditCap(15, Running, Error)) << Utf8(Error);
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("test"));
	Running.HandToJob(JobId);

	FTessaronCreditHold Refused;
	// 57 spent and 15 held make 72. Adding 11 gives 83, above the cap of 80, though 57 + 11 alone
	// would fit.
	EXPECT_FALSE(TessaronAssetGen3D::CheckSessionCreditCap(11, Refused, Error));
	EXPECT_EQ(Utf8(Error), "Would exceed session credit cap (57 already spent + 15 reserved by running jobs + estimated 11 > cap 80). "
		"Raise AssetGenSessionCreditCap or restart the editor.");
	FTessaronAsyncJobRegistry::Get().FailJob(JobId, TEXT("no"));
	// The failed job has freed its 15, so 24 is chosen to miss by one: 57 + 24 = 81.
	EXPECT_FALSE(TessaronAssetGen3D::CheckSessionCreditCap(24, Refused, Error));
	EXPECT_EQ(Utf8(Error), "Would exceed session credit cap (57 already spent + estimated 24 > cap 80). Raise AssetGenSessionCreditCap or restart the editor.")
		<< "nothing is reserved once the job has ended";
	Settings->AssetGenSessionCreditCap = CapBefore;
}

TEST_F(CreditHolds, CommittedCreditsInWords)
{
	struct FCase
	{
		int32 Committed;
		int32 Held;
		const TCHAR* SpentWords;
		const TCHAR* Unit;
		const char* Expected;
	};
	// The first number includes the second, so the spent part is the difference: 72 committed with
	// 15 held reads as 57 spent. With nothing held the second half is left out, and a unit follows
	// both numbers.
	const FCase Cases[] = {
		{72, 15, TEXT("already spent"), TEXT(""), "57 already spent + 15 reserved by running jobs"},
		{57, 0, TEXT("already spent"), TEXT(""), "57 already spent"},
		{30, 30, TEXT("spent"), TEXT(""), "0 spent + 30 reserved by running jobs"},
		{120, 20, TEXT("already spent"), TEXT("cents"), "100 cents already spent + 20 cents reserved by running jobs"},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Utf8(DescribeCreditsCommitted(Case.Committed, Case.Held, Case.SpentWords, Case.Unit)), Case.Expected);
	}
}
