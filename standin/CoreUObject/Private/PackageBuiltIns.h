// Engine content built in memory (registered through StandIn::RegisterBuiltInPackage).
#pragma once

#include "CoreMinimal.h"
#include "StandIn/PackageFiles.h"

namespace StandIn::Private
{
	bool IsBuiltInPackage(const FString& PackageName);
	// The builder of a built-in package, else null.
	FBuiltInPackageBuilder FindBuiltInPackage(const FString& PackageName);
}
