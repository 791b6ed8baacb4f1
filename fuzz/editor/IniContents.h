// Compares what two parsed ini files hold: section names, each section's keys in order, every value
// of every key, and whether a key with no values was cleared (so an empty array stays empty).
#pragma once

#include "Misc/ConfigCacheIni.h"
#include "StandIn/StringInterop.h"

#include <string>

namespace FuzzSupport
{
	inline bool SameSection(const FConfigSection& A, const FConfigSection& B, std::string& OutWhy)
	{
		const TArray<FName> KeysA = A.GetKeys();
		const TArray<FName> KeysB = B.GetKeys();
		if (KeysA.Num() != KeysB.Num())
		{
			OutWhy = "the number of keys differs";
			return false;
		}
		for (int32 Index = 0; Index < KeysA.Num(); ++Index)
		{
			const std::string Key = StandIn::ToUtf8(KeysA[Index].ToString());
			if (!(KeysA[Index] == KeysB[Index]))
			{
				OutWhy = "key " + Key + " is not where it was";
				return false;
			}
			TArray<FString> ValuesA;
			TArray<FString> ValuesB;
			A.MultiFind(KeysA[Index], ValuesA);
			B.MultiFind(KeysB[Index], ValuesB);
			bool bSameValues = ValuesA.Num() == ValuesB.Num();
			for (int32 Value = 0; bSameValues && Value < ValuesA.Num(); ++Value)
			{
				bSameValues = ValuesA[Value].Equals(ValuesB[Value], ESearchCase::CaseSensitive);
			}
			if (!bSameValues)
			{
				OutWhy = "the values of key " + Key + " differ";
				return false;
			}
			if (ValuesA.Num() == 0 && A.WasCleared(KeysA[Index]) != B.WasCleared(KeysB[Index]))
			{
				OutWhy = "key " + Key + " lost or gained its cleared mark";
				return false;
			}
		}
		return true;
	}
}
