// The three editor guards: unattended flag, message-log pop-ups and the delayed reimport-switch restore.
#include <gtest/gtest.h>

#include "CoreGlobals.h"
#include "HAL/IConsoleManager.h"
#include "Settings/EditorLoadingSavingSettings.h"
#include "StandIn/Clock.h"
#include "StandIn/GameThread.h"
#include "TessaronScopedGuards.h"
#include "UObject/UObjectGlobals.h"

using namespace Tessaron::Diagnostics;

namespace
{
	const TCHAR* const DisablePopupName = TEXT("MessageLog.DisablePopup");

	// Registers "MessageLog.DisablePopup" for one test, as the editor's message log module does.
	class FScopedPopupVariable
	{
	public:
		explicit FScopedPopupVariable(bool bInitial)
		{
			Variable = IConsoleManager::Get().RegisterConsoleVariable(DisablePopupName, bInitial, TEXT("Disables message log pop-ups."), ECVF_Default);
		}
		~FScopedPopupVariable()
		{
			IConsoleManager::Get().UnregisterConsoleObject(Variable, false);
		}
		bool Get() const { return Variable->GetBool(); }
		void Set(bool bValue) { Variable->Set(bValue ? TEXT("1") : TEXT("0")); }

	private:
		IConsoleVariable* Variable = nullptr;
	};
}

TEST(ScopedGuards, UnattendedFlagIsSetInsideAndRestoredByTheOutermost)
{
	for (const bool bInitial : { false, true })
	{
		SCOPED_TRACE(bInitial ? "initially true" : "initially false");
		GIsRunningUnattendedScript = bInitial;
		{
			FScopedUnattendedScript Outer;
			EXPECT_TRUE(GIsRunningUnattendedScript);
			{
				FScopedUnattendedScript Inner;
				EXPECT_TRUE(GIsRunningUnattendedScript);
			}
			EXPECT_TRUE(GIsRunningUnattendedScript) << "the inner scope's exit changes nothing";
		}
		EXPECT_EQ(GIsRunningUnattendedScript, bInitial);
	}
	GIsRunningUnattendedScript = false;
}

// Scopes of actions running on different threads close in any order; the flag must stay set while any
// is open and come back to the user's value after the last.
TEST(ScopedGuards, UnattendedFlagSurvivesScopesClosingOutOfOrder)
{
	GIsRunningUnattendedScript = false;
	TUniquePtr<FScopedUnattendedScript> First = MakeUnique<FScopedUnattendedScript>();
	TUniquePtr<FScopedUnattendedScript> Second = MakeUnique<FScopedUnattendedScript>();
	First.Reset();
	EXPECT_TRUE(GIsRunningUnattendedScript) << "the second action is still running";
	Second.Reset();
	EXPECT_FALSE(GIsRunningUnattendedScript) << "the flag must not stay stuck on";
}

TEST(ScopedGuards, MessageLogPopupIsDisabledInsideAndRestoredAfterTheLastExit)
{
	for (const bool bInitial : { false, true })
	{
		SCOPED_TRACE(bInitial ? "set before" : "clear before");
		FScopedPopupVariable Variable(bInitial);
		{
			FScopedNoMessageLogPopup Outer;
			EXPECT_TRUE(Variable.Get());
			{
				FScopedNoMessageLogPopup Inner;
				EXPECT_TRUE(Variable.Get());
			}
			EXPECT_TRUE(Variable.Get()) << "the inner scope's exit changes nothing";
		}
		EXPECT_EQ(Variable.Get(), bInitial);
	}
}

TEST(ScopedGuards, MessageLogPopupScopesClosingOutOfOrder)
{
	FScopedPopupVariable Variable(false);
	TUniquePtr<FScopedNoMessageLogPopup> First = MakeUnique<FScopedNoMessageLogPopup>();
	TUniquePtr<FScopedNoMessageLogPopup> Second = MakeUnique<FScopedNoMessageLogPopup>();
	First.Reset();
	EXPECT_TRUE(Variable.Get());
	Second.Reset();
	EXPECT_FALSE(Variable.Get());
}

TEST(ScopedGuards, MessageLogPopupWithoutTheVariableDoesNothing)
{
	ASSERT_EQ(IConsoleManager::Get().FindConsoleVariable(DisablePopupName), nullptr);
	{
		FScopedNoMessageLogPopup Guard;
		EXPECT_EQ(IConsoleManager::Get().FindConsoleVariable(DisablePopupName), nullptr);
	}
	// A variable that appears later is handled by the next outermost scope.
	FScopedPopupVariable Variable(false);
	{
		FScopedNoMessageLogPopup Guard;
		EXPECT_TRUE(Variable.Get());
	}
	EXPECT_FALSE(Variable.Get());
}

namespace
{
	// Drives the reimport guard on the virtual clock and records what PostEditChange announced.
	class ReimportGuard : public ::testing::Test
	{
	protected:
		UEditorLoadingSavingSettings* Settings = nullptr;
		int32 ChangeEvents = 0;
		FDelegateHandle ChangeHandle;

		void SetUp() override
		{
			// A restore armed by an earlier test on the real clock would re-arm itself for hours once the
			// platform clock jumps to virtual time, and an armed ticker is never armed a second time.
			FlushReimportPromptRestores();
			StandIn::UseVirtualClock(100.0);
			StandIn::PumpGameThread();
			Settings = GetMutableDefault<UEditorLoadingSavingSettings>();
			Settings->bPromptBeforeAutoImporting = true;
			Settings->bMonitorContentDirectories = true;
			ChangeHandle = Settings->OnSettingChanged().AddLambda([this](FName) { ++ChangeEvents; });
		}

		void TearDown() override
		{
			FlushReimportPromptRestores();
			Settings->OnSettingChanged().Remove(ChangeHandle);
			Settings->bPromptBeforeAutoImporting = true;
			Settings->bMonitorContentDirectories = true;
			StandIn::UseRealClock();
		}

		// Moves virtual time on and lets the core ticker run.
		void Advance(double Seconds)
		{
			StandIn::AdvanceClock(Seconds);
			StandIn::PumpGameThread();
		}

		std::pair<bool, bool> Switches() const
		{
			return { Settings->bPromptBeforeAutoImporting, Settings->bMonitorContentDirectories };
		}
	};

	using FSwitches = std::pair<bool, bool>;
	const FSwitches BothOff{ false, false };
	const FSwitches PromptBack{ true, false };
	const FSwitches BothBack{ true, true };
}

TEST_F(ReimportGuard, SwitchesComeBackThreeAndNineSecondsAfterTheLastExit)
{
	{
		FScopedMCPNoReimportPrompt Outer;
		EXPECT_EQ(Switches(), BothOff);
		EXPECT_EQ(ChangeEvents, 1);
		{
			FScopedMCPNoReimportPrompt Inner;
		}
		Advance(20.0);
		EXPECT_EQ(Switches(), BothOff) << "nothing is restored while a scope is open";
		EXPECT_EQ(ChangeEvents, 1);
	}
	EXPECT_EQ(Switches(), BothOff) << "the restore is delayed";
	Advance(2.5);
	EXPECT_EQ(Switches(), BothOff);
	Advance(0.6);
	EXPECT_EQ(Switches(), PromptBack);
	EXPECT_EQ(ChangeEvents, 2);
	Advance(5.8);
	EXPECT_EQ(Switches(), PromptBack);
	Advance(0.2);
	EXPECT_EQ(Switches(), BothBack);
	EXPECT_EQ(ChangeEvents, 3);
	Advance(30.0);
	EXPECT_EQ(ChangeEvents, 3) << "each restore runs once";
}

TEST_F(ReimportGuard, ABurstKeepsTheSwitchesOffAndRestoresAfterTheNewExit)
{
	{
		FScopedMCPNoReimportPrompt First;
	}
	Advance(2.0);
	EXPECT_EQ(Switches(), BothOff) << "no toggling between the actions of a burst";
	{
		FScopedMCPNoReimportPrompt Second;
		EXPECT_EQ(Switches(), BothOff);
		Advance(1.0);
	}
	Advance(2.9);
	EXPECT_EQ(Switches(), BothOff) << "the first exit's restores were cancelled";
	Advance(0.2);
	EXPECT_EQ(Switches(), PromptBack);
	Advance(5.8);
	EXPECT_EQ(Switches(), PromptBack);
	Advance(0.2);
	EXPECT_EQ(Switches(), BothBack) << "the user's values, not the guard's own";
}

TEST_F(ReimportGuard, AScopeBetweenTheTwoRestoresKeepsTheSavedMonitorValue)
{
	{
		FScopedMCPNoReimportPrompt First;
	}
	Advance(3.5);
	ASSERT_EQ(Switches(), PromptBack);
	Settings->bPromptBeforeAutoImporting = false; // the user changes the prompt switch meanwhile
	Advance(1.0);
	{
		FScopedMCPNoReimportPrompt Second;
		EXPECT_EQ(Switches(), BothOff);
	}
	Advance(3.1);
	EXPECT_EQ(Switches(), BothOff) << "the prompt comes back as the user left it";
	Advance(6.0);
	EXPECT_EQ(Switches(), (FSwitches{ false, true })) << "monitoring comes back to the value saved before the first scope";
}

TEST_F(ReimportGuard, UserValuesThatWereOffStayOff)
{
	Settings->bPromptBeforeAutoImporting = false;
	Settings->bMonitorContentDirectories = true;
	{
		FScopedMCPNoReimportPrompt Guard;
	}
	Advance(10.0);
	EXPECT_EQ(Switches(), (FSwitches{ false, true }));
}

TEST_F(ReimportGuard, FlushRestoresAtOnceAndCancelsTheTickers)
{
	{
		FScopedMCPNoReimportPrompt Guard;
	}
	FlushReimportPromptRestores();
	EXPECT_EQ(Switches(), BothBack);
	EXPECT_EQ(ChangeEvents, 2);
	Settings->bMonitorContentDirectories = false;
	Advance(10.0);
	EXPECT_FALSE(Settings->bMonitorContentDirectories) << "a cancelled restore must not fire later";
	EXPECT_EQ(ChangeEvents, 2);

	FlushReimportPromptRestores();
	EXPECT_EQ(ChangeEvents, 2) << "nothing pending, nothing to do";
}

TEST_F(ReimportGuard, ScopesClosingOutOfOrderRestoreOnlyAfterTheLast)
{
	TUniquePtr<FScopedMCPNoReimportPrompt> First = MakeUnique<FScopedMCPNoReimportPrompt>();
	TUniquePtr<FScopedMCPNoReimportPrompt> Second = MakeUnique<FScopedMCPNoReimportPrompt>();
	First.Reset();
	Advance(10.0);
	EXPECT_EQ(Switches(), BothOff);
	Second.Reset();
	Advance(10.0);
	EXPECT_EQ(Switches(), BothBack);
}

TEST_F(ReimportGuard, RestoresStillComeAfterAFlushWhileAScopeWasOpen)
{
	{
		FScopedMCPNoReimportPrompt First;
	}
	Advance(1.0);
	{
		FScopedMCPNoReimportPrompt Second;
		// Nothing is pending while a scope is open: the flush restores nothing and only drops the tickers.
		FlushReimportPromptRestores();
		EXPECT_EQ(Switches(), BothOff);
	}
	Advance(2.9);
	EXPECT_EQ(Switches(), BothOff);
	Advance(0.2);
	EXPECT_EQ(Switches(), PromptBack) << "the exit after the flush schedules its own restores";
	Advance(6.0);
	EXPECT_EQ(Switches(), BothBack);
}

TEST_F(ReimportGuard, ALongBurstRestoresOnceAfterItsLastExit)
{
	// Actions every second for longer than both delays: no restore in between, then each switch once.
	for (int32 Action = 0; Action < 12; ++Action)
	{
		{
			FScopedMCPNoReimportPrompt Guard;
		}
		Advance(1.0);
		ASSERT_EQ(Switches(), BothOff) << "after action " << Action;
	}
	EXPECT_EQ(ChangeEvents, 12) << "one announcement per action that switched them off";
	Advance(2.1);
	EXPECT_EQ(Switches(), PromptBack);
	Advance(5.8);
	EXPECT_EQ(Switches(), PromptBack);
	Advance(0.2);
	EXPECT_EQ(Switches(), BothBack);
	EXPECT_EQ(ChangeEvents, 14);
	Advance(30.0);
	EXPECT_EQ(ChangeEvents, 14) << "each restore runs once";
}
