#pragma once

// Small readers of action parameters shared by the asset generation handlers (image, video, fal, 3D,
// character and rigging).

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronActionTypes.h"
#include "TessaronSettings.h"

namespace TessaronAssetGenParams
{
	constexpr int32 InvalidParams = -32602;
	constexpr int32 Refused = -32603;
	constexpr int32 MaxPromptChars = 800;
	inline const TCHAR* DisabledMessage()
	{
		return TEXT("Asset generation is disabled. Enable in Project Settings → Plugins → Dravik → Asset Generation.");
	}

	inline bool IsAssetGenEnabled()
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		return Settings && Settings->bAssetGenEnabled;
	}

	inline FString String(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, const FString& Default = FString())
	{
		FString Value;
		return Params.IsValid() && Params->TryGetStringField(Name, Value) ? Value : Default;
	}

	inline bool Has(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name)
	{
		return Params.IsValid() && Params->HasField(Name);
	}

	inline double Number(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, double Default)
	{
		double Value = Default;
		return Params.IsValid() && Params->TryGetNumberField(Name, Value) ? Value : Default;
	}

	// Truncated toward zero and kept inside int32.
	inline int32 Int(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, int32 Default)
	{
		const double Value = Number(Params, Name, Default);
		return Value > -2147483648.0 && Value < 2147483648.0 ? static_cast<int32>(Value) : Default;
	}

	inline bool Bool(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, bool Default)
	{
		bool Value = Default;
		if (Params.IsValid())
		{
			Params->TryGetBoolField(Name, Value);
		}
		return Value;
	}

	// The required prompt: missing (absent, not a string, empty) or above the ceiling gives an error reply.
	inline bool ReadPrompt(const TSharedPtr<FJsonObject>& Params, FString& OutPrompt, FTessaronActionResult& OutError, const TCHAR* CeilingTail)
	{
		OutPrompt = String(Params, TEXT("prompt"));
		if (OutPrompt.IsEmpty())
		{
			OutError = FTessaronActionResult::Error(TEXT("Missing or empty required param: prompt"), InvalidParams);
			return false;
		}
		if (OutPrompt.Len() > MaxPromptChars)
		{
			OutError = FTessaronActionResult::Error(FString::Printf(TEXT("prompt exceeds 800-char ceiling (%d chars).%s"), OutPrompt.Len(), CeilingTail), InvalidParams);
			return false;
		}
		return true;
	}

	// What every prompt-driven handler checks first: the params object, the prompt, then the switch.
	inline bool CheckPromptCall(const TSharedPtr<FJsonObject>& Params, FString& OutPrompt, FTessaronActionResult& OutError, const TCHAR* CeilingTail)
	{
		if (!Params.IsValid())
		{
			OutError = FTessaronActionResult::Error(TEXT("Missing params object"), InvalidParams);
			return false;
		}
		if (!ReadPrompt(Params, OutPrompt, OutError, CeilingTail))
		{
			return false;
		}
		if (!IsAssetGenEnabled())
		{
			OutError = FTessaronActionResult::Error(DisabledMessage(), Refused);
			return false;
		}
		return true;
	}
}
