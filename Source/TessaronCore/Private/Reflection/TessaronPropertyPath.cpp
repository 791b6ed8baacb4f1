/*
 * Turns a dotted property path on an object into three things: the property, the address of its
 * value, and the object that holds it. The walk starts at the root's class and goes one segment at
 * a time, stepping into structs in place and following object references to the object behind
 * them. On an actor the first segment may also name a component. A failed walk gives a message and
 * an empty result, and where a segment matches no property, the message may carry the closest name
 * by edit distance.
 */
#include "TessaronPropertyPath.h"

#include "Components/ActorComponent.h"
#include "Engine/UserDefinedStruct.h"
#include "GameFramework/Actor.h"
#include "TessaronEditDistance.h"
#include "UObject/Class.h"
#include "UObject/UnrealType.h"

namespace Tessaron::PropertyPath
{
	namespace PropertyPathDetail
	{
		// Tests the class of the struct object itself, not what the struct inherits from: an
		// editor-made struct is an instance of UUserDefinedStruct.
		bool IsUserDefinedStruct(const UStruct* Struct)
		{
			return Struct && Struct->IsA(UUserDefinedStruct::StaticClass());
		}

		// Editor-made structs name their properties "<Friendly>_<N>_<Guid>"; users type the friendly name.
		FProperty* FindByAuthoredName(const UStruct* Struct, const FString& Segment)
		{
			for (TFieldIterator<FProperty> It(Struct, EFieldIteratorFlags::IncludeSuper, EFieldIteratorFlags::IncludeDeprecated); It; ++It)
			{
				if (It->GetAuthoredName().Equals(Segment, ESearchCase::IgnoreCase))
				{
					return *It;
				}
			}
			return nullptr;
		}

		// The engine's own name lookup goes first; the slower scan by authored name runs only for
		// editor-made structs, whose stored names differ from what users type.
		FProperty* FindSegment(const UStruct* Struct, const FString& Segment)
		{
			if (!Struct)
			{
				return nullptr;
			}
			if (FProperty* Property = Struct->FindPropertyByName(FName(*Segment)))
			{
				return Property;
			}
			return IsUserDefinedStruct(Struct) ? FindByAuthoredName(Struct, Segment) : nullptr;
		}

		FString TypeName(const UStruct* Struct)
		{
			return Struct ? Struct->GetName() : FString(TEXT("<null>"));
		}

		// Clears the result as well, so no caller can pick up pointers from a failed walk, and
		// returns false so that a failure is one return statement.
		bool Fail(FResolvedPath& OutResolved, FString& OutError, FString Message)
		{
			OutResolved = FResolvedPath();
			OutError = MoveTemp(Message);
			return false;
		}
	}

	// ValuePtr points into the live object, not at a copy, so it is good only while that object
	// and the memory around the value stay in place.
	bool ResolveValuePtr(UObject* Root, const FString& Path, FResolvedPath& OutResolved, FString& OutError)
	{
		using namespace PropertyPathDetail;
		OutResolved = FResolvedPath();
		OutError.Reset();
		if (!Root)
		{
			return Fail(OutResolved, OutError, TEXT("root object is null"));
		}
		if (Path.IsEmpty())
		{
			return Fail(OutResolved, OutError, TEXT("property path is empty"));
		}
		TArray<FString> Segments;
		// Empty pieces are dropped: "A..B" walks as A then B, while "." leaves no segments and
		// fails below.
		Path.ParseIntoArray(Segments, TEXT("."), true);
		if (Segments.Num() == 0)
		{
			return Fail(OutResolved, OutError, FString::Printf(TEXT("property path '%s' has no usable segments"), *Path));
		}

		// Struct must describe the memory at Container at each step, so the two change together.
		// Owner is the innermost UObject: for "Settings.Limit" with a struct Settings, Container
		// moves into the struct but Owner stays the root.
		const UStruct* Struct = Root->GetClass();
		void* Container = Root;
		UObject* Owner = Root;
		for (int32 Index = 0; Index < Segments.Num(); ++Index)
		{
			const FString& Segment = Segments[Index];
			const bool bLast = Index == Segments.Num() - 1;
			FProperty* Property = FindSegment(Struct, Segment);
			// Only a first segment with more to follow may name a component, since a component
			// alone gives no property to return.
			if (!Property && Index == 0 && !bLast)
			{
				// Properties win over components of the same name: the component is only the fallback.
				if (UActorComponent* Component = FindComponentOnActor(Cast<AActor>(Root), Segment))
				{
					Struct = Component->GetClass();
					Container = Component;
					Owner = Component;
					continue;
				}
			}
			if (!Property)
			{
				const FString Nearest = SuggestNearestProperty(Struct, Segment);
				const FString Suggestion = Nearest.IsEmpty() ? FString() : FString::Printf(TEXT(" (did you mean '%s'?)"), *Nearest);
				return Fail(OutResolved, OutError,
					FString::Printf(TEXT("no property '%s' on %s (path '%s', segment %d of %d)%s"), *Segment, *TypeName(Struct), *Path, Index + 1,
						Segments.Num(), *Suggestion));
			}

			void* Value = Property->ContainerPtrToValuePtr<void>(Container);
			if (bLast)
			{
				OutResolved.Property = Property;
				OutResolved.ValuePtr = Value;
				OutResolved.Owner = Owner;
				return true;
			}

			if (const FStructProperty* StructProperty = CastField<FStructProperty>(Property))
			{
				Struct = StructProperty->Struct;
				Container = Value;
			}
			else if (const FObjectPropertyBase* ObjectProperty = CastField<FObjectPropertyBase>(Property))
			{
				// A reference that yields no object ends the walk here, before its class is asked
				// for.
				UObject* Referenced = ObjectProperty->GetObjectPropertyValue(Value);
				if (!Referenced)
				{
					return Fail(OutResolved, OutError,
						FString::Printf(TEXT("'%s' is null on %s \u2014 cannot descend to '%s' (path '%s')"), *Segment, *TypeName(Struct),
							*Segments[Index + 1], *Path));
				}
				// The object's actual class is used, not the type the property declares, so
				// members added by a subclass can be reached.
				Struct = Referenced->GetClass();
				Container = Referenced;
				Owner = Referenced;
			}
			else
			{
				return Fail(OutResolved, OutError,
					FString::Printf(TEXT("cannot descend through '%s' (%s) on %s \u2014 only structs and object references are navigable, and ")
									TEXT("containers (TArray/TMap/TSet) are not indexable in a path (path '%s')"),
						*Segment, *Property->GetClass()->GetName(), *TypeName(Struct), *Path));
			}
		}
		return false;
	}

	// Object names are tried on all components before class names, so a component named exactly as
	// asked wins over an earlier one that only matches by class. By class, the first match in the
	// list is taken.
	UActorComponent* FindComponentOnActor(AActor* Actor, const FString& Name)
	{
		if (!Actor)
		{
			return nullptr;
		}
		TArray<UActorComponent*> Components;
		Actor->GetComponents(Components);
		const FName ObjectName(*Name);
		for (UActorComponent* Component : Components)
		{
			if (Component && Component->GetFName() == ObjectName)
			{
				return Component;
			}
		}
		for (UActorComponent* Component : Components)
		{
			if (!Component)
			{
				continue;
			}
			const UClass* Class = Component->GetClass();
			const FString ClassName = Class->GetName();
			// The C++ spelling ("UStaticMeshComponent") is accepted as well as the engine's class name.
			if (ClassName.Equals(Name, ESearchCase::IgnoreCase) || ClassName.Equals(TEXT("U") + Name, ESearchCase::IgnoreCase)
				|| (FString(Class->GetPrefixCPP()) + ClassName).Equals(Name, ESearchCase::IgnoreCase))
			{
				return Component;
			}
		}
		return nullptr;
	}

	FString SuggestNearestProperty(const UStruct* Struct, const FString& Name)
	{
		using namespace PropertyPathDetail;
		if (!Struct || Name.IsEmpty())
		{
			return FString();
		}
		const bool bUserDefined = IsUserDefinedStruct(Struct);
		FString Best;
		int32 BestDistance = MAX_int32;
		for (TFieldIterator<FProperty> It(Struct, EFieldIteratorFlags::IncludeSuper, EFieldIteratorFlags::IncludeDeprecated); It; ++It)
		{
			FString Candidate = bUserDefined ? It->GetAuthoredName() : FString();
			if (Candidate.IsEmpty())
			{
				Candidate = It->GetName();
			}
			// A strict comparison keeps the first of several equally close names.
			const int32 Distance = CaseInsensitiveEditDistance(Name, Candidate);
			if (Distance < BestDistance)
			{
				BestDistance = Distance;
				Best = MoveTemp(Candidate);
			}
		}
		// The allowed distance grows with the name: 5 characters allow 2 edits, 12 allow 4. With
		// no properties at all BestDistance stays at its maximum, and the answer is empty.
		const int32 Allowed = FMath::Max(2, Name.Len() / 3);
		return BestDistance <= Allowed ? Best : FString();
	}
}
