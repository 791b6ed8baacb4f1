#include "UObject/NameTypes.h"

#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>

namespace
{
	using StandIn::Private::FNameEntry;

	// The table lives for the whole process (names may be used during static destruction), so it
	// is allocated once and never freed.
	class FNameTable
	{
	public:
		static FNameTable& Get()
		{
			static FNameTable* const Table = new FNameTable();
			return *Table;
		}

		// Returns null for "None" (any case), or when bAdd is false and the name is unknown.
		const FNameEntry* FindOrAdd(std::u16string_view Plain, bool bAdd)
		{
			std::u16string Folded(Plain);
			for (char16_t& Char : Folded)
			{
				Char = static_cast<char16_t>(StandIn::Private::FoldAsciiForCompare(Char));
			}
			if (Folded.empty() || Folded == u"none")
			{
				return nullptr;
			}

			std::lock_guard<std::mutex> Lock(Mutex);
			const auto Exact = BySpelling.find(std::u16string(Plain));
			if (Exact != BySpelling.end())
			{
				return Exact->second;
			}
			auto Comparison = ComparisonIds.find(Folded);
			if (Comparison == ComparisonIds.end())
			{
				if (!bAdd)
				{
					return nullptr;
				}
				Comparison = ComparisonIds.emplace(Folded, static_cast<uint32>(ComparisonIds.size() + 1)).first;
			}
			FNameEntry* Entry = new FNameEntry();
			Entry->Plain = FString::ConstructFromPtrSize(Plain.data(), static_cast<int32>(Plain.size()));
			Entry->ComparisonId = Comparison->second;
			BySpelling.emplace(std::u16string(Plain), Entry);
			return Entry;
		}

	private:
		std::mutex Mutex;
		std::unordered_map<std::u16string, uint32> ComparisonIds;
		std::unordered_map<std::u16string, const FNameEntry*> BySpelling;
	};

	// Splits "Name_12" into "Name" and the internal number 13. Digits with a leading zero (other
	// than a lone "0") or too many to fit stay part of the name.
	bool SplitNumber(const TCHAR* Name, int32 Len, int32& OutPlainLen, int32& OutNumber)
	{
		int32 DigitStart = Len;
		while (DigitStart > 0 && Name[DigitStart - 1] >= TEXT('0') && Name[DigitStart - 1] <= TEXT('9'))
		{
			--DigitStart;
		}
		const int32 DigitCount = Len - DigitStart;
		if (DigitCount == 0 || DigitCount > 10 || DigitStart < 2 || Name[DigitStart - 1] != TEXT('_'))
		{
			return false;
		}
		if (Name[DigitStart] == TEXT('0') && DigitCount > 1)
		{
			return false;
		}
		int64 Value = 0;
		for (int32 Index = DigitStart; Index < Len; ++Index)
		{
			Value = Value * 10 + (Name[Index] - TEXT('0'));
		}
		if (Value >= std::numeric_limits<int32>::max())
		{
			return false;
		}
		OutPlainLen = DigitStart - 1;
		OutNumber = NAME_EXTERNAL_TO_INTERNAL(static_cast<int32>(Value));
		return true;
	}
}

void FName::Init(const TCHAR* Name, int32 Len, EFindName FindType, bool bSplitNumber)
{
	Entry = nullptr;
	Number = NAME_NO_NUMBER_INTERNAL;
	if (!Name || Len <= 0)
	{
		return;
	}
	int32 PlainLen = Len;
	int32 ParsedNumber = NAME_NO_NUMBER_INTERNAL;
	if (bSplitNumber && SplitNumber(Name, Len, PlainLen, ParsedNumber))
	{
		Number = ParsedNumber;
	}
	else
	{
		PlainLen = Len;
	}
	Entry = FNameTable::Get().FindOrAdd(std::u16string_view(Name, static_cast<SIZE_T>(PlainLen)), FindType == FNAME_Add);
	if (!Entry && FindType == FNAME_Find)
	{
		const std::u16string_view Plain(Name, static_cast<SIZE_T>(PlainLen));
		const bool bIsNoneSpelling = Plain.size() == 4 && FString::ConstructFromPtrSize(Plain.data(), 4) == TEXT("None");
		if (!bIsNoneSpelling)
		{
			Number = NAME_NO_NUMBER_INTERNAL; // an unknown name finds nothing
		}
	}
}

FName::FName(const TCHAR* Name, EFindName FindType)
{
	Init(Name, FCString::Strlen(Name), FindType, true);
}

FName::FName(const ANSICHAR* Name, EFindName FindType)
{
	const FString Wide(Name);
	Init(*Wide, Wide.Len(), FindType, true);
}

FName::FName(const UTF8CHAR* Name, EFindName FindType)
{
	const FString Wide(Name);
	Init(*Wide, Wide.Len(), FindType, true);
}

FName::FName(int32 Len, const TCHAR* Name, EFindName FindType)
{
	Init(Name, Len, FindType, true);
}

FName::FName(const FString& Name, EFindName FindType)
{
	Init(*Name, Name.Len(), FindType, true);
}

FName::FName(const TCHAR* Name, int32 InNumber)
{
	Init(Name, FCString::Strlen(Name), FNAME_Add, false);
	Number = InNumber;
}

FString FName::GetPlainNameString() const
{
	return Entry ? Entry->Plain : FString(TEXT("None"));
}

FString FName::ToString() const
{
	FString Result = GetPlainNameString();
	if (Number != NAME_NO_NUMBER_INTERNAL)
	{
		Result += FString::Printf(TEXT("_%d"), NAME_INTERNAL_TO_EXTERNAL(Number));
	}
	return Result;
}

bool FName::IsEqual(const FName& Other, ENameCase CompareMethod, bool bCompareNumber) const
{
	if (bCompareNumber && Number != Other.Number)
	{
		return false;
	}
	if (CompareMethod == ENameCase::IgnoreCase)
	{
		return ComparisonId() == Other.ComparisonId();
	}
	return GetPlainNameString().Equals(Other.GetPlainNameString(), ESearchCase::CaseSensitive);
}

bool FName::operator==(const TCHAR* Other) const
{
	if (!Other)
	{
		return IsNone();
	}
	return ToString() == Other || (IsNone() && *Other == 0);
}

int32 FName::Compare(const FName& Other) const
{
	if (ComparisonId() != Other.ComparisonId())
	{
		const int32 Result = GetPlainNameString().Compare(Other.GetPlainNameString(), ESearchCase::IgnoreCase);
		if (Result != 0)
		{
			return Result;
		}
	}
	return Number == Other.Number ? 0 : (Number < Other.Number ? -1 : 1);
}
