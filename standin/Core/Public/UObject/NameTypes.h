// Stand-in for the engine's UObject/NameTypes.h: FName, EName and NAME_None.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

#include <iosfwd>

enum EName : uint32
{
	NAME_None = 0,
};

enum EFindName
{
	// Only find an existing name; a name never added gives NAME_None.
	FNAME_Find,
	FNAME_Add,
};

enum class ENameCase : uint8
{
	CaseSensitive,
	IgnoreCase,
};

#define NAME_NO_NUMBER_INTERNAL 0
#define NAME_EXTERNAL_TO_INTERNAL(x) ((x) + 1)
#define NAME_INTERNAL_TO_EXTERNAL(x) ((x) - 1)
#define NAME_SIZE 1024

namespace StandIn::Private
{
	// One interned spelling. Spellings that differ only in case share a ComparisonId.
	struct FNameEntry
	{
		FString Plain;
		uint32 ComparisonId = 0;
	};
}

// A name compared and hashed without regard to case. Each FName keeps the spelling it was made
// with. A trailing "_<digits>" (no leading zero) is stored as the number, as in the engine:
// FName("Box_2") has plain name "Box" and GetNumber() 3 (the internal, one-based form).
class FName
{
public:
	constexpr FName() = default;
	constexpr FName(EName) {}
	FName(const TCHAR* Name, EFindName FindType = FNAME_Add);
	FName(const ANSICHAR* Name, EFindName FindType = FNAME_Add);
	FName(const UTF8CHAR* Name, EFindName FindType = FNAME_Add);
	FName(int32 Len, const TCHAR* Name, EFindName FindType = FNAME_Add);
	explicit FName(const FString& Name, EFindName FindType = FNAME_Add);
	// InNumber is the internal number: NAME_NO_NUMBER_INTERNAL or an external number plus one.
	FName(const TCHAR* Name, int32 InNumber);
	FName(FName Other, int32 InNumber)
		: Entry(Other.Entry)
		, Number(InNumber)
	{
	}

	[[nodiscard]] FString ToString() const;
	void ToString(FString& Out) const { Out = ToString(); }
	void AppendString(FString& Out) const { Out += ToString(); }
	[[nodiscard]] FString GetPlainNameString() const;
	[[nodiscard]] int32 GetNumber() const { return Number; }
	void SetNumber(int32 NewNumber) { Number = NewNumber; }

	[[nodiscard]] bool IsNone() const { return ComparisonId() == 0 && Number == NAME_NO_NUMBER_INTERNAL; }
	[[nodiscard]] bool IsValid() const { return true; }

	[[nodiscard]] bool IsEqual(const FName& Other, ENameCase CompareMethod = ENameCase::IgnoreCase, bool bCompareNumber = true) const;

	[[nodiscard]] bool operator==(const FName& Other) const { return ComparisonId() == Other.ComparisonId() && Number == Other.Number; }
	[[nodiscard]] bool operator!=(const FName& Other) const { return !(*this == Other); }
	[[nodiscard]] bool operator==(EName Other) const { return *this == FName(Other); }
	[[nodiscard]] bool operator!=(EName Other) const { return !(*this == Other); }
	[[nodiscard]] bool operator==(const TCHAR* Other) const;
	[[nodiscard]] bool operator!=(const TCHAR* Other) const { return !(*this == Other); }
	[[nodiscard]] bool operator==(const ANSICHAR* Other) const { return *this == *FString(Other); }
	[[nodiscard]] bool operator!=(const ANSICHAR* Other) const { return !(*this == Other); }

	// Lexical order ignoring case, then by number.
	[[nodiscard]] int32 Compare(const FName& Other) const;
	[[nodiscard]] bool LexicalLess(const FName& Other) const { return Compare(Other) < 0; }
	// A stable but meaningless order, cheap to compute.
	[[nodiscard]] bool FastLess(const FName& Other) const
	{
		return ComparisonId() != Other.ComparisonId() ? ComparisonId() < Other.ComparisonId() : Number < Other.Number;
	}

	[[nodiscard]] uint32 GetComparisonId() const { return ComparisonId(); }

private:
	void Init(const TCHAR* Name, int32 Len, EFindName FindType, bool bSplitNumber);
	[[nodiscard]] uint32 ComparisonId() const { return Entry ? Entry->ComparisonId : 0; }

	const StandIn::Private::FNameEntry* Entry = nullptr; // null means "None"
	int32 Number = NAME_NO_NUMBER_INTERNAL;
};

[[nodiscard]] inline uint32 GetTypeHash(const FName& Name)
{
	return Name.GetComparisonId() * 0x9E3779B1u + static_cast<uint32>(Name.GetNumber());
}

// GoogleTest printer, defined with the stand-in's interop helpers.
void PrintTo(const FName& Name, std::ostream* Os);

[[nodiscard]] inline FString LexToString(const FName& Name) { return Name.ToString(); }
inline void LexFromString(FName& OutName, const TCHAR* Buffer) { OutName = FName(Buffer); }

// Orders names lexically, ignoring case (for sorting containers of names).
struct FNameLexicalLess
{
	bool operator()(const FName& A, const FName& B) const { return A.LexicalLess(B); }
};

struct FNameFastLess
{
	bool operator()(const FName& A, const FName& B) const { return A.FastLess(B); }
};
