// Stand-in for the engine's Policies/JsonPrintPolicy.h: how the JSON writer puts characters and numbers into its output.
#pragma once

#include "CoreMinimal.h"

#include <charconv>
#include <cmath>

namespace UE::Json::Private
{
	// printf-style number text (%.*g) without the C locale's influence.
	inline void AppendGeneralNumber(FString* Stream, double Value, int32 Precision)
	{
		if (!std::isfinite(Value))
		{
			// Not representable in JSON; null keeps the document readable.
			*Stream += TEXT("null");
			return;
		}
		char Buffer[64];
		const std::to_chars_result Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value, std::chars_format::general, Precision);
		for (const char* It = Buffer; It != Result.ptr; ++It)
		{
			Stream->AppendChar(static_cast<TCHAR>(*It));
		}
	}
}

// The writer's output goes straight into an FString.
template <class CharType>
struct TJsonPrintPolicy
{
	static inline void WriteChar(FString* Stream, CharType Char)
	{
		Stream->AppendChar(static_cast<TCHAR>(Char));
	}

	static inline void WriteString(FString* Stream, const FString& String)
	{
		*Stream += String;
	}

	static inline void WriteString(FString* Stream, const TCHAR* String)
	{
		*Stream += String;
	}

	// Six significant digits (%g), as the engine writes floats; callers widen to double to keep every digit.
	static inline void WriteFloat(FString* Stream, float Value)
	{
		UE::Json::Private::AppendGeneralNumber(Stream, Value, 6);
	}

	// 17 significant digits, so that every double (and every integer up to 2^53) reads back exactly.
	static inline void WriteDouble(FString* Stream, double Value)
	{
		UE::Json::Private::AppendGeneralNumber(Stream, Value, 17);
	}
};
