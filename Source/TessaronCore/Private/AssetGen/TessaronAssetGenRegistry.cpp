/*
 * Keeps the session totals of generation credits and picks the active provider for assets, audio
 * and video. A caller reserves an estimate against a cap and receives a hold; handing the hold to
 * a job ties the amount to the job id, charges for that job turn held credits into spent ones, and
 * the end of the job gives back the rest. The asset and audio registries share one pool, while
 * video has its own. A lock guards the counters of a total, and an epoch raised on reset disowns
 * older holds.
 */
#include "TessaronAssetGenRegistry.h"

#include "TessaronAsyncJobRegistry.h"
#include "TessaronSettings.h"

#include <limits>

FTessaronCreditHold::~FTessaronCreditHold()
{
	Release();
}

FTessaronCreditHold::FTessaronCreditHold(FTessaronCreditHold&& Other)
	: Total(Other.Total)
	, Amount(Other.Amount)
	, Epoch(Other.Epoch)
{
	Other.Total = nullptr;
	Other.Amount = 0;
}

FTessaronCreditHold& FTessaronCreditHold::operator=(FTessaronCreditHold&& Other)
{
	if (this != &Other)
	{
		// The hold this object already has goes back first; overwriting it would leave its credits
		// counted as held with nothing left to return them.
		Release();
		Total = Other.Total;
		Amount = Other.Amount;
		Epoch = Other.Epoch;
		Other.Total = nullptr;
		Other.Amount = 0;
	}
	return *this;
}

void FTessaronCreditHold::Release()
{
	if (Total)
	{
		Total->GiveBack(Amount, Epoch);
		Total = nullptr;
		Amount = 0;
	}
}

// Moves the reservation from this object to the job's entry without changing the held sum. An
// empty hold is ignored, so a second call does nothing.
void FTessaronCreditHold::HandToJob(const FString& JobId)
{
	if (!Total)
	{
		return;
	}
	FTessaronCreditTotal* Owner = Total;
	Owner->ObserveJobEnds();
	Owner->HoldForJob(JobId, Amount, Epoch);
	Total = nullptr;
	Amount = 0;
	// The end of the job releases the hold as it happens; the watch covers a job that is no longer held at all.
	// The pools are process-wide singletons, so the owner outlives the watch.
	FTessaronAsyncJobRegistry::Get().WhenComplete(JobId, [Owner, JobId](bool, const FTessaronAsyncJob&) { Owner->ReleaseJob(JobId); });
}

// Adds one finish observer per total, however many holds are handed over. The registry is called
// after the lock is dropped, so this total's lock is not held during that call.
void FTessaronCreditTotal::ObserveJobEnds()
{
	{
		FScopeLock ScopeLock(&Lock);
		if (bObservingJobEnds)
		{
			return;
		}
		bObservingJobEnds = true;
	}
	// Released in the step that completes, fails or cancels the job: a cap check right after it must not count
	// the credits of a job that has ended.
	FTessaronAsyncJobRegistry::Get().AddFinishObserver([this](const FString& JobId) { ReleaseJob(JobId); });
}

// Committed includes the held part, which is split off here: 120 committed with 30 held, "already
// spent" and "cents" give "90 cents already spent + 30 cents reserved by running jobs".
FString DescribeCreditsCommitted(int32 Committed, int32 Held, const TCHAR* SpentWords, const TCHAR* Unit)
{
	const int32 Reserved = FMath::Clamp(Held, 0, FMath::Max(0, Committed));
	const FString Suffix = (Unit && *Unit) ? FString(TEXT(" ")) + Unit : FString();
	FString Text = FString::Printf(TEXT("%d%s %s"), Committed - Reserved, *Suffix, SpentWords);
	if (Reserved > 0)
	{
		// Held credits are not spent: they come back when the running job ends without spending them.
		Text += FString::Printf(TEXT(" + %d%s reserved by running jobs"), Reserved, *Suffix);
	}
	return Text;
}

// The caller must hold Lock. The sum is taken in 64 bits and stops at the int32 maximum instead of
// wrapping to a negative number.
int32 FTessaronCreditTotal::CommittedLocked() const
{
	return static_cast<int32>(FMath::Min<int64>(static_cast<int64>(Spent) + Held, std::numeric_limits<int32>::max()));
}

void FTessaronCreditTotal::Add(int32 Amount)
{
	if (Amount <= 0)
	{
		return;
	}
	FScopeLock ScopeLock(&Lock);
	const int64 Sum = static_cast<int64>(Spent) + Amount;
	Spent = static_cast<int32>(FMath::Min<int64>(Sum, std::numeric_limits<int32>::max()));
}

// Charges a job by turning its held credits into spent ones. With 30 held, a charge of 20 leaves
// 10 held and the committed sum unchanged; a charge of 50 uses up the 30 and raises the committed
// sum by 20. A job without an entry is still charged in full.
void FTessaronCreditTotal::AddForJob(const FString& JobId, int32 Amount)
{
	if (Amount <= 0)
	{
		return;
	}
	FScopeLock ScopeLock(&Lock);
	const int64 Sum = static_cast<int64>(Spent) + Amount;
	Spent = static_cast<int32>(FMath::Min<int64>(Sum, std::numeric_limits<int32>::max()));
	if (int64* Hold = JobHolds.Find(JobId))
	{
		const int64 Taken = FMath::Min<int64>(*Hold, Amount);
		*Hold -= Taken;
		Held -= Taken;
	}
}

int32 FTessaronCreditTotal::Read() const
{
	FScopeLock ScopeLock(&Lock);
	return Spent;
}

int32 FTessaronCreditTotal::ReadHeld() const
{
	FScopeLock ScopeLock(&Lock);
	return static_cast<int32>(FMath::Min<int64>(Held, std::numeric_limits<int32>::max()));
}

void FTessaronCreditTotal::Reset()
{
	FScopeLock ScopeLock(&Lock);
	Spent = 0;
	Held = 0;
	JobHolds.Reset();
	// Without the new epoch, a hold of 30 taken before the reset would later take 30 off the holds
	// of the new session.
	++Epoch;
}

bool FTessaronCreditTotal::WouldExceed(int32 Estimate, int32 Cap, int32& OutSpent, int32* OutHeld) const
{
	FScopeLock ScopeLock(&Lock);
	OutSpent = CommittedLocked();
	if (OutHeld)
	{
		*OutHeld = static_cast<int32>(FMath::Min<int64>(Held, OutSpent));
	}
	// A cap of 0 or less means no limit, and reaching the cap exactly is allowed: with 60 spent,
	// 30 held and a cap of 100, an estimate of 10 passes and 11 does not.
	return Cap > 0 && static_cast<int64>(Spent) + Held + static_cast<int64>(Estimate) > static_cast<int64>(Cap);
}

// Checks and holds under one lock, so two requests of 60 against a cap of 100 can't both pass.
// OutSpent reports the committed sum before this request, held credits included, on success and
// refusal alike.
bool FTessaronCreditTotal::Reserve(int32 Estimate, int32 Cap, int32& OutSpent, FTessaronCreditHold& OutHold, int32* OutHeld)
{
	// An old hold goes back first, so a retry is not refused because of its own earlier
	// reservation. OutHold stays empty when the cap refuses.
	OutHold.Release();
	FScopeLock ScopeLock(&Lock);
	OutSpent = CommittedLocked();
	if (OutHeld)
	{
		*OutHeld = static_cast<int32>(FMath::Min<int64>(Held, OutSpent));
	}
	if (Cap > 0 && static_cast<int64>(Spent) + Held + static_cast<int64>(Estimate) > static_cast<int64>(Cap))
	{
		return false;
	}
	const int32 Amount = FMath::Max(0, Estimate);
	Held += Amount;
	OutHold.Total = this;
	OutHold.Amount = Amount;
	OutHold.Epoch = Epoch;
	return true;
}

void FTessaronCreditTotal::GiveBack(int32 Amount, uint64 HoldEpoch)
{
	FScopeLock ScopeLock(&Lock);
	if (HoldEpoch == Epoch)
	{
		Held = FMath::Max<int64>(0, Held - Amount);
	}
}

// Held is not raised, because Reserve has counted the amount already. Two holds for one job add up
// under its id, and a hold from before a reset is dropped.
void FTessaronCreditTotal::HoldForJob(const FString& JobId, int32 Amount, uint64 HoldEpoch)
{
	FScopeLock ScopeLock(&Lock);
	if (HoldEpoch == Epoch)
	{
		JobHolds.FindOrAdd(JobId) += Amount;
	}
}

// Gives back what the job's charges have not used. Removing the entry makes a repeat call do
// nothing, which matters because the finish observer and the completion watch can both call this
// for one job.
void FTessaronCreditTotal::ReleaseJob(const FString& JobId)
{
	FScopeLock ScopeLock(&Lock);
	int64 Remaining = 0;
	if (JobHolds.RemoveAndCopyValue(JobId, Remaining))
	{
		Held = FMath::Max<int64>(0, Held - Remaining);
	}
}

FTessaronGenCreditPool& FTessaronGenCreditPool::Get()
{
	static FTessaronGenCreditPool Pool;
	return Pool;
}

FTessaronVideoCreditPool& FTessaronVideoCreditPool::Get()
{
	static FTessaronVideoCreditPool Pool;
	return Pool;
}

FTessaronAssetGenRegistry& FTessaronAssetGenRegistry::Get()
{
	static FTessaronAssetGenRegistry Registry;
	return Registry;
}

ITessaronAssetGenProvider* FTessaronAssetGenRegistry::ResolveActive() const
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	if (!Settings || !Settings->bAssetGenEnabled)
	{
		return nullptr;
	}
	// The cases are the enum's numeric values, so reordering the enum would switch vendors; an
	// unknown value gives no provider.
	switch (static_cast<uint8>(Settings->AssetGenVendor))
	{
	case 0:
		return Resolve(TEXT("meshy"));
	case 1:
		return Resolve(TEXT("tripo"));
	default:
		return nullptr;
	}
}

bool FTessaronAssetGenRegistry::WouldExceedCap(int32 Estimate, int32& OutCap, int32& OutSpent) const
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	OutCap = Settings ? Settings->AssetGenSessionCreditCap : 0;
	return FTessaronGenCreditPool::Get().WouldExceedCap(Estimate, OutCap, OutSpent);
}

bool FTessaronAssetGenRegistry::ReserveCredits(int32 Estimate, int32& OutCap, int32& OutSpent, FTessaronCreditHold& OutHold, int32* OutHeld)
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	OutCap = Settings ? Settings->AssetGenSessionCreditCap : 0;
	return FTessaronGenCreditPool::Get().ReserveCredits(Estimate, OutCap, OutSpent, OutHold, OutHeld);
}

void FTessaronAssetGenRegistry::AddSpentCredits(int32 Credits)
{
	FTessaronGenCreditPool::Get().AddSpentCredits(Credits);
}

void FTessaronAssetGenRegistry::AddSpentCredits(const FString& JobId, int32 Credits)
{
	FTessaronGenCreditPool::Get().AddSpentCredits(JobId, Credits);
}

int32 FTessaronAssetGenRegistry::GetSpentCredits() const
{
	return FTessaronGenCreditPool::Get().GetSpentCredits();
}

void FTessaronAssetGenRegistry::ResetSession()
{
	FTessaronGenCreditPool::Get().ResetSession();
}

FTessaronAudioGenRegistry& FTessaronAudioGenRegistry::Get()
{
	static FTessaronAudioGenRegistry Registry;
	return Registry;
}

ITessaronAudioGenProvider* FTessaronAudioGenRegistry::ResolveActive() const
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	if (!Settings || !Settings->bAudioGenEnabled)
	{
		return nullptr;
	}
	switch (static_cast<uint8>(Settings->AudioGenVendor))
	{
	case 0:
		return Resolve(TEXT("elevenlabs"));
	case 1:
		return Resolve(TEXT("stable_audio"));
	case 2:
		return Resolve(TEXT("fish_audio"));
	default:
		return nullptr;
	}
}

bool FTessaronAudioGenRegistry::WouldExceedCap(int32 Estimate, int32& OutCap, int32& OutSpent) const
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	// The audio cap is its own setting, but it is checked against the pool shared with asset
	// generation.
	OutCap = Settings ? Settings->AudioGenSessionCreditCap : 0;
	return FTessaronGenCreditPool::Get().WouldExceedCap(Estimate, OutCap, OutSpent);
}

bool FTessaronAudioGenRegistry::ReserveCredits(int32 Estimate, int32& OutCap, int32& OutSpent, FTessaronCreditHold& OutHold, int32* OutHeld)
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	OutCap = Settings ? Settings->AudioGenSessionCreditCap : 0;
	return FTessaronGenCreditPool::Get().ReserveCredits(Estimate, OutCap, OutSpent, OutHold, OutHeld);
}

void FTessaronAudioGenRegistry::AddSpentCredits(int32 Credits)
{
	FTessaronGenCreditPool::Get().AddSpentCredits(Credits);
}

void FTessaronAudioGenRegistry::AddSpentCredits(const FString& JobId, int32 Credits)
{
	FTessaronGenCreditPool::Get().AddSpentCredits(JobId, Credits);
}

int32 FTessaronAudioGenRegistry::GetSpentCredits() const
{
	return FTessaronGenCreditPool::Get().GetSpentCredits();
}

void FTessaronAudioGenRegistry::ResetSession()
{
	FTessaronGenCreditPool::Get().ResetSession();
}

FTessaronVideoGenRegistry& FTessaronVideoGenRegistry::Get()
{
	static FTessaronVideoGenRegistry Registry;
	return Registry;
}

ITessaronVideoGenProvider* FTessaronVideoGenRegistry::ResolveActive() const
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	if (!Settings || !Settings->bVideoGenEnabled || static_cast<uint8>(Settings->VideoGenVendor) != 0)
	{
		return nullptr;
	}
	return Resolve(TEXT("fal_ai"));
}

bool FTessaronVideoGenRegistry::WouldExceedCap(int32 Estimate, int32& OutCap, int32& OutSpent) const
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	OutCap = Settings ? Settings->VideoGenSessionCreditCap : 0;
	return FTessaronVideoCreditPool::Get().WouldExceedCap(Estimate, OutCap, OutSpent);
}

bool FTessaronVideoGenRegistry::ReserveCents(int32 Estimate, int32& OutCap, int32& OutSpent, FTessaronCreditHold& OutHold, int32* OutHeld)
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	OutCap = Settings ? Settings->VideoGenSessionCreditCap : 0;
	return FTessaronVideoCreditPool::Get().ReserveCents(Estimate, OutCap, OutSpent, OutHold, OutHeld);
}

void FTessaronVideoGenRegistry::AddSpentCents(int32 Cents)
{
	FTessaronVideoCreditPool::Get().AddSpentCents(Cents);
}

void FTessaronVideoGenRegistry::AddSpentCents(const FString& JobId, int32 Cents)
{
	FTessaronVideoCreditPool::Get().AddSpentCents(JobId, Cents);
}

int32 FTessaronVideoGenRegistry::GetSpentCents() const
{
	return FTessaronVideoCreditPool::Get().GetSpentCents();
}

void FTessaronVideoGenRegistry::ResetSession()
{
	FTessaronVideoCreditPool::Get().ResetSession();
}

// Default for a provider without rigging. It answers within the call, so a caller must have its
// state ready before it starts a rig.
void ITessaronAssetGenProvider::StartRigModel(const FAssetGenRigRequest& Request, const FString& JobId,
	TFunction<void(FAssetGenRigResult)> OnComplete)
{
	FAssetGenRigResult Result;
	Result.ErrorMessage = FString::Printf(TEXT("provider '%s' does not support model rigging"), *GetVendorId());
	OnComplete(MoveTemp(Result));
}
