#pragma once

#include "CoreMinimal.h"
#include "StandIn/StringInterop.h"
#include "TessaronJsonUtils.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace TessaronTest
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

	// The registry is a process-wide singleton; every test works in namespaces of its own.
	inline FString UniqueName(const char* Prefix)
	{
		static std::atomic<int> Counter{0};
		return StandIn::FromUtf8(std::string(Prefix) + "_" + std::to_string(++Counter));
	}

	inline std::string Replace(std::string Text, const std::string& From, const std::string& To)
	{
		for (size_t At = Text.find(From); At != std::string::npos; At = Text.find(From, At + To.size()))
		{
			Text.replace(At, From.size(), To);
		}
		return Text;
	}

	// Sets STRICT_PARAMS for one scope and removes it afterwards.
	class FScopedStrictParams
	{
	public:
		explicit FScopedStrictParams(const char* Value)
		{
			if (Value)
			{
				setenv("STRICT_PARAMS", Value, 1);
			}
			else
			{
				unsetenv("STRICT_PARAMS");
			}
		}
		~FScopedStrictParams() { unsetenv("STRICT_PARAMS"); }
	};
}
