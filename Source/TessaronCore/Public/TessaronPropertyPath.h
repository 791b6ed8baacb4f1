#pragma once

#include "CoreMinimal.h"

class AActor;
class FProperty;
class UActorComponent;
class UObject;
class UStruct;

// Dotted property paths ("RelativeLocation.X", "StaticMeshComponent0.RelativeLocation") resolved against an
// object to the address of the value they name. Containers are not entered; the bracketed path grammar with
// indices is a separate facility.
namespace Tessaron::PropertyPath
{
	// Non-owning pointers into engine-owned objects; the value address stays valid while Owner lives.
	struct FResolvedPath
	{
		// The leaf property the last segment names.
		FProperty* Property = nullptr;
		// The leaf value, inside Owner or inside a struct value nested in it.
		void* ValuePtr = nullptr;
		// The last object reached: the root, an object reached through a reference, or a component.
		UObject* Owner = nullptr;

		bool IsValid() const { return Property != nullptr && ValuePtr != nullptr; }
	};

	// Walks Path from Root. On failure the record is all null and OutError holds one message naming the
	// segment, the type searched, the whole path and, when there is one, the nearest property name.
	TESSARONCORE_API bool ResolveValuePtr(UObject* Root, const FString& Path, FResolvedPath& OutResolved, FString& OutError);

	// The actor's first component whose object name is Name, else the first whose class is named Name.
	TESSARONCORE_API UActorComponent* FindComponentOnActor(AActor* Actor, const FString& Name);

	// The property of Struct (supers and deprecated ones included) nearest to Name by case-insensitive
	// edit distance, when it is within max(2, Len/3) edits; else empty.
	TESSARONCORE_API FString SuggestNearestProperty(const UStruct* Struct, const FString& Name);
}
