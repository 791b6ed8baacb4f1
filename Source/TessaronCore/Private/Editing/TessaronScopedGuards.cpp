#include "TessaronScopedGuards.h"

#include "Containers/Ticker.h"
#include "CoreGlobals.h"
#include "HAL/IConsoleManager.h"
#include "HAL/PlatformTime.h"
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

		// A restore is due RestoreDue seconds (platform clock) after the last scope closed. Its ticker is not
		// removed when a scope opens again: it stays armed and, when it fires, restores only if the restore
		// is still wanted and due, re-arms itself for the rest of the wait when a later exit moved the due
		// time, and otherwise ends. A burst of actions so adds about one ticker per switch and delay instead
		// of adding and removing two per action.
		struct FReimportPromptState
		{
			FCriticalSection Lock;
			int32 Count = 0;
			bool bSaved[NumReimportSwitches] = { false, false };
			bool bRestorePending[NumReimportSwitches] = { false, false };
			double RestoreDue[NumReimportSwitches] = { 0.0, 0.0 };
			// A restore ticker of the switch is registered, or being registered by a closing scope.
			bool bTickerArmed[NumReimportSwitches] = { false, false };
			// Names the one live ticker of each switch; any other that fires is stale and ends at once.
			uint64 TickerGeneration[NumReimportSwitches] = { 0, 0 };
			FTSTicker::FDelegateHandle RestoreHandle[NumReimportSwitches];
		};

		FReimportPromptState& ReimportPromptState()
		{
			static FReimportPromptState State;
			return State;
		}

		// Tickers fire on the core ticker's clock, which need not match the platform clock to the tick.
		constexpr double DueTolerance = 0.001;

		void ArmRestoreTicker(int32 Switch, uint64 Generation, double Delay);

		bool FireRestoreTicker(int32 Switch, uint64 Generation)
		{
			FReimportPromptState& State = ReimportPromptState();
			double Remaining = 0.0;
			uint64 RearmGeneration = 0;
			{
				FScopeLock ScopeLock(&State.Lock);
				if (State.TickerGeneration[Switch] != Generation)
				{
					return false;
				}
				if (State.bRestorePending[Switch])
				{
					Remaining = State.RestoreDue[Switch] - FPlatformTime::Seconds();
				}
				if (State.bRestorePending[Switch] && Remaining > DueTolerance)
				{
					RearmGeneration = ++State.TickerGeneration[Switch];
				}
				else
				{
					State.bTickerArmed[Switch] = false;
					State.RestoreHandle[Switch] = FTSTicker::FDelegateHandle();
					const bool bRestore = State.bRestorePending[Switch] && State.Count == 0;
					State.bRestorePending[Switch] = false;
					UEditorLoadingSavingSettings* Settings = bRestore ? GetMutableDefault<UEditorLoadingSavingSettings>() : nullptr;
					if (Settings)
					{
						SetSwitch(*Settings, Switch, State.bSaved[Switch]);
						Settings->PostEditChange();
					}
					return false;
				}
			}
			ArmRestoreTicker(Switch, RearmGeneration, Remaining);
			return false;
		}

		// Adds the ticker outside the state's lock (the ticker may hold its own lock while a firing restore
		// waits for ours); one cancelled meanwhile is removed again at once.
		void ArmRestoreTicker(int32 Switch, uint64 Generation, double Delay)
		{
			const FTSTicker::FDelegateHandle Handle = FTSTicker::GetCoreTicker().AddTicker(
				FTickerDelegate::CreateLambda([Switch, Generation](float) { return FireRestoreTicker(Switch, Generation); }),
				static_cast<float>(Delay));
			FReimportPromptState& State = ReimportPromptState();
			{
				FScopeLock ScopeLock(&State.Lock);
				if (State.bTickerArmed[Switch] && State.TickerGeneration[Switch] == Generation)
				{
					State.RestoreHandle[Switch] = Handle;
					return;
				}
			}
			FTSTicker::RemoveTicker(Handle);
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
		FScopeLock ScopeLock(&State.Lock);
		bool bWasPending[NumReimportSwitches];
		for (int32 Switch = 0; Switch < NumReimportSwitches; ++Switch)
		{
			// A pending restore is cancelled; its ticker, if it fires before the next exit, finds nothing to do.
			bWasPending[Switch] = State.bRestorePending[Switch];
			State.bRestorePending[Switch] = false;
		}
		if (State.Count++ == 0)
		{
			// A switch whose restore was still pending is off only because of us; its saved value is
			// still the user's own.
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

	FScopedMCPNoReimportPrompt::~FScopedMCPNoReimportPrompt()
	{
		UEditorLoadingSavingSettings* Settings = GetMutableDefault<UEditorLoadingSavingSettings>();
		if (!Settings)
		{
			return;
		}

		FReimportPromptState& State = ReimportPromptState();
		uint64 ArmGeneration[NumReimportSwitches] = { 0, 0 };
		{
			FScopeLock ScopeLock(&State.Lock);
			if (--State.Count > 0)
			{
				return;
			}
			const double Now = FPlatformTime::Seconds();
			for (int32 Switch = 0; Switch < NumReimportSwitches; ++Switch)
			{
				State.bRestorePending[Switch] = true;
				State.RestoreDue[Switch] = Now + RestoreDelaySeconds[Switch];
				// An armed ticker fires no later than this new due time and re-arms itself from there.
				if (!State.bTickerArmed[Switch])
				{
					State.bTickerArmed[Switch] = true;
					ArmGeneration[Switch] = ++State.TickerGeneration[Switch];
				}
			}
		}
		for (int32 Switch = 0; Switch < NumReimportSwitches; ++Switch)
		{
			if (ArmGeneration[Switch] != 0)
			{
				ArmRestoreTicker(Switch, ArmGeneration[Switch], RestoreDelaySeconds[Switch]);
			}
		}
	}

	void FlushReimportPromptRestores()
	{
		FReimportPromptState& State = ReimportPromptState();
		FTSTicker::FDelegateHandle Armed[NumReimportSwitches];
		int32 NumArmed = 0;
		{
			FScopeLock ScopeLock(&State.Lock);
			UEditorLoadingSavingSettings* Settings = GetMutableDefault<UEditorLoadingSavingSettings>();
			bool bRestored = false;
			for (int32 Switch = 0; Switch < NumReimportSwitches; ++Switch)
			{
				if (State.bRestorePending[Switch] && State.Count == 0 && Settings)
				{
					SetSwitch(*Settings, Switch, State.bSaved[Switch]);
					bRestored = true;
				}
				State.bRestorePending[Switch] = false;
				if (State.bTickerArmed[Switch])
				{
					// Also the tickers that would only have ended themselves: their code may be about to go away.
					Armed[NumArmed++] = State.RestoreHandle[Switch];
					State.bTickerArmed[Switch] = false;
					State.RestoreHandle[Switch] = FTSTicker::FDelegateHandle();
					++State.TickerGeneration[Switch];
				}
			}
			if (bRestored)
			{
				Settings->PostEditChange();
			}
		}
		for (int32 Index = 0; Index < NumArmed; ++Index)
		{
			FTSTicker::RemoveTicker(Armed[Index]);
		}
	}
}

