#include "TessaronAssetImportRegistry.h"

#include "Misc/ScopeLock.h"

FTessaronAssetImportRegistry& FTessaronAssetImportRegistry::Get()
{
	static FTessaronAssetImportRegistry Instance;
	return Instance;
}

void FTessaronAssetImportRegistry::RegisterProvider(TUniquePtr<ITessaronAssetImportProvider> Provider)
{
	if (!Provider)
	{
		return;
	}
	FScopeLock Guard(&Lock);
	const FString VendorId = Provider->GetVendorId();
	if (TUniquePtr<ITessaronAssetImportProvider>* Existing = Providers.Find(VendorId))
	{
		*Existing = MoveTemp(Provider);
		return;
	}
	Providers.Add(VendorId, MoveTemp(Provider));
}

void FTessaronAssetImportRegistry::UnregisterProvider(const FString& VendorId)
{
	FScopeLock Guard(&Lock);
	Providers.Remove(VendorId);
}

TArray<FString> FTessaronAssetImportRegistry::ListVendorIds() const
{
	FScopeLock Guard(&Lock);
	TArray<FString> Ids;
	for (const auto& Pair : Providers)
	{
		Ids.Add(Pair.Key);
	}
	return Ids;
}

ITessaronAssetImportProvider* FTessaronAssetImportRegistry::ResolveById(const FString& VendorId) const
{
	FScopeLock Guard(&Lock);
	const TUniquePtr<ITessaronAssetImportProvider>* Found = Providers.Find(VendorId);
	return Found ? Found->Get() : nullptr;
}

ITessaronAssetImportProvider* FTessaronAssetImportRegistry::ResolveByUrl(const FString& Url, FString& OutModelUid) const
{
	OutModelUid.Empty();
	FScopeLock Guard(&Lock);
	for (const auto& Pair : Providers)
	{
		if (Pair.Value && Pair.Value->TryParseUrl(Url, OutModelUid))
		{
			return Pair.Value.Get();
		}
	}
	return nullptr;
}
