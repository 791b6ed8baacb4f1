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

class FTessaronCreditTotal;

// What a cap refusal counts, in words: "57 already spent + 15 reserved by running jobs" from Committed 72 and
// Held 15 ("57 already spent" when nothing is held). SpentWords is "already spent" or "spent"; Unit, when not
// empty, follows each number ("cents").
TESSARONCORE_API FString DescribeCreditsCommitted(int32 Committed, int32 Held, const TCHAR* SpentWords, const TCHAR* Unit = TEXT(""));

// Credits set aside for one paid job from the moment its cap check passes: handed to the job once it exists,
// they count against the cap until the job reports what it spent or ends. A hold never handed to a job gives
// its credits back when it is destroyed (a handler that refuses after the check).
class TESSARONCORE_API FTessaronCreditHold
{
public:
	FTessaronCreditHold() = default;
	~FTessaronCreditHold();
	FTessaronCreditHold(FTessaronCreditHold&& Other);
	FTessaronCreditHold& operator=(FTessaronCreditHold&& Other);
	FTessaronCreditHold(const FTessaronCreditHold&) = delete;
	FTessaronCreditHold& operator=(const FTessaronCreditHold&) = delete;

	// The job keeps the credits: each amount it reports spent takes that much out of the hold, and what is
	// left goes back when the job is completed, failed, canceled or no longer held.
	void HandToJob(const FString& JobId);
	int32 GetAmount() const { return Amount; }

private:
	friend class FTessaronCreditTotal;
	void Release();

	FTessaronCreditTotal* Total = nullptr;
	int32 Amount = 0;
	uint64 Epoch = 0;
};

// A session total that only grows until ResetSession, and the credits that running jobs hold against the cap.
class TESSARONCORE_API FTessaronCreditTotal
{
public:
	// Amounts of 0 or less are ignored; the total stops at the largest int32 instead of wrapping.
	void Add(int32 Amount);
	// As Add, and the job's hold shrinks by the amount (never below 0).
	void AddForJob(const FString& JobId, int32 Amount);
	// The spent total alone, without what running jobs hold.
	int32 Read() const;
	// Forgets the spent total and every hold.
	void Reset();
	// True when Cap > 0 and Spent + Held + Estimate > Cap, added in 64 bits so large values cannot wrap.
	// OutSpent is the spent total and the credits held, so a refusal counts what running jobs may still spend.
	bool WouldExceed(int32 Estimate, int32 Cap, int32& OutSpent, int32* OutHeld = nullptr) const;
	// WouldExceed and, when it passes, the estimate set aside in OutHold, as one step: two checks cannot
	// both pass on the same room.
	// OutHeld, when given, is the part of OutSpent that running jobs hold.
	bool Reserve(int32 Estimate, int32 Cap, int32& OutSpent, FTessaronCreditHold& OutHold, int32* OutHeld = nullptr);
	// The credits held now, by jobs and by holds not yet handed to one.
	int32 ReadHeld() const;

private:
	friend class FTessaronCreditHold;
	void GiveBack(int32 Amount, uint64 HoldEpoch);
	void HoldForJob(const FString& JobId, int32 Amount, uint64 HoldEpoch);
	void ReleaseJob(const FString& JobId);
	// Once per total: every job end releases what that job still holds.
	void ObserveJobEnds();
	int32 CommittedLocked() const;

	mutable FCriticalSection Lock;
	int32 Spent = 0;
	int64 Held = 0;
	// Job id to the credits it still holds.
	TMap<FString, int64> JobHolds;
	// Bumped by Reset, so a hold taken before it gives nothing back after it.
	uint64 Epoch = 0;
	bool bObservingJobEnds = false;
};

// Credits spent this session by asset and audio generation together.
class TESSARONCORE_API FTessaronGenCreditPool
{
public:
	static FTessaronGenCreditPool& Get();
	void AddSpentCredits(int32 Credits) { Total.Add(Credits); }
	void AddSpentCredits(const FString& JobId, int32 Credits) { Total.AddForJob(JobId, Credits); }
	int32 GetSpentCredits() const { return Total.Read(); }
	int32 GetHeldCredits() const { return Total.ReadHeld(); }
	void ResetSession() { Total.Reset(); }
	bool WouldExceedCap(int32 Estimate, int32 Cap, int32& OutSpent) const { return Total.WouldExceed(Estimate, Cap, OutSpent); }
	bool ReserveCredits(int32 Estimate, int32 Cap, int32& OutSpent, FTessaronCreditHold& OutHold, int32* OutHeld = nullptr) { return Total.Reserve(Estimate, Cap, OutSpent, OutHold, OutHeld); }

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
	void AddSpentCents(const FString& JobId, int32 Cents) { Total.AddForJob(JobId, Cents); }
	int32 GetSpentCents() const { return Total.Read(); }
	int32 GetHeldCents() const { return Total.ReadHeld(); }
	void ResetSession() { Total.Reset(); }
	bool WouldExceedCap(int32 Estimate, int32 Cap, int32& OutSpent) const { return Total.WouldExceed(Estimate, Cap, OutSpent); }
	bool ReserveCents(int32 Estimate, int32 Cap, int32& OutSpent, FTessaronCreditHold& OutHold, int32* OutHeld = nullptr) { return Total.Reserve(Estimate, Cap, OutSpent, OutHold, OutHeld); }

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
	// The cap check that also sets the estimate aside for the job about to start (see FTessaronCreditHold).
	bool ReserveCredits(int32 Estimate, int32& OutCap, int32& OutSpent, FTessaronCreditHold& OutHold, int32* OutHeld = nullptr);
	void AddSpentCredits(int32 Credits);
	// What the job spent, taken out of its hold.
	void AddSpentCredits(const FString& JobId, int32 Credits);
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
	bool ReserveCredits(int32 Estimate, int32& OutCap, int32& OutSpent, FTessaronCreditHold& OutHold, int32* OutHeld = nullptr);
	void AddSpentCredits(int32 Credits);
	void AddSpentCredits(const FString& JobId, int32 Credits);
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
	bool ReserveCents(int32 Estimate, int32& OutCap, int32& OutSpent, FTessaronCreditHold& OutHold, int32* OutHeld = nullptr);
	void AddSpentCents(int32 Cents);
	void AddSpentCents(const FString& JobId, int32 Cents);
	int32 GetSpentCents() const;
	void ResetSession();

private:
	FTessaronVideoGenRegistry() = default;
};
