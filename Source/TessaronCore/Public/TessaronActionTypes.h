#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"

// What every action handler returns: a success with its result object, or a failure with a code.
struct FTessaronActionResult
{
	bool bSuccess = false;
	TSharedPtr<FJsonObject> Result;
	FString ErrorMessage;
	int32 ErrorCode = 0;
	TSharedPtr<FJsonValue> ErrorData;

	static FTessaronActionResult Success(const TSharedPtr<FJsonObject>& InResult)
	{
		FTessaronActionResult Out;
		Out.bSuccess = true;
		Out.Result = InResult;
		return Out;
	}

	static FTessaronActionResult Error(const FString& Message, int32 Code)
	{
		FTessaronActionResult Out;
		Out.bSuccess = false;
		Out.ErrorMessage = Message;
		Out.ErrorCode = Code;
		return Out;
	}
};

// The public description of one registered action. Copies share the schema object.
struct FTessaronActionInfo
{
	FString Namespace;
	FString Action;
	FString Description;
	FString Category;
	TSharedPtr<FJsonObject> ParamSchema;
	bool bRequiresPIE = false;
};

// Takes the call's parameter object (never null by the time it runs) and returns the outcome.
DECLARE_DELEGATE_RetVal_OneParam(FTessaronActionResult, FTessaronActionHandler, const TSharedPtr<FJsonObject>& /*Params*/);

// MCP tool annotations of one namespace's tool; the default value is what a namespace without any gets.
struct FTessaronDispatcherAnnotations
{
	bool bReadOnlyHint = false;
	bool bDestructiveHint = false;
	bool bIdempotentHint = false;
	FString Title;
};
