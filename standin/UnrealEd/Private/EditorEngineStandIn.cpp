// The stand-in editor engine: GEditor and its editor-subsystem collection, and their registration.
#include "Editor.h"
#include "AutoReimport/AutoReimportManager.h"
#include "Editor/UnrealEdEngine.h"
#include "EditorSubsystem.h"
#include "UnrealEdGlobals.h"
#include "StandIn/EditorEngine.h"
#include "StandIn/Reflection.h"
#include "UObject/UObjectGlobals.h"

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

	TArray<UEditorSubsystem*>& Subsystems()
	{
		static TArray<UEditorSubsystem*> List;
		return List;
	}
}

STANDIN_BEGIN_CLASS(UEditorSubsystem, UObject, "/Script/EditorSubsystem")
	// A class without reflected members of its own.
	static_cast<void>(sizeof(ThisType));
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UEditorEngine, UObject, "/Script/UnrealEd")
	// A class without reflected members of its own.
	static_cast<void>(sizeof(ThisType));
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

namespace StandIn
{
	void StartEditorEngine()
	{
		// The full editor runs a UUnrealEdEngine, which creates its auto-reimport manager at start.
		if (GEditor == nullptr)
		{
			GUnrealEd = NewObject<UUnrealEdEngine>();
			GUnrealEd->AutoReimportManager = NewObject<UAutoReimportManager>();
			GEditor = GUnrealEd;
		}
	}

	void StopEditorEngine()
	{
		GEditor = nullptr;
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
}
