// The stand-in editor engine: GEditor, its editor world, undo buffer and editor-subsystem collection.
#include "Editor.h"
#include "AutoReimport/AutoReimportManager.h"
#include "Editor/TransBuffer.h"
#include "Editor/UnrealEdEngine.h"
#include "EditorSubsystem.h"
#include "Engine/World.h"
#include "StandIn/EditorEngine.h"
#include "StandIn/PlaySession.h"
#include "StandIn/Reflection.h"
#include "Subsystems/AssetEditorSubsystem.h"
#include "Subsystems/EditorActorSubsystem.h"
#include "UObject/UObjectGlobals.h"
#include "UnrealEdGlobals.h"

#include <mutex>

UEditorEngine* GEditor = nullptr;
UUnrealEdEngine* GUnrealEd = nullptr;

namespace
{
	std::mutex& SubsystemMutex()
	{
		static std::mutex Mutex;
		return Mutex;
	}

	TArray<UClass* (*)()>& RegisteredSubsystemClasses()
	{
		static TArray<UClass* (*)()> Classes;
		return Classes;
	}

	TArray<UEditorSubsystem*>& Subsystems()
	{
		static TArray<UEditorSubsystem*> List;
		return List;
	}

	// The subsystems StartEditorEngine initialised and that still wait for Deinitialize, in start order.
	TArray<TWeakObjectPtr<UEditorSubsystem>>& InitialisedSubsystems()
	{
		static TArray<TWeakObjectPtr<UEditorSubsystem>> List;
		return List;
	}

	class FStandInEditorSubsystemCollection : public FSubsystemCollectionBase
	{
	};
}

STANDIN_BEGIN_CLASS(UEditorSubsystem, UObject, "/Script/EditorSubsystem")
	// A class without reflected members of its own.
	static_cast<void>(sizeof(ThisType));
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UEditorEngine, UEngine, "/Script/UnrealEd")
	STANDIN_PROPERTY(Trans, CPF_None);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UUnrealEdEngine, UEditorEngine, "/Script/UnrealEd")
	// Its members are not reflected in the stand-in.
	static_cast<void>(sizeof(ThisType));
	STANDIN_CLASS_FLAGS(CLASS_Transient);
STANDIN_END_CLASS()

UEditorSubsystem* UEditorEngine::GetEditorSubsystemBase(UClass* SubsystemClass) const
{
	if (SubsystemClass == nullptr)
	{
		return nullptr;
	}
	std::lock_guard<std::mutex> Lock(SubsystemMutex());
	for (UEditorSubsystem* Subsystem : Subsystems())
	{
		if (Subsystem->GetClass()->IsChildOf(SubsystemClass))
		{
			return Subsystem;
		}
	}
	return nullptr;
}

FWorldContext& UEditorEngine::GetEditorWorldContext(bool bEnsureIsGWorld)
{
	for (FWorldContext& Context : WorldList)
	{
		if (Context.WorldType == EWorldType::Editor)
		{
			return Context;
		}
	}
	return CreateNewWorldContext(EWorldType::Editor);
}

bool UEditorEngine::IsTransactionActive() const
{
	return Trans && Trans->IsActive();
}

int32 UEditorEngine::BeginTransaction(const TCHAR* TransactionContext, const FText& Description, UObject* PrimaryObject)
{
	return Trans ? Trans->Begin(TransactionContext, Description) : INDEX_NONE;
}

int32 UEditorEngine::BeginTransaction(const FText& Description)
{
	return BeginTransaction(nullptr, Description, nullptr);
}

int32 UEditorEngine::EndTransaction()
{
	return Trans ? Trans->End() : 0;
}

void UEditorEngine::CancelTransaction(int32 Index)
{
	if (Trans)
	{
		Trans->Cancel(Index);
	}
}

void UEditorEngine::ResetTransaction(const FText& Reason)
{
	if (Trans)
	{
		Trans->Reset(Reason);
	}
}

bool UEditorEngine::UndoTransaction(bool bCanRedo)
{
	return Trans && Trans->Undo(bCanRedo);
}

bool UEditorEngine::RedoTransaction()
{
	return Trans && Trans->Redo();
}

namespace StandIn
{
	void StartEditorEngine()
	{
		if (GEditor != nullptr)
		{
			return;
		}
		// The full editor runs a UUnrealEdEngine, which creates its auto-reimport manager at start.
		GUnrealEd = NewObject<UUnrealEdEngine>();
		GUnrealEd->AutoReimportManager = NewObject<UAutoReimportManager>();
		GEditor = GUnrealEd;
		GEngine = GUnrealEd;
		GEditor->Trans = NewObject<UTransBuffer>(GEditor);
		FWorldContext& Context = GEditor->GetEditorWorldContext();
		Context.WorldType = EWorldType::Editor;
		Context.SetCurrentWorld(UWorld::CreateWorld(EWorldType::Editor, false));
		AddEditorSubsystem(NewObject<UEditorActorSubsystem>());
		AddEditorSubsystem(NewObject<UAssetEditorSubsystem>());
		FStandInEditorSubsystemCollection Collection;
		for (UClass* (*GetClass)() : RegisteredSubsystemClasses())
		{
			UClass* SubsystemClass = GetClass();
			if (SubsystemClass->HasAnyClassFlags(CLASS_Abstract))
			{
				continue;
			}
			UEditorSubsystem* Subsystem = static_cast<UEditorSubsystem*>(StaticConstructObject(SubsystemClass, GetTransientPackage()));
			if (!Subsystem->ShouldCreateSubsystem(GEditor))
			{
				continue;
			}
			AddEditorSubsystem(Subsystem);
			Subsystem->AddToRoot();
			InitialisedSubsystems().Add(Subsystem);
			Subsystem->Initialize(Collection);
		}
	}

	void DeinitializeEditorSubsystems()
	{
		TArray<TWeakObjectPtr<UEditorSubsystem>> Pending = MoveTemp(InitialisedSubsystems());
		InitialisedSubsystems().Empty();
		for (int32 Index = Pending.Num() - 1; Index >= 0; --Index)
		{
			if (UEditorSubsystem* Subsystem = Pending[Index].Get())
			{
				Subsystem->Deinitialize();
				Subsystem->RemoveFromRoot();
			}
		}
	}

	void RegisterEditorSubsystemClass(UClass* (*GetClass)())
	{
		RegisteredSubsystemClasses().Add(GetClass);
	}

	void StopEditorEngine()
	{
		DeinitializeEditorSubsystems();
		EndPlaySession();
		if (GEditor && GEditor->Trans)
		{
			GEditor->Trans->Reset(FText::GetEmpty());
		}
		GEditor = nullptr;
		GEngine = nullptr;
		GUnrealEd = nullptr;
		std::lock_guard<std::mutex> Lock(SubsystemMutex());
		Subsystems().Empty();
	}

	void AddEditorSubsystem(UEditorSubsystem* Subsystem)
	{
		if (GEditor == nullptr || Subsystem == nullptr)
		{
			return;
		}
		std::lock_guard<std::mutex> Lock(SubsystemMutex());
		Subsystems().RemoveAll([Subsystem](UEditorSubsystem* Held) { return Held->GetClass() == Subsystem->GetClass(); });
		Subsystems().Add(Subsystem);
	}

	void RemoveEditorSubsystem(UClass* SubsystemClass)
	{
		std::lock_guard<std::mutex> Lock(SubsystemMutex());
		Subsystems().RemoveAll([SubsystemClass](UEditorSubsystem* Held) { return Held->GetClass() == SubsystemClass; });
	}
}

void UEditorEngine::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	UEditorEngine* This = static_cast<UEditorEngine*>(InThis);
	Collector.AddReferencedObject(This->PlayWorld, This);
	UEngine::AddReferencedObjects(InThis, Collector);
}

void UUnrealEdEngine::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	UUnrealEdEngine* This = static_cast<UUnrealEdEngine*>(InThis);
	Collector.AddReferencedObject(This->AutoReimportManager, This);
	UEditorEngine::AddReferencedObjects(InThis, Collector);
}
