// Stand-in for the engine's UObject/Package.h: UPackage, the outermost object of every path.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

class COREUOBJECT_API UPackage : public UObject
{
	GENERATED_BODY()

public:
	UPackage() = default;

	// Whether the package has changes that are not saved yet.
	bool IsDirty() const { return bDirty; }
	void SetDirtyFlag(bool bIsDirty) { bDirty = bIsDirty; }

private:
	bool bDirty = false;
};
