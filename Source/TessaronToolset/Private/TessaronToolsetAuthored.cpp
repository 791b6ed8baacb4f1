#include "TessaronToolsetActions.h"
#include "TessaronToolsetStore.h"

#include "Misc/ScopeLock.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"

TMap<FString, FTessaronAuthoredTool> GAuthoredTools;
FCriticalSection GAuthoredToolsLock;

bool FTessaronToolsetActions::IsToolsetInvokeAllowed()
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	return Settings && Settings->bAllowToolsetInvoke;
}

void FTessaronToolsetActions::RegisterAuthoredTool(FTessaronToolRegistry& Registry, const FString& Name, const FString& Description,
	const TSharedPtr<FJsonObject>& ParamsSchema, const FString& Code, bool bPersisted, const FString& Path)
{
	const TSharedPtr<FJsonObject> Schema = ParamsSchema.IsValid() ? ParamsSchema : MakeShared<FJsonObject>();
	Registry.RegisterAction(Namespace, Name, Description, FTessaronActionHandler::CreateStatic(&FTessaronToolsetActions::InvokeAuthoredTool, FString(Name)),
		Schema, TEXT("authored"), &FTessaronToolsetActions::IsToolsetInvokeAllowed,
		TEXT("Toolset invocation disabled \u2014 enable 'Allow Toolset Invoke' in Project Settings \u2192 Plugins \u2192 Dravik \u2192 Action Gates."));

	FScopeLock Guard(&GAuthoredToolsLock);
	// Removed first so that the key takes the new spelling.
	GAuthoredTools.Remove(Name);
	GAuthoredTools.Add(Name, FTessaronAuthoredTool{Code, Description, ParamsSchema, bPersisted, Path});
}

FTessaronActionResult FTessaronToolsetActions::InvokeAuthoredTool(const TSharedPtr<FJsonObject>& Params, FString ToolName)
{
	TSharedPtr<FJsonObject> Clean = MakeShared<FJsonObject>();
	if (Params.IsValid())
	{
		for (const TPair<FString, TSharedPtr<FJsonValue>>& Field : Params->Values)
		{
			if (Field.Key.Equals(TEXT("_tessaron_session_id"), ESearchCase::IgnoreCase) || Field.Key.Equals(TEXT("_mcp_nonce"), ESearchCase::IgnoreCase))
			{
				continue;
			}
			Clean->SetField(Field.Key, Field.Value);
		}
	}
	TSharedPtr<FJsonObject> Request = MakeShared<FJsonObject>();
	Request->SetStringField(TEXT("name"), ToolName);
	Request->SetObjectField(TEXT("params"), Clean);
	FString BridgeError;
	const TSharedPtr<FJsonObject> Reply = RunToolsetEntry(TEXT("_invoke_from_file"), Request, BridgeError);
	if (!Reply.IsValid())
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("toolset '%s' bridge failure: %s"), *ToolName, *BridgeError), -32603);
	}
	bool bOk = false;
	Reply->TryGetBoolField(TEXT("ok"), bOk);
	if (bOk)
	{
		const TSharedPtr<FJsonValue> Value = Reply->TryGetField(TEXT("result"));
		if (Value.IsValid() && Value->Type == EJson::Object)
		{
			return FTessaronActionResult::Success(Value->AsObject());
		}
		TSharedPtr<FJsonObject> Wrapped = MakeShared<FJsonObject>();
		Wrapped->SetField(TEXT("result"), Value.IsValid() ? Value : MakeShared<FJsonValueNull>());
		return FTessaronActionResult::Success(Wrapped);
	}
	FString ErrorType;
	FString Error;
	FString Traceback;
	Reply->TryGetStringField(TEXT("error_type"), ErrorType);
	Reply->TryGetStringField(TEXT("error"), Error);
	Reply->TryGetStringField(TEXT("traceback"), Traceback);
	TSharedPtr<FJsonObject> Data = MakeShared<FJsonObject>();
	if (!ErrorType.IsEmpty())
	{
		Data->SetStringField(TEXT("error_type"), ErrorType);
	}
	if (!Traceback.IsEmpty())
	{
		Data->SetStringField(TEXT("traceback"), Traceback);
	}
	FTessaronActionResult Failure = FTessaronActionResult::Error(
		FString::Printf(TEXT("%s: %s"), ErrorType.IsEmpty() ? TEXT("ToolError") : *ErrorType, *Error), -32603);
	Failure.ErrorData = MakeShared<FJsonValueObject>(Data);
	return Failure;
}
