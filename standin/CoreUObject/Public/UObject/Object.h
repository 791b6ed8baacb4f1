// Stand-in for the engine's UObject/Object.h: the base of every engine object, with the edit hooks our modules call.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"

class COREUOBJECT_API UObject
{
public:
	UObject() = default;
	virtual ~UObject() = default;

	// Runs after the object's properties were loaded from config.
	virtual void PostInitProperties() {}

	// Called after a property was changed from code or a details panel; objects broadcast their change
	// events from here.
	virtual void PostEditChange() {}

	UObject(const UObject&) = delete;
	UObject& operator=(const UObject&) = delete;
};
