// FRandomStream's text form, used in logs.
#include "Math/RandomStream.h"
#include "Containers/UnrealString.h"

FString FRandomStream::ToString() const
{
	return FString::Printf(TEXT("FRandomStream(InitialSeed=%i, Seed=%u)"), InitialSeed, Seed);
}
