// The garbage collector: objects marked garbage are freed once nothing that is not garbage refers to them,
// and the reference walk it shares with IsReferenced and the replacing of references.
#include "ObjectInternals.h"
#include "StandIn/Objects.h"
#include "UObject/GCObject.h"
#include "UObject/Class.h"
#include "UObject/Package.h"
#include "UObject/ScriptInterface.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UnrealType.h"

#include <atomic>

namespace StandIn::Private
{
	void ForgetMetaDataOf(const TSet<const UObject*>& Objects);

	namespace
	{
		std::atomic<int32> GCollections{0};
		std::atomic<int32> GFreed{0};

		// The holders outside the UObject world that report what they hold; guarded by the objects' mutex.
		TArray<FGCObject*>& GCObjects()
		{
			static TArray<FGCObject*>* Holders = new TArray<FGCObject*>();
			return *Holders;
		}

		// Objects held by TStrongObjectPtr, and how many times; guarded by the objects' mutex.
		TMap<const UObject*, int32>& StrongReferences()
		{
			static TMap<const UObject*, int32>* Holds = new TMap<const UObject*, int32>();
			return *Holds;
		}

		void VisitValue(const FProperty* Property, void* Value, const UObject* Owner, FReferenceCollector& Collector);

		void VisitProperties(const UStruct* Struct, void* Container, const UObject* Owner, FReferenceCollector& Collector)
		{
			for (TFieldIterator<FProperty> It(Struct); It; ++It)
			{
				for (int32 Index = 0; Index < It->ArrayDim; ++Index)
				{
					VisitValue(*It, It->ContainerPtrToValuePtr<void>(Container, Index), Owner, Collector);
				}
			}
		}

		// A key of a map or an element of a set decides where it is stored: it is reported, never changed.
		void VisitReadOnly(const FProperty* Property, void* Value, const UObject* Owner, FReferenceCollector& Collector)
		{
			if (const FObjectProperty* ObjectProperty = CastField<FObjectProperty>(Property))
			{
				UObject* Referenced = ObjectProperty->GetObjectPropertyValue(Value);
				Collector.HandleObjectReference(Referenced, Owner, Property);
				return;
			}
			VisitValue(Property, Value, Owner, Collector);
		}

		void VisitValue(const FProperty* Property, void* Value, const UObject* Owner, FReferenceCollector& Collector)
		{
			// Weak, lazy and soft references keep nothing alive and are not object references to replace.
			if (const FObjectProperty* ObjectProperty = CastField<FObjectProperty>(Property))
			{
				UObject* Referenced = ObjectProperty->GetObjectPropertyValue(Value);
				UObject* const Before = Referenced;
				Collector.HandleObjectReference(Referenced, Owner, Property);
				if (Referenced != Before)
				{
					ObjectProperty->SetObjectPropertyValue(Value, Referenced);
				}
			}
			else if (CastField<FInterfaceProperty>(Property))
			{
				FScriptInterface& Interface = *static_cast<FScriptInterface*>(Value);
				UObject* Referenced = Interface.GetObject();
				UObject* const Before = Referenced;
				Collector.HandleObjectReference(Referenced, Owner, Property);
				if (Referenced != Before)
				{
					Interface.SetObject(Referenced);
				}
			}
			else if (const FStructProperty* StructProperty = CastField<FStructProperty>(Property))
			{
				VisitProperties(StructProperty->Struct, Value, Owner, Collector);
			}
			else if (const FArrayProperty* ArrayProperty = CastField<FArrayProperty>(Property))
			{
				FScriptArrayHelper Helper(ArrayProperty, Value);
				for (int32 Index = 0; Index < Helper.Num(); ++Index)
				{
					VisitValue(ArrayProperty->Inner, Helper.GetRawPtr(Index), Owner, Collector);
				}
			}
			else if (const FMapProperty* MapProperty = CastField<FMapProperty>(Property))
			{
				FScriptMapHelper Helper(MapProperty, Value);
				for (int32 Index = 0; Index < Helper.GetMaxIndex(); ++Index)
				{
					if (Helper.IsValidIndex(Index))
					{
						VisitReadOnly(MapProperty->KeyProp, Helper.GetKeyPtr(Index), Owner, Collector);
						VisitValue(MapProperty->ValueProp, Helper.GetValuePtr(Index), Owner, Collector);
					}
				}
			}
			else if (const FSetProperty* SetProperty = CastField<FSetProperty>(Property))
			{
				FScriptSetHelper Helper(SetProperty, Value);
				for (int32 Index = 0; Index < Helper.GetMaxIndex(); ++Index)
				{
					if (Helper.IsValidIndex(Index))
					{
						VisitReadOnly(SetProperty->ElementProp, Helper.GetElementPtr(Index), Owner, Collector);
					}
				}
			}
		}

		// Garbage itself or inside garbage; classes, default objects and the engine's own packages never are.
		bool IsCollectable(const UObject* Object)
		{
			if (Object->HasAnyFlags(RF_ClassDefaultObject) || Object->IsA(UField::StaticClass()) || Object == GetTransientPackage())
			{
				return false;
			}
			if (const UPackage* Package = Cast<UPackage>(Object); Package && Package->HasAnyPackageFlags(PKG_CompiledIn))
			{
				return false;
			}
			for (const UObject* Current = Object; Current; Current = Current->GetOuter())
			{
				if (Current->IsGarbage())
				{
					return true;
				}
			}
			return false;
		}

		// Marks the candidates that a reference reaches; a kept one keeps what it refers to in turn.
		class FKeepCollector final : public FReferenceCollector
		{
		public:
			FKeepCollector(const TSet<UObject*>& InCandidates, TSet<UObject*>& InKept, TArray<UObject*>& InWorklist)
				: Candidates(InCandidates)
				, Kept(InKept)
				, Worklist(InWorklist)
			{
			}

			void HandleObjectReference(UObject*& InObject, const UObject*, const FProperty*) override
			{
				Keep(InObject);
			}

			void Keep(UObject* Object)
			{
				if (Object && Candidates.Contains(Object) && !Kept.Contains(Object))
				{
					Kept.Add(Object);
					Worklist.Add(Object);
				}
			}

		private:
			const TSet<UObject*>& Candidates;
			TSet<UObject*>& Kept;
			TArray<UObject*>& Worklist;
		};

		int32 Depth(const UObject* Object)
		{
			int32 Out = 0;
			for (const UObject* Outer = Object->GetOuter(); Outer; Outer = Outer->GetOuter())
			{
				++Out;
			}
			return Out;
		}
	}

	void AddStrongReference(const UObject* Object)
	{
		std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
		++StrongReferences().FindOrAdd(Object);
	}

	void ReleaseStrongReference(const UObject* Object)
	{
		std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
		int32* Count = StrongReferences().Find(Object);
		if (Count && --*Count <= 0)
		{
			StrongReferences().Remove(Object);
		}
	}

	void VisitReferences(UObject* Object, FReferenceCollector& Collector)
	{
		UClass* Class = Object ? Object->GetClass() : nullptr;
		if (!Class)
		{
			return;
		}
		VisitProperties(Class, Object, Object, Collector);
		if (Class->ClassAddReferencedObjects)
		{
			Class->ClassAddReferencedObjects(Object, Collector);
		}
	}
}

using namespace StandIn::Private;

FGCObject::FGCObject()
{
	std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
	GCObjects().Add(this);
}

FGCObject::FGCObject(const FGCObject&)
	: FGCObject()
{
}

FGCObject::~FGCObject()
{
	std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
	GCObjects().RemoveSingleSwap(this);
}

void CollectGarbage(EObjectFlags KeepFlags, bool bPerformFullPurge)
{
	GCollections.fetch_add(1);
	std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
	const TArray<UObject*> All = AllObjectsSnapshot();
	TSet<UObject*> Candidates;
	for (UObject* Object : All)
	{
		if (IsCollectable(Object))
		{
			Candidates.Add(Object);
		}
	}
	if (Candidates.IsEmpty())
	{
		return;
	}

	// What is not garbage refers to what stays; a kept object keeps its outers, what is inside it and what it
	// refers to.
	TSet<UObject*> Kept;
	TArray<UObject*> Worklist;
	FKeepCollector Collector(Candidates, Kept, Worklist);
	for (FGCObject* Holder : GCObjects())
	{
		Holder->AddReferencedObjects(Collector);
	}
	for (UObject* Object : All)
	{
		if (!Candidates.Contains(Object))
		{
			VisitReferences(Object, Collector);
		}
		else if (Object->IsRooted() || StrongReferences().Contains(Object))
		{
			Collector.Keep(Object);
		}
	}
	TMap<UObject*, TArray<UObject*>> Inners;
	for (UObject* Object : Candidates)
	{
		if (UObject* Outer = Object->GetOuter(); Outer && Candidates.Contains(Outer))
		{
			Inners.FindOrAdd(Outer).Add(Object);
		}
	}
	while (!Worklist.IsEmpty())
	{
		UObject* Object = Worklist.Pop();
		Collector.Keep(Object->GetOuter());
		if (const TArray<UObject*>* Children = Inners.Find(Object))
		{
			for (UObject* Child : *Children)
			{
				Collector.Keep(Child);
			}
		}
		VisitReferences(Object, Collector);
	}

	TArray<UObject*> Free;
	TSet<const UObject*> Forgotten;
	for (UObject* Object : Candidates)
	{
		if (!Kept.Contains(Object))
		{
			Free.Add(Object);
			Forgotten.Add(Object);
		}
	}
	if (Free.IsEmpty())
	{
		return;
	}
	ForgetMetaDataOf(Forgotten);
	// Inner objects go before their outers: an object's path is read through its outers while it is taken
	// out of the object table.
	Free.Sort([](const UObject& A, const UObject& B) { return Depth(&A) > Depth(&B); });
	for (UObject* Object : Free)
	{
		Object->BeginDestroy();
	}
	for (UObject* Object : Free)
	{
		delete Object;
	}
	GFreed.fetch_add(Free.Num());
}

bool IsReferenced(UObject*& Res, EObjectFlags KeepFlags, EInternalObjectFlags InternalKeepFlags, bool bCheckSubObjects,
	FReferencerInformationList* FoundReferences)
{
	if (!Res)
	{
		return false;
	}
	class FFindCollector final : public FReferenceCollector
	{
	public:
		FFindCollector(UObject* InTarget, bool bInSubObjects)
			: Target(InTarget)
			, bSubObjects(bInSubObjects)
		{
		}

		void HandleObjectReference(UObject*& InObject, const UObject*, const FProperty* InProperty) override
		{
			if (InObject && (InObject == Target || (bSubObjects && InObject->IsIn(Target))))
			{
				++Count;
				if (InProperty)
				{
					Properties.AddUnique(InProperty);
				}
			}
		}

		UObject* Target;
		bool bSubObjects;
		int32 Count = 0;
		TArray<const FProperty*> Properties;
	};

	std::lock_guard<std::recursive_mutex> Lock(ObjectsMutex());
	bool bReferenced = Res->IsRooted() || StrongReferences().Contains(Res);
	for (UObject* Object : AllObjectsSnapshot())
	{
		if (Object == Res || Object->IsGarbage())
		{
			continue;
		}
		FFindCollector Collector(Res, bCheckSubObjects);
		VisitReferences(Object, Collector);
		if (Collector.Count == 0)
		{
			continue;
		}
		const bool bInternal = Object->IsIn(Res);
		bReferenced |= !bInternal;
		if (FoundReferences)
		{
			(bInternal ? FoundReferences->InternalReferences : FoundReferences->ExternalReferences)
				.Add(FReferencerInformation(Object, Collector.Count, Collector.Properties));
		}
	}
	return bReferenced;
}

namespace StandIn
{
	int32 GetGarbageCollectionCount()
	{
		return GCollections.load();
	}

	int32 GetFreedObjectCount()
	{
		return GFreed.load();
	}

	void ReplaceReferences(UObject* Within, const TMap<UObject*, UObject*>& Replacements)
	{
		class FReplaceCollector final : public FReferenceCollector
		{
		public:
			explicit FReplaceCollector(const TMap<UObject*, UObject*>& InReplacements)
				: Replacements(InReplacements)
			{
			}

			void HandleObjectReference(UObject*& InObject, const UObject*, const FProperty*) override
			{
				if (UObject* const* New = InObject ? Replacements.Find(InObject) : nullptr)
				{
					InObject = *New;
				}
			}

		private:
			const TMap<UObject*, UObject*>& Replacements;
		};
		FReplaceCollector Collector(Replacements);
		VisitReferences(Within, Collector);
	}
}
