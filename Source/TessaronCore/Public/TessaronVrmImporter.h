#pragma once

#include "CoreMinimal.h"
#include "Features/IModularFeature.h"

class UObject;

// An importer of .vrm and .vrma files that another module may register under the modular feature
// "TessaronVrmImporter"; the first one registered is used.
class ITessaronVrmImporter : public IModularFeature
{
public:
	static FName GetModularFeatureName() { return FName(TEXT("TessaronVrmImporter")); }

	// Creates the assets of SourceFile under the long package path DestinationPath and lists them in
	// OutObjects; false with OutError when the import failed (objects already listed stay).
	virtual bool Import(const FString& SourceFile, const FString& DestinationPath, TArray<UObject*>& OutObjects, FString& OutError) = 0;
};
