// Stand-in for the engine's UObject/GCObject.h: an object outside the UObject world that holds UObjects and
// reports them to the garbage collector while it lives.
#pragma once

#include "CoreMinimal.h"

class FReferenceCollector;

class COREUOBJECT_API FGCObject
{
public:
	FGCObject();
	FGCObject(const FGCObject&);
	FGCObject& operator=(const FGCObject&) { return *this; }
	virtual ~FGCObject();

	virtual void AddReferencedObjects(FReferenceCollector& Collector) = 0;
	virtual FString GetReferencerName() const = 0;
};
