#pragma once

// Stop-gap for the AI asset-generation subsystem (providers, registries, credit pool, the `asset`
// actions) until the issue that builds it replaces this file. The registries hold providers by vendor
// id as the real ones will; the providers carry only their vendor id, and the action groups register
// nothing, so no generation call can reach them.

#include "CoreMinimal.h"
#include "HAL/CriticalSection.h"
#include "Misc/ScopeLock.h"
#include "Templates/UniquePtr.h"

class FTessaronToolRegistry;

class ITessaronAssetGenProvider
{
public:
	virtual ~ITessaronAssetGenProvider() = default;
	virtual FString GetVendorId() const = 0;
};

class ITessaronAudioGenProvider
{
public:
	virtual ~ITessaronAudioGenProvider() = default;
	virtual FString GetVendorId() const = 0;
};

class ITessaronVideoGenProvider
{
public:
	virtual ~ITessaronVideoGenProvider() = default;
	virtual FString GetVendorId() const = 0;
};

// One provider per vendor id; registering an id again replaces (and destroys) the earlier provider.
template <typename TProvider>
class TTessaronGenProviderRegistry
{
public:
	void RegisterProvider(TUniquePtr<TProvider> Provider)
	{
		if (!Provider)
		{
			return;
		}
		const FString VendorId = Provider->GetVendorId();
		FScopeLock ScopeLock(&Lock);
		Providers.Add(VendorId, MoveTemp(Provider));
	}

	void UnregisterProvider(const FString& VendorId)
	{
		TUniquePtr<TProvider> Removed;
		{
			FScopeLock ScopeLock(&Lock);
			Providers.RemoveAndCopyValue(VendorId, Removed);
		}
	}

	bool HasProvider(const FString& VendorId) const
	{
		FScopeLock ScopeLock(&Lock);
		return Providers.Contains(VendorId);
	}

protected:
	TTessaronGenProviderRegistry() = default;

private:
	mutable FCriticalSection Lock;
	TMap<FString, TUniquePtr<TProvider>> Providers;
};

class FTessaronAssetGenRegistry : public TTessaronGenProviderRegistry<ITessaronAssetGenProvider>
{
public:
	static FTessaronAssetGenRegistry& Get();

private:
	FTessaronAssetGenRegistry() = default;
};

class FTessaronAudioGenRegistry : public TTessaronGenProviderRegistry<ITessaronAudioGenProvider>
{
public:
	static FTessaronAudioGenRegistry& Get();

private:
	FTessaronAudioGenRegistry() = default;
};

class FTessaronVideoGenRegistry : public TTessaronGenProviderRegistry<ITessaronVideoGenProvider>
{
public:
	static FTessaronVideoGenRegistry& Get();

private:
	FTessaronVideoGenRegistry() = default;
};

// The session's spent-credit total shared by asset and audio generation.
class FTessaronGenCreditPool
{
public:
	static FTessaronGenCreditPool& Get();
	void ResetSession();

private:
	FTessaronGenCreditPool() = default;
	FCriticalSection Lock;
	double SpentCredits = 0.0;
};

class FMeshyAssetGenProvider : public ITessaronAssetGenProvider
{
public:
	virtual FString GetVendorId() const override { return TEXT("meshy"); }
};

class FElevenLabsAudioGenProvider : public ITessaronAudioGenProvider
{
public:
	virtual FString GetVendorId() const override { return TEXT("elevenlabs"); }
};

class FFalVideoGenProvider : public ITessaronVideoGenProvider
{
public:
	virtual FString GetVendorId() const override { return TEXT("fal_ai"); }
};

// The `asset` action groups; each registers nothing until the generation subsystem is built.
struct FTessaronAssetGenActions
{
	static void Register(FTessaronToolRegistry& Registry);
};

struct FTessaronAssetGen3DActions
{
	static void Register(FTessaronToolRegistry& Registry);
};

struct FTessaronAssetGenFalActions
{
	static void Register(FTessaronToolRegistry& Registry);
};

struct FTessaronAudioGenActions
{
	static void Register(FTessaronToolRegistry& Registry);
};
