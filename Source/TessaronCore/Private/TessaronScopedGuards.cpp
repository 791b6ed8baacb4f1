#include "TessaronScopedGuards.h"

#include "Containers/Ticker.h"
#include "CoreGlobals.h"
#include "HAL/IConsoleManager.h"
#include "Misc/ScopeLock.h"
#include "Settings/EditorLoadingSavingSettings.h"
#include "UObject/UObjectGlobals.h"

// Handlers may run on any thread that calls the registry, so scopes of different threads overlap.
// Each guard therefore counts open scopes under a lock: a save-and-restore per scope would let the
// first scope to close switch the editor back while another action is still running, and leave the
// switch stuck on when the scopes close in the other order.
namespace Tessaron::Diagnostics
{
	namespace
	{
		// One editor switch shared by every open scope of a guard: the first scope to open saves it, the
		// last to close puts it back. Both steps run under the lock, so overlapping scopes of different
		// threads see one count.
		struct FCountedSwitch
		{
			FCriticalSection Lock;
			int32 Count = 0;
			bool bSaved = false;

			// Runs OnOpen(bFirst, bSaved) for every scope that opens; bFirst for the first one.
			template <typename FOnOpen>
			void Open(FOnOpen&& OnOpen)
			{
				FScopeLock ScopeLock(&Lock);
				OnOpen(Count++ == 0, bSaved);
			}

			// Runs Restore(bSaved) when the last open scope closes.
			template <typename FRestore>
			void Close(FRestore&& Restore)
			{
				FScopeLock ScopeLock(&Lock);
				if (--Count == 0)
				{
					Restore(bSaved);
				}
			}
		};

		FCountedSwitch& UnattendedScriptSwitch()
		{
			static FCountedSwitch Switch;
			return Switch;
		}

		FCountedSwitch& MessageLogPopupSwitch()
		{
			static FCountedSwitch Switch;
			return Switch;
		}

		IConsoleVariable* FindDisablePopupVariable()
		{
			return IConsoleManager::Get().FindConsoleVariable(TEXT("MessageLog.DisablePopup"));
		}

		// The two auto-reimport switches, in the order their restores fire: the prompt first, then the
		// directory monitoring that feeds it.
		enum EReimportSwitch : int32
		{
			PromptSwitch = 0,
			MonitorSwitch = 1,
			NumReimportSwitches = 2,
		};

		constexpr float RestoreDelaySeconds[NumReimportSwitches] = { 3.0f, 9.0f };

		bool GetSwitch(const UEditorLoadingSavingSettings& Settings, int32 Switch)
		{
			return Switch == PromptSwitch ? !!Settings.bPromptBeforeAutoImporting : !!Settings.bMonitorContentDirectories;
		}

		void SetSwitch(UEditorLoadingSavingSettings& Settings, int32 Switch, bool bValue)
		{
			if (Switch == PromptSwitch)
			{
				Settings.bPromptBeforeAutoImporting = bValue;
			}
			else
			{
				Settings.bMonitorContentDirectories = bValue;
			}
		}

		struct FReimportPromptState
		{
			FCriticalSection Lock;
			int32 Count = 0;
			bool bSaved[NumReimportSwitches] = { false, false };
			bool bRestorePending[NumReimportSwitches] = { false, false };
			// Bumped whenever a pending restore is cancelled or replaced, so a ticker that was already
			// running when it was cancelled recognises itself as stale.
			uint64 RestoreGeneration[NumReimportSwitches] = { 0, 0 };
			FTSTicker::FDelegateHandle RestoreHandle[NumReimportSwitches];
		};

		FReimportPromptState& ReimportPromptState()
		{
			static FReimportPromptState State;
			return State;
		}

		// Takes the pending restore tickers out of the state; the caller removes them from the core
		// ticker after releasing the state's lock, since removal may wait for a ticker that is running
		// and waiting for that lock.
		int32 CancelPendingRestores(FReimportPromptState& State, bool bOutWasPending[NumReimportSwitches], FTSTicker::FDelegateHandle OutHandles[NumReimportSwitches])
		{
			int32 NumCancelled = 0;
			for (int32 Switch = 0; Switch < NumReimportSwitches; ++Switch)
			{
				bOutWasPending[Switch] = State.bRestorePending[Switch];
				if (State.bRestorePending[Switch])
				{
					OutHandles[NumCancelled++] = State.RestoreHandle[Switch];
					State.bRestorePending[Switch] = false;
					State.RestoreHandle[Switch] = FTSTicker::FDelegateHandle();
					++State.RestoreGeneration[Switch];
				}
			}
			return NumCancelled;
		}

		void RemoveTickers(FTSTicker::FDelegateHandle Handles[NumReimportSwitches], int32 Num)
		{
			for (int32 Index = 0; Index < Num; ++Index)
			{
				FTSTicker::RemoveTicker(Handles[Index]);
			}
		}

		bool RunRestore(int32 Switch, uint64 Generation, bool bValue)
		{
			FReimportPromptState& State = ReimportPromptState();
			FScopeLock ScopeLock(&State.Lock);
			if (!State.bRestorePending[Switch] || State.RestoreGeneration[Switch] != Generation)
			{
				return false;
			}
			State.bRestorePending[Switch] = false;
			State.RestoreHandle[Switch] = FTSTicker::FDelegateHandle();
			if (State.Count == 0)
			{
				if (UEditorLoadingSavingSettings* Settings = GetMutableDefault<UEditorLoadingSavingSettings>())
				{
					SetSwitch(*Settings, Switch, bValue);
					Settings->PostEditChange();
				}
			}
			return false;
		}
	}

	FScopedUnattendedScript::FScopedUnattendedScript()
	{
		UnattendedScriptSwitch().Open([](bool bFirst, bool& bSaved)
		{
			if (bFirst)
			{
				bSaved = GIsRunningUnattendedScript;
			}
			GIsRunningUnattendedScript = true;
		});
	}

	FScopedUnattendedScript::~FScopedUnattendedScript()
	{
		UnattendedScriptSwitch().Close([](bool bSaved) { GIsRunningUnattendedScript = bSaved; });
	}

	FScopedNoMessageLogPopup::FScopedNoMessageLogPopup()
	{
		MessageLogPopupSwitch().Open([](bool bFirst, bool& bSaved)
		{
			IConsoleVariable* Variable = bFirst ? FindDisablePopupVariable() : nullptr;
			if (Variable)
			{
				bSaved = Variable->GetBool();
				Variable->Set(TEXT("1"));
			}
		});
	}

	FScopedNoMessageLogPopup::~FScopedNoMessageLogPopup()
	{
		MessageLogPopupSwitch().Close([](bool bSaved)
		{
			if (IConsoleVariable* Variable = FindDisablePopupVariable())
			{
				Variable->Set(bSaved ? TEXT("1") : TEXT("0"));
			}
		});
	}

	FScopedMCPNoReimportPrompt::FScopedMCPNoReimportPrompt()
	{
		UEditorLoadingSavingSettings* Settings = GetMutableDefault<UEditorLoadingSavingSettings>();
		if (!Settings)
		{
			return;
		}

		FReimportPromptState& State = ReimportPromptState();
		FTSTicker::FDelegateHandle Cancelled[NumReimportSwitches];
		int32 NumCancelled = 0;
		{
			FScopeLock ScopeLock(&State.Lock);
			bool bWasPending[NumReimportSwitches];
			NumCancelled = CancelPendingRestores(State, bWasPending, Cancelled);
			if (State.Count++ == 0)
			{
				// A switch whose restore was still pending is off only because of us; its saved value
				// is still the user's own.
				for (int32 Switch = 0; Switch < NumReimportSwitches; ++Switch)
				{
					if (!bWasPending[Switch])
					{
						State.bSaved[Switch] = GetSwitch(*Settings, Switch);
					}
				}
				SetSwitch(*Settings, PromptSwitch, false);
				SetSwitch(*Settings, MonitorSwitch, false);
				Settings->PostEditChange();
			}
		}
		RemoveTickers(Cancelled, NumCancelled);
	}

	FScopedMCPNoReimportPrompt::~FScopedMCPNoReimportPrompt()
	{
		UEditorLoadingSavingSettings* Settings = GetMutableDefault<UEditorLoadingSavingSettings>();
		if (!Settings)
		{
			return;
		}

		FReimportPromptState& State = ReimportPromptState();
		uint64 Generation[NumReimportSwitches];
		bool bValue[NumReimportSwitches];
		{
			FScopeLock ScopeLock(&State.Lock);
			if (--State.Count > 0)
			{
				return;
			}
			for (int32 Switch = 0; Switch < NumReimportSwitches; ++Switch)
			{
				Generation[Switch] = ++State.RestoreGeneration[Switch];
				bValue[Switch] = State.bSaved[Switch];
				State.bRestorePending[Switch] = true;
			}
		}

		// Tickers are added outside the lock (the ticker may hold its own lock while a restore waits
		// for ours); a scope opened meanwhile has already cancelled them by generation.
		FTSTicker::FDelegateHandle Added[NumReimportSwitches];
		for (int32 Switch = 0; Switch < NumReimportSwitches; ++Switch)
		{
			const int32 SwitchIndex = Switch;
			const uint64 SwitchGeneration = Generation[Switch];
			const bool bSwitchValue = bValue[Switch];
			Added[Switch] = FTSTicker::GetCoreTicker().AddTicker(
				FTickerDelegate::CreateLambda([SwitchIndex, SwitchGeneration, bSwitchValue](float)
				{
					return RunRestore(SwitchIndex, SwitchGeneration, bSwitchValue);
				}),
				RestoreDelaySeconds[Switch]);
		}

		FTSTicker::FDelegateHandle Stale[NumReimportSwitches];
		int32 NumStale = 0;
		{
			FScopeLock ScopeLock(&State.Lock);
			for (int32 Switch = 0; Switch < NumReimportSwitches; ++Switch)
			{
				if (State.bRestorePending[Switch] && State.RestoreGeneration[Switch] == Generation[Switch])
				{
					State.RestoreHandle[Switch] = Added[Switch];
				}
				else
				{
					Stale[NumStale++] = Added[Switch];
				}
			}
		}
		RemoveTickers(Stale, NumStale);
	}

	void FlushReimportPromptRestores()
	{
		FReimportPromptState& State = ReimportPromptState();
		FTSTicker::FDelegateHandle Cancelled[NumReimportSwitches];
		int32 NumCancelled = 0;
		{
			FScopeLock ScopeLock(&State.Lock);
			bool bWasPending[NumReimportSwitches];
			NumCancelled = CancelPendingRestores(State, bWasPending, Cancelled);
			UEditorLoadingSavingSettings* Settings = GetMutableDefault<UEditorLoadingSavingSettings>();
			if (NumCancelled > 0 && State.Count == 0 && Settings)
			{
				for (int32 Switch = 0; Switch < NumReimportSwitches; ++Switch)
				{
					if (bWasPending[Switch])
					{
						SetSwitch(*Settings, Switch, State.bSaved[Switch]);
					}
				}
				Settings->PostEditChange();
			}
		}
		RemoveTickers(Cancelled, NumCancelled);
	}
}
