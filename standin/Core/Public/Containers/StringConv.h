// Stand-in for the engine's Containers/StringConv.h: conversions between TCHAR, UTF-8, ANSI and wide text.
#pragma once

#include "CoreTypes.h"

#include <string>
#include <string_view>
#include <type_traits>

namespace StandIn::Private
{
	// Decoding rules shared by every conversion:
	// - UTF-8: malformed input (stray continuation bytes, overlong forms, encoded surrogates, values
	//   above U+10FFFF, cut-off sequences) becomes U+FFFD, one per maximal ill-formed subpart.
	// - UTF-16: a surrogate without its partner becomes U+FFFD.
	// - ANSI: each byte is widened as Latin-1. Encoding to ANSI keeps ASCII and writes '?' for the rest.
	std::u32string DecodeUtf8(const char* Source, SIZE_T Length);
	std::u32string DecodeUtf16(const char16_t* Source, SIZE_T Length);
	std::u32string DecodeUtf32(const char32_t* Source, SIZE_T Length);
	std::u32string DecodeLatin1(const char* Source, SIZE_T Length);

	std::string EncodeUtf8(const std::u32string& CodePoints);
	std::u16string EncodeUtf16(const std::u32string& CodePoints);
	std::string EncodeAscii(const std::u32string& CodePoints);

	// Fast paths used by FString and the interop helpers (TCHAR text is UTF-16).
	std::string Utf16ToUtf8(const TCHAR* Source, SIZE_T Length);
	std::basic_string<TCHAR> Utf8ToUtf16(const char* Source, SIZE_T Length);
	// The code point of UTF-8 at Source[Index], as the conversions above read it (U+FFFD for each maximal
	// ill-formed subpart); Index moves past what it read. Index < Length.
	char32_t DecodeUtf8CodePoint(const unsigned char* Source, SIZE_T Length, SIZE_T& Index);

	template <typename CharType>
	SIZE_T CStringLength(const CharType* Source)
	{
		SIZE_T Length = 0;
		if (Source)
		{
			while (Source[Length])
			{
				++Length;
			}
		}
		return Length;
	}

	template <typename CharType>
	std::u32string DecodeAny(const CharType* Source, SIZE_T Length)
	{
		if (!Source || Length == 0)
		{
			return std::u32string();
		}
		if constexpr (std::is_same_v<CharType, char8_t>)
		{
			return DecodeUtf8(reinterpret_cast<const char*>(Source), Length);
		}
		else if constexpr (std::is_same_v<CharType, char> || std::is_same_v<CharType, signed char> || std::is_same_v<CharType, unsigned char>)
		{
			return DecodeLatin1(reinterpret_cast<const char*>(Source), Length);
		}
		else if constexpr (sizeof(CharType) == 2)
		{
			return DecodeUtf16(reinterpret_cast<const char16_t*>(Source), Length);
		}
		else
		{
			static_assert(sizeof(CharType) == 4, "unsupported character type");
			return DecodeUtf32(reinterpret_cast<const char32_t*>(Source), Length);
		}
	}

	template <typename ToType>
	std::basic_string<ToType> EncodeAny(const std::u32string& CodePoints)
	{
		if constexpr (std::is_same_v<ToType, char8_t>)
		{
			const std::string Bytes = EncodeUtf8(CodePoints);
			return std::basic_string<ToType>(reinterpret_cast<const ToType*>(Bytes.data()), Bytes.size());
		}
		else if constexpr (sizeof(ToType) == 1)
		{
			const std::string Bytes = EncodeAscii(CodePoints);
			return std::basic_string<ToType>(reinterpret_cast<const ToType*>(Bytes.data()), Bytes.size());
		}
		else if constexpr (sizeof(ToType) == 2)
		{
			const std::u16string Units = EncodeUtf16(CodePoints);
			return std::basic_string<ToType>(reinterpret_cast<const ToType*>(Units.data()), Units.size());
		}
		else
		{
			std::basic_string<ToType> Out;
			Out.reserve(CodePoints.size());
			for (char32_t CodePoint : CodePoints)
			{
				Out += static_cast<ToType>(CodePoint);
			}
			return Out;
		}
	}
}

// Owns the converted, null-terminated text; Get() stays valid while the object lives. Used as a
// temporary, it lives until the end of the full expression, as in the engine.
template <typename ToType>
class TStringConversionResult
{
public:
	TStringConversionResult() = default;
	explicit TStringConversionResult(std::basic_string<ToType>&& InText)
		: Text(std::move(InText))
	{
	}

	const ToType* Get() const { return Text.c_str(); }
	int32 Length() const { return static_cast<int32>(Text.size()); }

private:
	std::basic_string<ToType> Text;
};

template <typename ToType, typename FromType>
TStringConversionResult<ToType> StringCast(const FromType* Source, int32 Length)
{
	if (!Source || Length <= 0)
	{
		return TStringConversionResult<ToType>();
	}
	if constexpr (std::is_same_v<ToType, FromType>)
	{
		return TStringConversionResult<ToType>(std::basic_string<ToType>(Source, static_cast<SIZE_T>(Length)));
	}
	else if constexpr (std::is_same_v<ToType, char> && std::is_same_v<FromType, char16_t>)
	{
		// StringCast<ANSICHAR> keeps ASCII only, like the engine's ANSI conversion.
		return TStringConversionResult<ToType>(StandIn::Private::EncodeAscii(StandIn::Private::DecodeUtf16(Source, static_cast<SIZE_T>(Length))));
	}
	else
	{
		return TStringConversionResult<ToType>(StandIn::Private::EncodeAny<ToType>(StandIn::Private::DecodeAny(Source, static_cast<SIZE_T>(Length))));
	}
}

template <typename ToType, typename FromType>
TStringConversionResult<ToType> StringCast(const FromType* Source)
{
	return StringCast<ToType>(Source, static_cast<int32>(StandIn::Private::CStringLength(Source)));
}

// TCHAR to UTF-8 bytes; Get() gives char pointers, as the engine's converter does.
class FTCHARToUTF8
{
public:
	explicit FTCHARToUTF8(const TCHAR* Source)
		: FTCHARToUTF8(Source, static_cast<int32>(StandIn::Private::CStringLength(Source)))
	{
	}

	FTCHARToUTF8(const TCHAR* Source, int32 SourceLength)
		: Text(Source && SourceLength > 0 ? StandIn::Private::Utf16ToUtf8(Source, static_cast<SIZE_T>(SourceLength)) : std::string())
	{
	}

	const ANSICHAR* Get() const { return Text.c_str(); }
	int32 Length() const { return static_cast<int32>(Text.size()); }

private:
	std::string Text;
};

// UTF-8 bytes (char or char8_t) to TCHAR.
class FUTF8ToTCHAR
{
public:
	explicit FUTF8ToTCHAR(const ANSICHAR* Source)
		: FUTF8ToTCHAR(Source, static_cast<int32>(StandIn::Private::CStringLength(Source)))
	{
	}

	FUTF8ToTCHAR(const ANSICHAR* Source, int32 SourceLength)
		: Text(Source && SourceLength > 0 ? StandIn::Private::Utf8ToUtf16(Source, static_cast<SIZE_T>(SourceLength)) : std::basic_string<TCHAR>())
	{
	}

	explicit FUTF8ToTCHAR(const UTF8CHAR* Source)
		: FUTF8ToTCHAR(reinterpret_cast<const ANSICHAR*>(Source))
	{
	}

	FUTF8ToTCHAR(const UTF8CHAR* Source, int32 SourceLength)
		: FUTF8ToTCHAR(reinterpret_cast<const ANSICHAR*>(Source), SourceLength)
	{
	}

	const TCHAR* Get() const { return Text.c_str(); }
	int32 Length() const { return static_cast<int32>(Text.size()); }

private:
	std::basic_string<TCHAR> Text;
};

using FTCHARToANSI = TStringConversionResult<ANSICHAR>;
using FANSIToTCHAR = TStringConversionResult<TCHAR>;
using FTCHARToWChar = TStringConversionResult<WIDECHAR>;
using FWCharToTCHAR = TStringConversionResult<TCHAR>;

namespace StringConv
{
	// Whether a UTF-16 code unit is the first half of a surrogate pair.
	inline bool IsHighSurrogate(const uint32 Codepoint) { return Codepoint >= 0xD800 && Codepoint <= 0xDBFF; }
}

#define TCHAR_TO_UTF8(Str) const_cast<ANSICHAR*>(FTCHARToUTF8((const TCHAR*)(Str)).Get())
#define UTF8_TO_TCHAR(Str) const_cast<TCHAR*>(FUTF8ToTCHAR((const ANSICHAR*)(Str)).Get())
#define TCHAR_TO_ANSI(Str) const_cast<ANSICHAR*>(StringCast<ANSICHAR>(static_cast<const TCHAR*>(Str)).Get())
#define ANSI_TO_TCHAR(Str) const_cast<TCHAR*>(StringCast<TCHAR>(static_cast<const ANSICHAR*>(Str)).Get())
#define TCHAR_TO_WCHAR(Str) const_cast<WIDECHAR*>(StringCast<WIDECHAR>(static_cast<const TCHAR*>(Str)).Get())
#define WCHAR_TO_TCHAR(Str) const_cast<TCHAR*>(StringCast<TCHAR>(static_cast<const WIDECHAR*>(Str)).Get())
