// Small helpers shared by the Json module's tests: parse and write text, compare it exactly.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "Policies/CondensedJsonPrintPolicy.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"
#include "StandIn/StringInterop.h"

#include <string>

namespace JsonTest
{
	// UTF-8 copy: exact (case-sensitive) comparison and readable failure output.
	inline std::string Utf8(const FString& Text)
	{
		return StandIn::ToUtf8(Text);
	}

	inline FString FromUtf8(const std::string& Text)
	{
		return StandIn::FromUtf8(Text);
	}

	// The pretty writer's line break, so that expectations read the same on every platform.
	inline std::string Lines(std::string Text)
	{
		const std::string Terminator = Utf8(FString(LINE_TERMINATOR));
		std::string Out;
		for (char Char : Text)
		{
			if (Char == '\n')
			{
				Out += Terminator;
			}
			else
			{
				Out.push_back(Char);
			}
		}
		return Out;
	}

	inline TSharedPtr<FJsonValue> ParseValue(const std::string& Text)
	{
		TSharedPtr<FJsonValue> Value;
		if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(FromUtf8(Text)), Value))
		{
			return nullptr;
		}
		return Value;
	}

	inline TSharedPtr<FJsonObject> ParseObject(const std::string& Text)
	{
		TSharedPtr<FJsonObject> Object;
		if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(FromUtf8(Text)), Object))
		{
			return nullptr;
		}
		return Object;
	}

	inline std::string Condensed(const TSharedPtr<FJsonObject>& Object)
	{
		FString Out;
		const TSharedRef<TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>> Writer = TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Out);
		FJsonSerializer::Serialize(Object.ToSharedRef(), Writer);
		return Utf8(Out);
	}

	inline std::string Pretty(const TSharedPtr<FJsonObject>& Object)
	{
		FString Out;
		const TSharedRef<TJsonWriter<>> Writer = TJsonWriterFactory<>::Create(&Out);
		FJsonSerializer::Serialize(Object.ToSharedRef(), Writer);
		return Utf8(Out);
	}

	// Any value at the top level, condensed.
	inline std::string CondensedValue(const TSharedPtr<FJsonValue>& Value)
	{
		FString Out;
		const TSharedRef<TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>> Writer = TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Out);
		FJsonSerializer::Serialize(Value, FString(), Writer);
		return Utf8(Out);
	}

	inline std::string PrettyValue(const TSharedPtr<FJsonValue>& Value)
	{
		FString Out;
		const TSharedRef<TJsonWriter<>> Writer = TJsonWriterFactory<>::Create(&Out);
		FJsonSerializer::Serialize(Value, FString(), Writer);
		return Utf8(Out);
	}
}
