// Stand-in for the engine's ObjectTools.h: replacing the references loaded objects hold.
#pragma once

#include "CoreMinimal.h"
#include "Containers/ArrayView.h"

#ifndef UNREALED_API
#define UNREALED_API
#endif

class UObject;

// One replacement: references to any of Old are to point at New.
struct FReplaceRequest
{
	UObject* New = nullptr;
	TArrayView<UObject*> Old;
};

namespace ObjectTools
{
	// Every reference an object of ObjectsToReplaceWithin holds to an Old object of a request is set to that
	// request's New: its registered properties and what its class reports, not the keys of maps or the
	// elements of sets (the engine rewrites those through serialization). Each changed object is modified
	// (recorded in an open transaction) and its package marked dirty.
	UNREALED_API void ForceReplaceReferences(TArrayView<FReplaceRequest> Requests, TSet<UObject*>& ObjectsToReplaceWithin);
}
