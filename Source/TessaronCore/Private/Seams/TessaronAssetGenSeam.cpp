#include "Seams/TessaronAssetGenSeam.h"

#include "Misc/ScopeLock.h"

FTessaronAssetGenRegistry& FTessaronAssetGenRegistry::Get()
{
	static FTessaronAssetGenRegistry Registry;
	return Registry;
}

FTessaronAudioGenRegistry& FTessaronAudioGenRegistry::Get()
{
	static FTessaronAudioGenRegistry Registry;
	return Registry;
}

FTessaronVideoGenRegistry& FTessaronVideoGenRegistry::Get()
{
	static FTessaronVideoGenRegistry Registry;
	return Registry;
}

FTessaronGenCreditPool& FTessaronGenCreditPool::Get()
{
	static FTessaronGenCreditPool Pool;
	return Pool;
}

void FTessaronGenCreditPool::ResetSession()
{
	FScopeLock ScopeLock(&Lock);
	SpentCredits = 0.0;
}

void FTessaronAssetGenActions::Register(FTessaronToolRegistry& Registry)
{
}

void FTessaronAssetGen3DActions::Register(FTessaronToolRegistry& Registry)
{
}

void FTessaronAssetGenFalActions::Register(FTessaronToolRegistry& Registry)
{
}

void FTessaronAudioGenActions::Register(FTessaronToolRegistry& Registry)
{
}
