// Stand-in for the engine's Editor/Transactor.h: UTransactor, the editor's undo buffer interface.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef UNREALED_API
#define UNREALED_API
#endif

UCLASS(Abstract, Transient)
class UNREALED_API UTransactor : public UObject
{
	GENERATED_BODY()

public:
	UTransactor() = default;

	// Opens a transaction (nested calls join the open one); its index in the queue.
	virtual int32 Begin(const TCHAR* SessionContext, const FText& Description) { return INDEX_NONE; }
	// Closes one level of nesting; the nesting left open.
	virtual int32 End() { return 0; }
	// Stops recording into the open transaction and drops it (its changes stay, no longer undoable).
	virtual void Cancel(int32 StartIndex = 0) {}
	virtual void Reset(const FText& Reason) {}
	virtual bool CanUndo(FText* Text = nullptr) { return false; }
	virtual bool CanRedo(FText* Text = nullptr) { return false; }
	virtual bool Undo(bool bCanRedo = true) { return false; }
	virtual bool Redo() { return false; }
	// Transactions in the queue, and how many of them are undone (redoable).
	virtual int32 GetQueueLength() const { return 0; }
	virtual int32 GetUndoCount() const { return 0; }
	virtual bool IsActive() { return false; }
};
