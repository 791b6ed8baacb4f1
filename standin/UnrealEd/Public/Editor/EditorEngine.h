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

UCLASS()
class UNREALED_API UEditorEngine : public UObject
{
	GENERATED_BODY()

public:
	UEditorEngine() { EditorWorldContext.WorldType = EWorldType::Editor; }

	// The editor subsystem of that class (or of a class derived from it); null when the editor has none.
	// (The engine takes a TSubclassOf, which a UClass pointer converts to.)
	UEditorSubsystem* GetEditorSubsystemBase(UClass* SubsystemClass) const;

	template <typename TSubsystemClass>
	TSubsystemClass* GetEditorSubsystem() const
	{
		return static_cast<TSubsystemClass*>(GetEditorSubsystemBase(TSubsystemClass::StaticClass()));
	}

	// The world being edited (the open map).
	FWorldContext& GetEditorWorldContext(bool bEnsureIsGWorld = false) { return EditorWorldContext; }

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
	FWorldContext EditorWorldContext;
};
