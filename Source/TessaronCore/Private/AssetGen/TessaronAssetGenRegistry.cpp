#include "TessaronAssetGenRegistry.h"

#include "TessaronSettings.h"

#include <limits>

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

int32 FTessaronCreditTotal::Read() const
{
	FScopeLock ScopeLock(&Lock);
	return Spent;
}

void FTessaronCreditTotal::Reset()
{
	FScopeLock ScopeLock(&Lock);
	Spent = 0;
}

bool FTessaronCreditTotal::WouldExceed(int32 Estimate, int32 Cap, int32& OutSpent) const
{
	OutSpent = Read();
	return Cap > 0 && static_cast<int64>(OutSpent) + static_cast<int64>(Estimate) > static_cast<int64>(Cap);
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

void FTessaronAssetGenRegistry::AddSpentCredits(int32 Credits)
{
	FTessaronGenCreditPool::Get().AddSpentCredits(Credits);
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
	OutCap = Settings ? Settings->AudioGenSessionCreditCap : 0;
	return FTessaronGenCreditPool::Get().WouldExceedCap(Estimate, OutCap, OutSpent);
}

void FTessaronAudioGenRegistry::AddSpentCredits(int32 Credits)
{
	FTessaronGenCreditPool::Get().AddSpentCredits(Credits);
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

void FTessaronVideoGenRegistry::AddSpentCents(int32 Cents)
{
	FTessaronVideoCreditPool::Get().AddSpentCents(Cents);
}

int32 FTessaronVideoGenRegistry::GetSpentCents() const
{
	return FTessaronVideoCreditPool::Get().GetSpentCents();
}

void FTessaronVideoGenRegistry::ResetSession()
{
	FTessaronVideoCreditPool::Get().ResetSession();
}

void ITessaronAssetGenProvider::StartRigModel(const FAssetGenRigRequest& Request, const FString& JobId,
	TFunction<void(FAssetGenRigResult)> OnComplete)
{
	FAssetGenRigResult Result;
	Result.ErrorMessage = FString::Printf(TEXT("provider '%s' does not support model rigging"), *GetVendorId());
	OnComplete(MoveTemp(Result));
}
