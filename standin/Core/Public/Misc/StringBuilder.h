// Stand-in for the engine's Misc/StringBuilder.h: TStringBuilder and FStringBuilderBase (a minimal subset).
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

#include <string>
#include <string_view>
#include <type_traits>

// Appends text to a growing buffer; ToString() gives a null-terminated pointer valid until the
// next change.
template <typename CharT>
class TStringBuilderBase
{
public:
	using ElementType = CharT;

	TStringBuilderBase() = default;
	TStringBuilderBase(const TStringBuilderBase&) = delete;
	TStringBuilderBase& operator=(const TStringBuilderBase&) = delete;

	[[nodiscard]] int32 Len() const { return static_cast<int32>(Buffer.size()); }
	[[nodiscard]] bool IsEmpty() const { return Buffer.empty(); }
	[[nodiscard]] const CharT* GetData() const { return Buffer.c_str(); }
	[[nodiscard]] const CharT* ToString() const { return Buffer.c_str(); }
	[[nodiscard]] const CharT* operator*() const { return Buffer.c_str(); }
	[[nodiscard]] std::basic_string_view<CharT> ToView() const { return Buffer; }
	[[nodiscard]] CharT LastChar() const { return Buffer.empty() ? CharT(0) : Buffer.back(); }

	void Reset() { Buffer.clear(); }
	void Reserve(int32 Capacity) { Buffer.reserve(static_cast<SIZE_T>(Capacity > 0 ? Capacity : 0)); }

	void RemoveSuffix(int32 Count)
	{
		check(Count >= 0 && Count <= Len());
		Buffer.resize(Buffer.size() - static_cast<SIZE_T>(Count));
	}

	TStringBuilderBase& AppendChar(CharT Char)
	{
		Buffer += Char;
		return *this;
	}

	TStringBuilderBase& Append(const CharT* Str, int32 Count)
	{
		if (Str && Count > 0)
		{
			Buffer.append(Str, static_cast<SIZE_T>(Count));
		}
		return *this;
	}

	TStringBuilderBase& Append(const CharT* Str)
	{
		if (Str)
		{
			Buffer += Str;
		}
		return *this;
	}

	TStringBuilderBase& Append(std::basic_string_view<CharT> Str)
	{
		Buffer += Str;
		return *this;
	}

	TStringBuilderBase& Append(const FString& Str)
		requires std::is_same_v<CharT, TCHAR>
	{
		Buffer.append(*Str, static_cast<SIZE_T>(Str.Len()));
		return *this;
	}

	TStringBuilderBase& Append(const ANSICHAR* Str)
		requires std::is_same_v<CharT, TCHAR>
	{
		return Append(FString(Str));
	}

	template <typename... Types>
	TStringBuilderBase& Appendf(const TCHAR* Fmt, const Types&... Args)
		requires std::is_same_v<CharT, TCHAR>
	{
		return Append(FString::Printf(Fmt, Args...));
	}

	TStringBuilderBase& operator<<(const CharT* Str) { return Append(Str); }
	TStringBuilderBase& operator<<(CharT Char) { return AppendChar(Char); }
	TStringBuilderBase& operator<<(std::basic_string_view<CharT> Str) { return Append(Str); }

	TStringBuilderBase& operator<<(const FString& Str)
		requires std::is_same_v<CharT, TCHAR>
	{
		return Append(Str);
	}

	TStringBuilderBase& operator<<(const ANSICHAR* Str)
		requires std::is_same_v<CharT, TCHAR>
	{
		return Append(Str);
	}

	TStringBuilderBase& operator<<(ANSICHAR Char)
		requires std::is_same_v<CharT, TCHAR>
	{
		return AppendChar(static_cast<CharT>(static_cast<unsigned char>(Char)));
	}

	template <typename IntType>
		requires(std::is_integral_v<IntType> && !std::is_same_v<IntType, bool> && !std::is_same_v<IntType, CharT> &&
				 !std::is_same_v<IntType, ANSICHAR> && !std::is_same_v<IntType, TCHAR> && !std::is_same_v<IntType, UTF8CHAR>)
	TStringBuilderBase& operator<<(IntType Value)
	{
		const std::string Digits = std::to_string(Value);
		for (char Digit : Digits)
		{
			Buffer += static_cast<CharT>(Digit);
		}
		return *this;
	}

private:
	std::basic_string<CharT> Buffer;
};

template <typename CharT, int32 BufferSize>
class TStringBuilderWithBuffer : public TStringBuilderBase<CharT>
{
public:
	TStringBuilderWithBuffer() { this->Reserve(BufferSize); }
};

using FStringBuilderBase = TStringBuilderBase<TCHAR>;
using FAnsiStringBuilderBase = TStringBuilderBase<ANSICHAR>;
using FUtf8StringBuilderBase = TStringBuilderBase<UTF8CHAR>;
using FWideStringBuilderBase = TStringBuilderBase<TCHAR>;

template <int32 BufferSize>
using TStringBuilder = TStringBuilderWithBuffer<TCHAR, BufferSize>;
template <int32 BufferSize>
using TAnsiStringBuilder = TStringBuilderWithBuffer<ANSICHAR, BufferSize>;
template <int32 BufferSize>
using TUtf8StringBuilder = TStringBuilderWithBuffer<UTF8CHAR, BufferSize>;

template <typename CharT>
[[nodiscard]] inline const CharT* GetData(const TStringBuilderBase<CharT>& Builder)
{
	return Builder.GetData();
}

template <typename CharT>
[[nodiscard]] inline int32 GetNum(const TStringBuilderBase<CharT>& Builder)
{
	return Builder.Len();
}

// Makes FString += Builder work, as with the engine's string views.
inline FString& operator+=(FString& Str, const FStringBuilderBase& Builder)
{
	return Str.Append(Builder.GetData(), Builder.Len());
}
