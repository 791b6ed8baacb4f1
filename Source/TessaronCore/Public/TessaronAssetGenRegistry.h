#pragma once

// Provider registries (one provider per vendor id) and the session credit pools that the caps check.

#include "CoreMinimal.h"
#include "HAL/CriticalSection.h"
#include "Misc/ScopeLock.h"
#include "Templates/UniquePtr.h"
#include "TessaronAssetGenProviders.h"

// Owns one provider per vendor id (ids compare without case); registering an id again destroys the
// provider it replaces. Lookups return plain pointers: providers change only at module start and stop.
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
		TUniquePtr<TProvider> Replaced;
		FScopeLock ScopeLock(&Lock);
		const FString VendorId = Provider->GetVendorId();
		Providers.RemoveAndCopyValue(VendorId, Replaced);
		Providers.Add(VendorId, MoveTemp(Provider));
	}

	void UnregisterProvider(const FString& VendorId)
	{
		TUniquePtr<TProvider> Removed;
		FScopeLock ScopeLock(&Lock);
		if (Providers.Num() > 0)
		{
			Providers.RemoveAndCopyValue(VendorId, Removed);
		}
	}

	TProvider* Resolve(const FString& VendorId) const
	{
		FScopeLock ScopeLock(&Lock);
		const TUniquePtr<TProvider>* Found = Providers.Find(VendorId);
		return Found ? Found->Get() : nullptr;
	}

	bool HasProvider(const FString& VendorId) const
	{
		return Resolve(VendorId) != nullptr;
	}

protected:
	TTessaronGenProviderRegistry() = default;
	~TTessaronGenProviderRegistry() = default;

private:
	mutable FCriticalSection Lock;
	TMap<FString, TUniquePtr<TProvider>> Providers;
};

// A session total that only grows until ResetSession; estimates are never reserved in it.
class TESSARONCORE_API FTessaronCreditTotal
{
public:
	// Amounts of 0 or less are ignored; the total stops at the largest int32 instead of wrapping.
	void Add(int32 Amount);
	int32 Read() const;
	void Reset();
	// True when Cap > 0 and Spent + Estimate > Cap, added in 64 bits so large values cannot wrap.
	bool WouldExceed(int32 Estimate, int32 Cap, int32& OutSpent) const;

private:
	mutable FCriticalSection Lock;
	int32 Spent = 0;
};

// Credits spent this session by asset and audio generation together.
class TESSARONCORE_API FTessaronGenCreditPool
{
public:
	static FTessaronGenCreditPool& Get();
	void AddSpentCredits(int32 Credits) { Total.Add(Credits); }
	int32 GetSpentCredits() const { return Total.Read(); }
	void ResetSession() { Total.Reset(); }
	bool WouldExceedCap(int32 Estimate, int32 Cap, int32& OutSpent) const { return Total.WouldExceed(Estimate, Cap, OutSpent); }

private:
	FTessaronGenCreditPool() = default;
	FTessaronCreditTotal Total;
};

// US cents spent this session by video generation.
class TESSARONCORE_API FTessaronVideoCreditPool
{
public:
	static FTessaronVideoCreditPool& Get();
	void AddSpentCents(int32 Cents) { Total.Add(Cents); }
	int32 GetSpentCents() const { return Total.Read(); }
	void ResetSession() { Total.Reset(); }
	bool WouldExceedCap(int32 Estimate, int32 Cap, int32& OutSpent) const { return Total.WouldExceed(Estimate, Cap, OutSpent); }

private:
	FTessaronVideoCreditPool() = default;
	FTessaronCreditTotal Total;
};

class TESSARONCORE_API FTessaronAssetGenRegistry : public TTessaronGenProviderRegistry<ITessaronAssetGenProvider>
{
public:
	static FTessaronAssetGenRegistry& Get();
	// Null unless asset generation is on and the chosen vendor has a provider.
	ITessaronAssetGenProvider* ResolveActive() const;
	bool WouldExceedCap(int32 Estimate, int32& OutCap, int32& OutSpent) const;
	void AddSpentCredits(int32 Credits);
	int32 GetSpentCredits() const;
	// Clears the pool shared with audio generation.
	void ResetSession();

private:
	FTessaronAssetGenRegistry() = default;
};

class TESSARONCORE_API FTessaronAudioGenRegistry : public TTessaronGenProviderRegistry<ITessaronAudioGenProvider>
{
public:
	static FTessaronAudioGenRegistry& Get();
	ITessaronAudioGenProvider* ResolveActive() const;
	bool WouldExceedCap(int32 Estimate, int32& OutCap, int32& OutSpent) const;
	void AddSpentCredits(int32 Credits);
	int32 GetSpentCredits() const;
	void ResetSession();

private:
	FTessaronAudioGenRegistry() = default;
};

class TESSARONCORE_API FTessaronVideoGenRegistry : public TTessaronGenProviderRegistry<ITessaronVideoGenProvider>
{
public:
	static FTessaronVideoGenRegistry& Get();
	ITessaronVideoGenProvider* ResolveActive() const;
	bool WouldExceedCap(int32 Estimate, int32& OutCap, int32& OutSpent) const;
	void AddSpentCents(int32 Cents);
	int32 GetSpentCents() const;
	void ResetSession();

private:
	FTessaronVideoGenRegistry() = default;
};
