// Stand-in for the engine's Editor/TransBuffer.h: UTransBuffer, the undo buffer behind GEditor->Trans.
// A transaction keeps, for every object Modify recorded in it, the object's property values as export text
// (and whether it was garbage); an object built while the transaction was open is recorded as not existing
// yet, so undo turns it into garbage and redo brings it back.
#pragma once

#include "CoreMinimal.h"
#include "Editor/Transactor.h"

class FStandInTransaction;

UCLASS(Transient)
class UNREALED_API UTransBuffer : public UTransactor
{
	GENERATED_BODY()

public:
	UTransBuffer() = default;
	~UTransBuffer() override;

	// The objects its transactions recorded.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);

	int32 Begin(const TCHAR* SessionContext, const FText& Description) override;
	int32 End() override;
	void Cancel(int32 StartIndex = 0) override;
	void Reset(const FText& Reason) override;
	// Title of the transaction that Undo would undo; false while a transaction is open or nothing is left.
	bool CanUndo(FText* Text = nullptr) override;
	bool CanRedo(FText* Text = nullptr) override;
	bool Undo(bool bCanRedo = true) override;
	bool Redo() override;
	int32 GetQueueLength() const override { return UndoBuffer.Num(); }
	int32 GetUndoCount() const override { return UndoCount; }
	bool IsActive() override { return ActiveCount > 0; }

private:
	TArray<FStandInTransaction*> UndoBuffer;
	int32 UndoCount = 0;
	int32 ActiveCount = 0;
	FStandInTransaction* Open = nullptr;
};
