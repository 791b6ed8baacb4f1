#include "ModuleDescriptor.h"

#include "Containers/UnrealString.h"

namespace
{
	const TCHAR* const PhaseNames[] = {
		TEXT("EarliestPossible"),
		TEXT("PostConfigInit"),
		TEXT("PostSplashScreen"),
		TEXT("PreEarlyLoadingScreen"),
		TEXT("PreLoadingScreen"),
		TEXT("PreDefault"),
		TEXT("Default"),
		TEXT("PostDefault"),
		TEXT("PostEngineInit"),
		TEXT("None"),
	};
	static_assert(sizeof(PhaseNames) / sizeof(PhaseNames[0]) == ELoadingPhase::Max, "one name per phase");
}

namespace ELoadingPhase
{
	ELoadingPhase::Type FromString(const TCHAR* Text)
	{
		const FString Wanted(Text);
		for (int32 Index = 0; Index < ELoadingPhase::Max; ++Index)
		{
			if (Wanted.Equals(PhaseNames[Index], ESearchCase::IgnoreCase))
			{
				return static_cast<ELoadingPhase::Type>(Index);
			}
		}
		return ELoadingPhase::Max;
	}

	const TCHAR* ToString(const ELoadingPhase::Type Value)
	{
		return Value >= 0 && Value < ELoadingPhase::Max ? PhaseNames[Value] : TEXT("Max");
	}
}
