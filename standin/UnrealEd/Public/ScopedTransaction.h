// Stand-in for the engine's ScopedTransaction.h: FScopedTransaction, an undo step that lasts as long as the
// object (objects Modify'd meanwhile are recorded in it).
#pragma once

#include "CoreMinimal.h"

#ifndef UNREALED_API
#define UNREALED_API
#endif

class UObject;

class UNREALED_API FScopedTransaction
{
public:
	// Opens a transaction through GEditor (nothing without an editor or with bShouldActuallyTransact false).
	FScopedTransaction(const FText& SessionName, const bool bShouldActuallyTransact = true);
	FScopedTransaction(const TCHAR* TransactionContext, const FText& SessionName, UObject* PrimaryObject, const bool bShouldActuallyTransact = true);
	~FScopedTransaction();

	FScopedTransaction(const FScopedTransaction&) = delete;
	FScopedTransaction& operator=(const FScopedTransaction&) = delete;

	// Stops recording; the changes made so far stay but are not undoable.
	void Cancel();
	bool IsOutstanding() const { return Index != INDEX_NONE; }

private:
	void Construct(const TCHAR* TransactionContext, const FText& SessionName, UObject* PrimaryObject, bool bShouldActuallyTransact);

	int32 Index = INDEX_NONE;
};
