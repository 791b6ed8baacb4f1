#pragma once

#include "CoreMinimal.h"
#include "HAL/CriticalSection.h"
#include "TessaronAssetImportTypes.h"
#include "Templates/UniquePtr.h"

// The process-wide owner of the import providers, found by vendor id (any case) or by a page URL.
// Every operation takes the registry's lock for its whole duration.
class TESSARONCORE_API FTessaronAssetImportRegistry
{
public:
	static FTessaronAssetImportRegistry& Get();

	// Null is ignored; a provider with the same id (any case) is deleted and replaced in its slot.
	void RegisterProvider(TUniquePtr<ITessaronAssetImportProvider> Provider);
	void UnregisterProvider(const FString& VendorId);
	TArray<FString> ListVendorIds() const;
	// Not owned by the caller; valid until that id is unregistered.
	ITessaronAssetImportProvider* ResolveById(const FString& VendorId) const;
	// The first provider, in registration order, that claims Url; OutModelUid is emptied first.
	ITessaronAssetImportProvider* ResolveByUrl(const FString& Url, FString& OutModelUid) const;

private:
	FTessaronAssetImportRegistry() = default;

	mutable FCriticalSection Lock;
	TMap<FString, TUniquePtr<ITessaronAssetImportProvider>> Providers;
};
