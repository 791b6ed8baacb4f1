#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "StandIn/StringInterop.h"
#include "TessaronActionTypes.h"
#include "TessaronJsonUtils.h"
#include "TessaronToolRegistry.h"

#include <atomic>
#include <string>
#include <vector>

namespace CoreModuleTest
{
	inline TSharedPtr<FJsonObject> Json(const char* Utf8)
	{
		return FTessaronJsonUtils::Parse(StandIn::FromUtf8(Utf8));
	}

	inline std::string Text(const TSharedPtr<FJsonObject>& Object)
	{
		return Object.IsValid() ? StandIn::ToUtf8(FTessaronJsonUtils::Serialize(Object)) : std::string("<null>");
	}

	inline std::string Utf8(const FString& String)
	{
		return StandIn::ToUtf8(String);
	}

	inline FString Str(const std::string& Utf8Text)
	{
		return StandIn::FromUtf8(Utf8Text);
	}

	// The registry is process-wide; each test registers namespaces of its own.
	inline FString UniqueName(const char* Prefix)
	{
		static std::atomic<int> Counter{0};
		return StandIn::FromUtf8(std::string(Prefix) + std::to_string(++Counter));
	}

	inline FTessaronActionHandler EchoHandler()
	{
		return FTessaronActionHandler::CreateLambda([](const TSharedPtr<FJsonObject>&)
		{
			return FTessaronActionResult::Success(MakeShared<FJsonObject>());
		});
	}

	inline std::vector<std::string> Strings(const TSharedPtr<FJsonObject>& Object, const TCHAR* Field)
	{
		std::vector<std::string> Out;
		const TArray<TSharedPtr<FJsonValue>>* Values = nullptr;
		if (Object.IsValid() && Object->TryGetArrayField(Field, Values))
		{
			for (const TSharedPtr<FJsonValue>& Value : *Values)
			{
				Out.push_back(Utf8(Value->AsString()));
			}
		}
		return Out;
	}

	inline std::vector<TSharedPtr<FJsonObject>> Objects(const TSharedPtr<FJsonObject>& Object, const TCHAR* Field)
	{
		std::vector<TSharedPtr<FJsonObject>> Out;
		const TArray<TSharedPtr<FJsonValue>>* Values = nullptr;
		if (Object.IsValid() && Object->TryGetArrayField(Field, Values))
		{
			for (const TSharedPtr<FJsonValue>& Value : *Values)
			{
				Out.push_back(Value->AsObject());
			}
		}
		return Out;
	}

	inline std::vector<std::string> Keys(const TSharedPtr<FJsonObject>& Object)
	{
		std::vector<std::string> Out;
		if (Object.IsValid())
		{
			for (const auto& Pair : Object->Values)
			{
				Out.push_back(Utf8(Pair.Key));
			}
		}
		return Out;
	}
}
