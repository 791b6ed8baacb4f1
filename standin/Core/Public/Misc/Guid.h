// Stand-in for the engine's Misc/Guid.h: FGuid (four 32-bit parts) and its text formats.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Templates/TypeHash.h"

enum class EGuidFormats
{
	// "00000000000000000000000000000000": A, B, C, D as eight upper-case hex digits each.
	Digits,
	// "0123abc456def789abcd123ef4a5b6c7"
	DigitsLower,
	// "00000000-0000-0000-0000-000000000000"
	DigitsWithHyphens,
	// "00000000-0000-0000-0000-000000000000" in lower case (RFC 4122).
	DigitsWithHyphensLower,
	// "{00000000-0000-0000-0000-000000000000}"
	DigitsWithHyphensInBraces,
	// "(00000000-0000-0000-0000-000000000000)"
	DigitsWithHyphensInParentheses,
	// "{0x00000000,0x0000,0x0000,{0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00}}"
	HexValuesInBraces,
	// "00000000-00000000-00000000-00000000"
	UniqueObjectGuid,
	// 22 characters: base64url without padding of the 16 bytes of A, B, C, D in memory order.
	Short,
	// 25 characters of 0-9A-Z: the 128-bit number A:B:C:D in base 36, most significant digit first.
	Base36Encoded,
};

struct FGuid
{
	constexpr FGuid()
		: A(0)
		, B(0)
		, C(0)
		, D(0)
	{
	}

	explicit constexpr FGuid(uint32 InA, uint32 InB, uint32 InC, uint32 InD)
		: A(InA)
		, B(InB)
		, C(InC)
		, D(InD)
	{
	}

	// Parses any supported format; an unparsable text gives the invalid (all-zero) GUID.
	explicit FGuid(const FString& InGuidStr)
	{
		if (!Parse(InGuidStr, *this))
		{
			Invalidate();
		}
	}

	friend constexpr bool operator==(const FGuid& X, const FGuid& Y)
	{
		return ((X.A ^ Y.A) | (X.B ^ Y.B) | (X.C ^ Y.C) | (X.D ^ Y.D)) == 0;
	}

	friend constexpr bool operator!=(const FGuid& X, const FGuid& Y)
	{
		return !(X == Y);
	}

	friend constexpr bool operator<(const FGuid& X, const FGuid& Y)
	{
		return ((X.A < Y.A) ? true : ((X.A > Y.A) ? false : ((X.B < Y.B) ? true : ((X.B > Y.B) ? false : ((X.C < Y.C) ? true : ((X.C > Y.C) ? false : ((X.D < Y.D) ? true : false)))))));
	}

	uint32& operator[](int32 Index)
	{
		switch (Index & 3)
		{
		case 0: return A;
		case 1: return B;
		case 2: return C;
		default: return D;
		}
	}

	const uint32& operator[](int32 Index) const
	{
		switch (Index & 3)
		{
		case 0: return A;
		case 1: return B;
		case 2: return C;
		default: return D;
		}
	}

	void Invalidate()
	{
		A = B = C = D = 0;
	}

	constexpr bool IsValid() const
	{
		return ((A | B | C | D) != 0);
	}

	FString ToString(EGuidFormats Format = EGuidFormats::Digits) const;

	void AppendString(FString& Out, EGuidFormats Format = EGuidFormats::Digits) const;

	// Appends to any TCHAR string builder (anything with Append(const TCHAR*, int32)).
	template <typename BuilderType>
		requires requires(BuilderType& Builder, const TCHAR* Text) { Builder.Append(Text, int32(0)); }
	void AppendString(BuilderType& Builder, EGuidFormats Format = EGuidFormats::Digits) const
	{
		const FString Text = ToString(Format);
		Builder.Append(*Text, Text.Len());
	}

	// A random version-4 GUID from the operating system's random source.
	static FGuid NewGuid();

	// Mixes two GUIDs into a third, as the engine does with HashCombine on each part.
	static FGuid Combine(const FGuid& GuidA, const FGuid& GuidB)
	{
		return FGuid(HashCombine(GuidA.A, GuidB.A), HashCombine(GuidA.B, GuidB.B), HashCombine(GuidA.C, GuidB.C), HashCombine(GuidA.D, GuidB.D));
	}

	// Recognises the format by length and punctuation; false when the text is none of them.
	static bool Parse(const FString& GuidString, FGuid& OutGuid);

	// Accepts only the given format. Hex digits may be of either case.
	static bool ParseExact(const FString& GuidString, EGuidFormats Format, FGuid& OutGuid);

	// Text forms of a GUID property: 32 hex digits.
	bool ExportTextItem(FString& ValueStr, FGuid const& DefaultValue, class UObject* Parent, int32 PortFlags, class UObject* ExportRootScope) const;
	bool ImportTextItem(const TCHAR*& Buffer, int32 PortFlags, class UObject* Parent, class FOutputDevice* ErrorText);

	friend uint32 GetTypeHash(const FGuid& Guid)
	{
		return HashCombineFast(HashCombineFast(Guid.A, Guid.B), HashCombineFast(Guid.C, Guid.D));
	}

	friend FString LexToString(const FGuid& Value)
	{
		return Value.ToString();
	}

	friend void LexFromString(FGuid& Result, const TCHAR* String)
	{
		if (!FGuid::Parse(FString(String), Result))
		{
			Result.Invalidate();
		}
	}

	uint32 A;
	uint32 B;
	uint32 C;
	uint32 D;
};
