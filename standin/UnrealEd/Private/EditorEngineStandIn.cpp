// The stand-in editor engine: GEditor and its editor-subsystem collection, and their registration.
#include "Editor.h"
#include "EditorSubsystem.h"
#include "StandIn/EditorEngine.h"
#include "StandIn/Reflection.h"
#include "UObject/UObjectGlobals.h"

#include <mutex>

UEditorEngine* GEditor = nullptr;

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
		if (GEditor == nullptr)
		{
			GEditor = NewObject<UEditorEngine>();
		}
	}

	void StopEditorEngine()
	{
		GEditor = nullptr;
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
