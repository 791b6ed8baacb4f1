#pragma once

#include "../core/TessaronTestUtils.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "TessaronActionTypes.h"
#include "TessaronToolRegistry.h"

#include <string>
#include <vector>

namespace CoreModuleTest
{
	using TessaronTest::Json;
	using TessaronTest::Str;
	using TessaronTest::Text;
	using TessaronTest::UniqueName;
	using TessaronTest::Utf8;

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
