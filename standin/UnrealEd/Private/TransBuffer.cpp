// UTransBuffer: transactions that record objects' property text and put it back on undo and redo.
#include "Editor/TransBuffer.h"

#include "Misc/ITransaction.h"
#include "StandIn/Objects.h"
#include "StandIn/Reflection.h"
#include "UObject/UnrealType.h"
#include "UObject/WeakObjectPtrTemplates.h"
#include "UObject/UObjectGlobals.h"

DEFINE_LOG_CATEGORY_STATIC(LogEditorTransaction, Log, All);

STANDIN_BEGIN_CLASS(UTransactor, UObject, "/Script/UnrealEd")
	STANDIN_CLASS_FLAGS(CLASS_Abstract | CLASS_Transient);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UTransBuffer, UTransactor, "/Script/UnrealEd")
	STANDIN_CLASS_FLAGS(CLASS_Transient);
STANDIN_END_CLASS()

class FStandInTransaction : public ITransaction
{
public:
	FStandInTransaction(const FText& InTitle)
		: Title(InTitle)
		, FirstSerial(StandIn::GetLastConstructionSerial())
	{
	}

	void SaveObject(UObject* Object) override
	{
		if (!Object || Records.ContainsByPredicate([Object](const FRecord& Record) { return Record.Object.Get(true) == Object; }))
		{
			return;
		}
		FRecord Record;
		Record.Object = Object;
		// Built while this transaction was open: before it, the object did not exist.
		Record.Before = StandIn::GetConstructionSerial(Object) > FirstSerial ? FState{true, {}} : Capture(Object);
		Records.Add(MoveTemp(Record));
	}

	bool IsEmpty() const { return Records.Num() == 0; }

	// The recorded objects stay while the transaction may undo or redo them, garbage or not, as the engine's
	// transactions keep them.
	void AddReferencedObjects(UObject* Buffer, FReferenceCollector& Collector) const
	{
		for (const FRecord& Record : Records)
		{
			UObject* Object = Record.Object.Get(true);
			Collector.AddReferencedObject(Object, Buffer);
		}
	}
	const FText& GetTitle() const { return Title; }

	void Undo()
	{
		for (FRecord& Record : Records)
		{
			if (UObject* Object = Record.Object.Get(true))
			{
				Record.After = Capture(Object);
			}
		}
		TArray<TPair<UObject*, const FState*>> Targets;
		for (int32 Index = Records.Num() - 1; Index >= 0; --Index)
		{
			Targets.Add({Records[Index].Object.Get(true), &Records[Index].Before});
		}
		Apply(Targets);
	}

	void Redo()
	{
		TArray<TPair<UObject*, const FState*>> Targets;
		for (const FRecord& Record : Records)
		{
			Targets.Add({Record.Object.Get(true), &Record.After});
		}
		Apply(Targets);
	}

private:
	struct FState
	{
		bool bGarbage = false;
		TArray<TPair<FProperty*, FString>> Properties;
	};

	struct FRecord
	{
		TWeakObjectPtr<UObject> Object;
		FState Before;
		FState After;
	};

	static FState Capture(UObject* Object)
	{
		FState State;
		State.bGarbage = Object->IsGarbage();
		for (TFieldIterator<FProperty> It(Object->GetClass()); It; ++It)
		{
			if (It->HasAnyPropertyFlags(CPF_NonTransactional))
			{
				continue;
			}
			// The value as its own default: the whole text, also for a value still at its default (an empty
			// container), which must come back on undo.
			FString Text;
			const void* Value = It->ContainerPtrToValuePtr<void>(Object);
			It->ExportText_Direct(Text, Value, Value, Object, PPF_None);
			State.Properties.Add({*It, Text});
		}
		return State;
	}

	// Existence first, so that restored references to brought-back objects resolve; then the values.
	static void Apply(const TArray<TPair<UObject*, const FState*>>& Targets)
	{
		TGuardValue<bool> Transacting(GIsTransacting, true);
		for (const TPair<UObject*, const FState*>& Target : Targets)
		{
			if (UObject* Object = Target.Key)
			{
				Object->PreEditUndo();
				Target.Value->bGarbage ? Object->MarkAsGarbage() : Object->ClearGarbage();
			}
		}
		for (const TPair<UObject*, const FState*>& Target : Targets)
		{
			UObject* Object = Target.Key;
			if (!Object || Target.Value->bGarbage)
			{
				continue;
			}
			for (const TPair<FProperty*, FString>& Value : Target.Value->Properties)
			{
				if (!Value.Key->ImportText_Direct(*Value.Value, Value.Key->ContainerPtrToValuePtr<void>(Object), Object, PPF_None))
				{
					UE_LOG(LogEditorTransaction, Warning, TEXT("Undo could not restore %s of %s from '%s'"), *Value.Key->GetName(),
						*Object->GetPathName(), *Value.Value);
				}
			}
		}
		for (const TPair<UObject*, const FState*>& Target : Targets)
		{
			if (UObject* Object = Target.Key)
			{
				Object->PostEditUndo();
				Object->MarkPackageDirty();
			}
		}
	}

	FText Title;
	uint64 FirstSerial;
	TArray<FRecord> Records;
};

UTransBuffer::~UTransBuffer()
{
	Reset(FText::GetEmpty());
}

int32 UTransBuffer::Begin(const TCHAR* SessionContext, const FText& Description)
{
	if (ActiveCount++ == 0)
	{
		// A new step drops everything that was undone.
		while (UndoCount > 0)
		{
			delete UndoBuffer.Pop();
			--UndoCount;
		}
		Open = new FStandInTransaction(Description);
		UndoBuffer.Add(Open);
		GUndo = Open;
	}
	return UndoBuffer.Num() - 1;
}

int32 UTransBuffer::End()
{
	if (ActiveCount > 0 && --ActiveCount == 0)
	{
		GUndo = nullptr;
		// A step that recorded nothing has nothing to undo.
		if (Open && Open->IsEmpty())
		{
			UndoBuffer.Remove(Open);
			delete Open;
		}
		Open = nullptr;
	}
	return ActiveCount;
}

void UTransBuffer::Cancel(int32 StartIndex)
{
	if (ActiveCount == 0)
	{
		return;
	}
	ActiveCount = 0;
	GUndo = nullptr;
	UndoBuffer.Remove(Open);
	delete Open;
	Open = nullptr;
}

void UTransBuffer::Reset(const FText& Reason)
{
	if (ActiveCount > 0)
	{
		GUndo = nullptr;
		ActiveCount = 0;
		Open = nullptr;
	}
	for (FStandInTransaction* Transaction : UndoBuffer)
	{
		delete Transaction;
	}
	UndoBuffer.Reset();
	UndoCount = 0;
}

bool UTransBuffer::CanUndo(FText* Text)
{
	if (ActiveCount > 0 || UndoCount >= UndoBuffer.Num())
	{
		return false;
	}
	if (Text)
	{
		*Text = UndoBuffer[UndoBuffer.Num() - 1 - UndoCount]->GetTitle();
	}
	return true;
}

bool UTransBuffer::CanRedo(FText* Text)
{
	if (ActiveCount > 0 || UndoCount == 0)
	{
		return false;
	}
	if (Text)
	{
		*Text = UndoBuffer[UndoBuffer.Num() - UndoCount]->GetTitle();
	}
	return true;
}

bool UTransBuffer::Undo(bool bCanRedo)
{
	if (!CanUndo())
	{
		return false;
	}
	FStandInTransaction* Transaction = UndoBuffer[UndoBuffer.Num() - 1 - UndoCount];
	++UndoCount;
	Transaction->Undo();
	if (!bCanRedo)
	{
		while (UndoCount > 0)
		{
			delete UndoBuffer.Pop();
			--UndoCount;
		}
	}
	return true;
}

bool UTransBuffer::Redo()
{
	if (!CanRedo())
	{
		return false;
	}
	FStandInTransaction* Transaction = UndoBuffer[UndoBuffer.Num() - UndoCount];
	--UndoCount;
	Transaction->Redo();
	return true;
}

void UTransBuffer::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	UTransBuffer* This = static_cast<UTransBuffer*>(InThis);
	for (const FStandInTransaction* Transaction : This->UndoBuffer)
	{
		Transaction->AddReferencedObjects(This, Collector);
	}
	if (This->Open)
	{
		This->Open->AddReferencedObjects(This, Collector);
	}
	UTransactor::AddReferencedObjects(InThis, Collector);
}
