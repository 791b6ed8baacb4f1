// Stand-in for the engine's Editor/EditorEngine.h: UEditorEngine with its editor world, undo buffer and
// editor-subsystem collection.
#pragma once

#include "CoreMinimal.h"
#include "EditorSubsystem.h"
#include "Engine/Engine.h"
#include "UObject/Class.h"
#include "UObject/Object.h"

#ifndef UNREALED_API
#define UNREALED_API
#endif

class UTransactor;
class UWorld;

// What RequestPlaySession asks for. The stand-in plays in the editor process only.
struct FRequestPlaySessionParams
{
	// Simulate in editor rather than play.
	bool bSimulateInEditor = false;
};

UCLASS()
class UNREALED_API UEditorEngine : public UEngine
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	UEditorEngine() { CreateNewWorldContext(EWorldType::Editor); }

	// The editor subsystem of that class (or of a class derived from it); null when the editor has none.
	// (The engine takes a TSubclassOf, which a UClass pointer converts to.)
	UEditorSubsystem* GetEditorSubsystemBase(UClass* SubsystemClass) const;

	template <typename TSubsystemClass>
	TSubsystemClass* GetEditorSubsystem() const
	{
		return static_cast<TSubsystemClass*>(GetEditorSubsystemBase(TSubsystemClass::StaticClass()));
	}

	// The world being edited (the open map).
	FWorldContext& GetEditorWorldContext(bool bEnsureIsGWorld = false);

	// The world of the play session in progress; null when none runs.
	UWorld* PlayWorld = nullptr;

	// Queues a play session; it starts on the editor's next tick (the core ticker), from the editor world.
	void RequestPlaySession(const FRequestPlaySessionParams& InParams);
	void CancelRequestPlaySession();
	bool IsPlaySessionRequestQueued() const { return PlaySessionRequest.IsSet(); }
	// Starts the queued request now; nothing without one, or while a session runs.
	void StartQueuedPlaySessionRequest();
	bool IsPlaySessionInProgress() const { return PlayWorld != nullptr; }
	// Queues the end of the play session; it ends on the next tick.
	void RequestEndPlayMap();
	bool ShouldEndPlayMap() const { return bRequestEndPlayMapQueued; }
	// Ends the play session now: EndPIE, then the play world and its context are gone.
	void EndPlayMap();
	FWorldContext* GetPIEWorldContext(int32 WorldPIEInstance = 0);

	// The undo buffer.
	UTransactor* Trans = nullptr;

	bool CanTransact() const { return Trans != nullptr; }
	bool IsTransactionActive() const;
	// Opens (or joins) a transaction; its index, or INDEX_NONE without an undo buffer.
	int32 BeginTransaction(const TCHAR* TransactionContext, const FText& Description, UObject* PrimaryObject);
	int32 BeginTransaction(const FText& Description);
	int32 EndTransaction();
	void CancelTransaction(int32 Index);
	void ResetTransaction(const FText& Reason);
	// Puts back the state before the last transaction; false while one is open or when none is left.
	bool UndoTransaction(bool bCanRedo = true);
	bool RedoTransaction();

private:
	void QueuePlayWorldTick();

	TOptional<FRequestPlaySessionParams> PlaySessionRequest;
	bool bRequestEndPlayMapQueued = false;
	bool bPlayWorldTickQueued = false;
};
