// Stand-in for the engine's CoreGlobals.h: the editor-wide flags and the game-thread test.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Logging/LogMacros.h"

class FOutputDeviceRedirector;
class FOutputDeviceError;
class FFeedbackContext;
class ITransaction;

// Every log line passes through GLog; a line written to GError is fatal.
extern FOutputDeviceRedirector* GLog;
extern FOutputDeviceError* GError;
// Warnings of editor operations (text import, loading); see Misc/FeedbackContext.h.
extern FFeedbackContext* GWarn;

// True on the game thread only (see StandIn/GameThread.h).
bool IsInGameThread();

// The stand-in always runs as the editor.
extern bool GIsEditor;
extern bool GIsRunningUnattendedScript;
extern bool GIsAutomationTesting;
extern bool GIsClient;
extern bool GIsServer;
extern bool GIsPlayInEditorWorld;
extern bool GIsSilent;
extern bool GIsCriticalError;

// The open undo transaction while one is being recorded (UObject::Modify saves into it), else null.
extern ITransaction* GUndo;
// True while an undo or redo puts objects back.
extern bool GIsTransacting;

// Counts frames: PumpGameThread adds one per pump.
extern uint64 GFrameCounter;

// False unless StandIn::SetRunningCommandlet(true).
bool IsRunningCommandlet();
bool IsRunningGame();
bool IsRunningDedicatedServer();

// Whether a commandlet sets up rendering anyway; the engine takes it from the -AllowCommandletRendering
// switch, which the stand-in reads from the current command line.
bool IsAllowCommandletRendering();

bool IsEngineExitRequested();
void RequestEngineExit(const TCHAR* ReasonString);
void RequestEngineExit(const FString& ReasonString);

DECLARE_LOG_CATEGORY_EXTERN(LogTemp, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogCore, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogInit, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogExit, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogExec, Warning, All);
DECLARE_LOG_CATEGORY_EXTERN(LogHAL, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogOutputDevice, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogSerialization, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogStats, Log, All);
