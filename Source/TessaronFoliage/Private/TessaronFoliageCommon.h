#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronActionTypes.h"
#include "TessaronParamSchema.h"
#include "TessaronToolRegistry.h"

// What every foliage handler file shares: the error form and the registration of an action.
namespace TessaronFoliageCommon
{
	// Every foliage failure, parameter errors included, carries this code.
	constexpr int32 ErrorCode = -32603;

	inline FTessaronActionResult Fail(const FString& Message)
	{
		return FTessaronActionResult::Error(Message, ErrorCode);
	}

	void Register(FTessaronToolRegistry& Registry, const TCHAR* Action, const TCHAR* Description,
		FTessaronActionResult (*Handler)(const TSharedPtr<FJsonObject>&), const TSharedPtr<FJsonObject>& Schema);

	// An optional number; Default when absent or not a number.
	inline double NumberOr(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, double Default)
	{
		double Value = Default;
		return Params->TryGetNumberField(Name, Value) ? Value : Default;
	}

	// An optional bool; unset when absent or not a bool.
	inline TOptional<bool> OptionalBool(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name)
	{
		bool Value = false;
		return Params->TryGetBoolField(Name, Value) ? TOptional<bool>(Value) : TOptional<bool>();
	}
}
