#include "TessaronHttpServer.h"

#include "HAL/PlatformTime.h"
#include "TessaronTelemetrySubsystem.h"
#include "TessaronAsyncJobRegistry.h"
#include "Http/TessaronHttpServerInternal.h"
#include "TessaronJsonUtils.h"
#include "TessaronLog.h"
#include "TessaronParamSchema.h"
#include "TessaronToolCallLog.h"
#include "TessaronToolRegistry.h"

using namespace TessaronHttpServerPrivate;

namespace
{
	const TCHAR* const CoreNamespace = TEXT("dravik");
	const TCHAR* const CoreToolPrefix = TEXT("dravik_");
	constexpr int32 MaxLoggedErrorChars = 200;

	TSharedPtr<FJsonObject> MakeTextContentResult(bool bIsError, const FString& Text)
	{
		TSharedPtr<FJsonObject> Content = MakeShared<FJsonObject>();
		Content->SetStringField(TEXT("type"), TEXT("text"));
		Content->SetStringField(TEXT("text"), Text);
		TArray<TSharedPtr<FJsonValue>> ContentArray;
		ContentArray.Add(MakeShared<FJsonValueObject>(Content));

		TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
		Result->SetBoolField(TEXT("isError"), bIsError);
		Result->SetArrayField(TEXT("content"), ContentArray);
		return Result;
	}

	TSharedPtr<FJsonObject> BuildCoreToolDescriptor(const FTessaronActionInfo& Info)
	{
		TSharedPtr<FJsonObject> Properties;
		TArray<FString> Required;
		FTessaronParamSchema::BuildPublicInputSchema(Info.ParamSchema, Properties, Required);

		TSharedPtr<FJsonObject> InputSchema = MakeShared<FJsonObject>();
		InputSchema->SetStringField(TEXT("type"), TEXT("object"));
		InputSchema->SetObjectField(TEXT("properties"), Properties.IsValid() ? Properties : MakeShared<FJsonObject>());
		if (Required.Num() > 0)
		{
			InputSchema->SetField(TEXT("required"), FTessaronJsonUtils::StringArrayToJson(Required));
		}

		TSharedPtr<FJsonObject> Tool = MakeShared<FJsonObject>();
		Tool->SetStringField(TEXT("name"), FString::Printf(TEXT("dravik_%s"), *Info.Action));
		Tool->SetStringField(TEXT("description"), Info.Description);
		Tool->SetObjectField(TEXT("inputSchema"), InputSchema);
		return Tool;
	}

	TSharedPtr<FJsonObject> BuildDispatcherToolDescriptor(const FTessaronToolRegistry& Registry, const FString& Namespace,
		const TArray<FTessaronActionInfo>& Actions)
	{
		FString Description = Registry.GetNamespaceDescription(Namespace);
		if (Description.IsEmpty())
		{
			Description = FString::Printf(
				TEXT("Query the %s domain. Call dravik_discover(\"%s\") for the action list (name + description); add action_name for one action's param schema."),
				*Namespace, *Namespace);
		}

		TSharedPtr<FJsonObject> ActionProperty = MakeShared<FJsonObject>();
		ActionProperty->SetStringField(TEXT("type"), TEXT("string"));
		if (Namespace.Equals(TEXT("toolset"), ESearchCase::IgnoreCase))
		{
			ActionProperty->SetStringField(TEXT("description"),
				TEXT("The tool to invoke: a management verb (register, unregister, list, get_source, reload) or any runtime-authored tool name. Call dravik_discover(\"toolset\") for the full list and per-tool parameter schemas."));
		}
		else
		{
			ActionProperty->SetStringField(TEXT("description"), TEXT("The action to execute"));
			TArray<FString> Names;
			for (const FTessaronActionInfo& Action : Actions)
			{
				Names.Add(Action.Action);
			}
			ActionProperty->SetField(TEXT("enum"), FTessaronJsonUtils::StringArrayToJson(Names));
		}

		TSharedPtr<FJsonObject> ParamsProperty = MakeShared<FJsonObject>();
		ParamsProperty->SetStringField(TEXT("type"), TEXT("object"));
		ParamsProperty->SetStringField(TEXT("description"), FString::Printf(
			TEXT("Parameters for the action. dravik_discover(\"%s\") is terse by default (name + description); pass action_name=\"<action>\" for that action's full param schema, or detail=true to inline every schema in the namespace."),
			*Namespace));

		TSharedPtr<FJsonObject> Properties = MakeShared<FJsonObject>();
		Properties->SetObjectField(TEXT("action"), ActionProperty);
		Properties->SetObjectField(TEXT("params"), ParamsProperty);

		TSharedPtr<FJsonObject> InputSchema = MakeShared<FJsonObject>();
		InputSchema->SetStringField(TEXT("type"), TEXT("object"));
		InputSchema->SetObjectField(TEXT("properties"), Properties);
		InputSchema->SetField(TEXT("required"), FTessaronJsonUtils::StringArrayToJson({ TEXT("action") }));

		TSharedPtr<FJsonObject> Tool = MakeShared<FJsonObject>();
		Tool->SetStringField(TEXT("name"), FString::Printf(TEXT("%s_query"), *Namespace));
		Tool->SetStringField(TEXT("description"), Description);
		Tool->SetObjectField(TEXT("inputSchema"), InputSchema);

		const FTessaronDispatcherAnnotations Annotations = Registry.GetDispatcherAnnotations(Namespace);
		if (Annotations.bReadOnlyHint || Annotations.bDestructiveHint || Annotations.bIdempotentHint || !Annotations.Title.IsEmpty())
		{
			TSharedPtr<FJsonObject> AnnotationsJson = MakeShared<FJsonObject>();
			AnnotationsJson->SetBoolField(TEXT("readOnlyHint"), Annotations.bReadOnlyHint);
			AnnotationsJson->SetBoolField(TEXT("destructiveHint"), Annotations.bDestructiveHint);
			AnnotationsJson->SetBoolField(TEXT("idempotentHint"), Annotations.bIdempotentHint);
			if (!Annotations.Title.IsEmpty())
			{
				AnnotationsJson->SetStringField(TEXT("title"), Annotations.Title);
			}
			Tool->SetObjectField(TEXT("annotations"), AnnotationsJson);
		}
		return Tool;
	}

	// The parameters of a "<namespace>_query" call: the arguments less "action" and "params", then the
	// members of "params" (an object, or a string holding one) on top.
	TSharedPtr<FJsonObject> MergeNamespaceToolParams(const TSharedPtr<FJsonObject>& Arguments)
	{
		TSharedPtr<FJsonObject> Base = MakeShared<FJsonObject>();
		for (const TPair<FString, TSharedPtr<FJsonValue>>& Member : Arguments->Values)
		{
			if (!Member.Key.Equals(TEXT("action"), ESearchCase::IgnoreCase) && !Member.Key.Equals(TEXT("params"), ESearchCase::IgnoreCase))
			{
				Base->SetField(Member.Key, Member.Value);
			}
		}

		const TSharedPtr<FJsonValue> ParamsValue = Arguments->TryGetField(TEXT("params"));
		TSharedPtr<FJsonObject> Overlay;
		if (ParamsValue.IsValid())
		{
			const TSharedPtr<FJsonObject>* ObjectValue = nullptr;
			if (ParamsValue->Type == EJson::Object && ParamsValue->TryGetObject(ObjectValue) && ObjectValue)
			{
				Overlay = *ObjectValue;
			}
			else if (ParamsValue->Type == EJson::String)
			{
				FString Text;
				ParamsValue->TryGetString(Text);
				if (!Text.IsEmpty())
				{
					Overlay = FTessaronJsonUtils::Parse(Text);
				}
			}
		}

		if (!Overlay.IsValid())
		{
			if (ParamsValue.IsValid())
			{
				Base->SetField(TEXT("params"), ParamsValue);
			}
			return Base;
		}
		TSharedPtr<FJsonObject> Merged = MakeShared<FJsonObject>();
		for (const TPair<FString, TSharedPtr<FJsonValue>>& Member : Base->Values)
		{
			Merged->SetField(Member.Key, Member.Value);
		}
		for (const TPair<FString, TSharedPtr<FJsonValue>>& Member : Overlay->Values)
		{
			Merged->SetField(Member.Key, Member.Value);
		}
		return Merged;
	}
}

namespace TessaronHttpServerPrivate
{
	bool ClientDeclaresTasks(const TSharedPtr<FJsonObject>& Params)
	{
		const TSharedPtr<FJsonObject>* Meta = nullptr;
		const TSharedPtr<FJsonObject>* Capabilities = nullptr;
		const TSharedPtr<FJsonObject>* Extensions = nullptr;
		return Params.IsValid() && Params->TryGetObjectField(TEXT("_meta"), Meta) && Meta && Meta->IsValid()
			&& (*Meta)->TryGetObjectField(MetaClientCapabilitiesKey, Capabilities) && Capabilities && Capabilities->IsValid()
			&& (*Capabilities)->TryGetObjectField(TEXT("extensions"), Extensions) && Extensions && Extensions->IsValid()
			&& (*Extensions)->HasField(TasksExtensionKey);
	}
}

TSharedPtr<FJsonObject> FTessaronHttpServer::HandleToolsList(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params)
{
	const FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	TArray<TSharedPtr<FJsonValue>> Tools;
	for (const FString& Namespace : Registry.GetNamespaces())
	{
		const TArray<FTessaronActionInfo> Actions = Registry.GetActions(Namespace);
		if (Actions.Num() == 0)
		{
			continue;
		}
		if (Namespace.Equals(CoreNamespace, ESearchCase::IgnoreCase))
		{
			for (const FTessaronActionInfo& Action : Actions)
			{
				Tools.Add(MakeShared<FJsonValueObject>(BuildCoreToolDescriptor(Action)));
			}
		}
		else
		{
			Tools.Add(MakeShared<FJsonValueObject>(BuildDispatcherToolDescriptor(Registry, Namespace, Actions)));
		}
	}
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetArrayField(TEXT("tools"), Tools);
	return FTessaronJsonUtils::SuccessObject(Id, Result);
}

namespace
{
	bool CoreActionTakesActionParam(const FString& Action)
	{
		for (const FTessaronActionInfo& Info : FTessaronToolRegistry::Get().GetActions(CoreNamespace))
		{
			if (Info.Action.Equals(Action, ESearchCase::IgnoreCase))
			{
				return Info.ParamSchema.IsValid() && Info.ParamSchema->HasField(TEXT("action"));
			}
		}
		return false;
	}
}

TSharedPtr<FJsonObject> FTessaronHttpServer::HandleToolsCall(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params)
{
	const TSharedPtr<FJsonValue> NameValue = Params->TryGetField(TEXT("name"));
	FString ToolName;
	if (!NameValue.IsValid() || !NameValue->TryGetString(ToolName))
	{
		return FTessaronJsonUtils::ErrorResponse(Id, FTessaronJsonUtils::ErrInvalidParams,
			TEXT("Missing tool name — set params.name to a tool like dravik_discover or <namespace>_query."));
	}

	TSharedPtr<FJsonObject> Arguments;
	const TSharedPtr<FJsonObject>* GivenArguments = nullptr;
	if (Params->TryGetObjectField(TEXT("arguments"), GivenArguments) && GivenArguments && GivenArguments->IsValid())
	{
		Arguments = *GivenArguments;
	}
	else
	{
		Arguments = MakeShared<FJsonObject>();
	}

	FString Namespace;
	FString Action;
	TSharedPtr<FJsonObject> ActionParams;
	if (ToolName.StartsWith(CoreToolPrefix, ESearchCase::IgnoreCase))
	{
		Namespace = CoreNamespace;
		Action = ToolName.RightChop(7);
		// The tool name already names a core action, so a stray "action" goes; a core action that lists
		// "action" among its own parameters (dravik_update: check or install) receives it.
		if (!CoreActionTakesActionParam(Action))
		{
			Arguments->RemoveField(TEXT("action"));
		}
		ActionParams = Arguments;
	}
	else if (ToolName.EndsWith(TEXT("_query"), ESearchCase::IgnoreCase) || ToolName.EndsWith(TEXT(".query"), ESearchCase::IgnoreCase))
	{
		Namespace = ToolName.LeftChop(6);
		const TSharedPtr<FJsonValue> ActionValue = Arguments->TryGetField(TEXT("action"));
		if (!ActionValue.IsValid() || !ActionValue->TryGetString(Action))
		{
			return FTessaronJsonUtils::ErrorResponse(Id, FTessaronJsonUtils::ErrInvalidParams,
				TEXT("Missing 'action' in arguments — for *_query tools, set arguments.action; call dravik_discover(\"<namespace>\") to enumerate."));
		}
		ActionParams = MergeNamespaceToolParams(Arguments);
	}
	else
	{
		return FTessaronJsonUtils::ErrorResponse(Id, FTessaronJsonUtils::ErrMethodNotFound,
			FString::Printf(TEXT("Unknown tool: %s — tool must start with dravik_ or end with _query; call tools/list to enumerate."), *ToolName));
	}

	if (const UTessaronSettings* Settings = UTessaronSettings::Get())
	{
		if (!Settings->IsNamespaceExposed(Namespace))
		{
			return FTessaronJsonUtils::ErrorResponse(Id, FTessaronJsonUtils::ErrMethodNotFound, FString::Printf(
				TEXT("Tool '%s' is hidden by the current Dravik preset (%s). Change Project Settings → Plugins → Dravik → Tool Presets to expose the '%s' namespace."),
				*ToolName, *GetActivePresetLabel(TEXT("active")), *Namespace));
		}
	}

	FString SessionId;
	if (Params->HasTypedField<EJson::String>(SessionIdMember))
	{
		SessionId = Params->GetStringField(SessionIdMember);
		if (!SessionId.IsEmpty())
		{
			ActionParams->SetStringField(SessionIdMember, SessionId);
		}
	}

	const double Before = FPlatformTime::Seconds();
	const FTessaronActionResult Outcome = FTessaronToolRegistry::Get().ExecuteAction(Namespace, Action, ActionParams);
	const double After = FPlatformTime::Seconds();
	const double DurationMs = (After - Before) * 1000.0;

	FTessaronToolCallRecord Record;
	Record.Timestamp = FDateTime::UtcNow();
	Record.Tool = ToolName;
	Record.Action = Action;
	Record.bSuccess = Outcome.bSuccess;
	Record.Error = Outcome.bSuccess ? FString() : Outcome.ErrorMessage.Left(MaxLoggedErrorChars);
	FTessaronToolCallLog::Get().Append(Record);

	if (UTessaronTelemetrySubsystem* Telemetry = UTessaronTelemetrySubsystem::Get())
	{
		Telemetry->RecordToolCall(Namespace, Action, Outcome.bSuccess, Outcome.ErrorCode, DurationMs, ActionParams, Outcome.Result);
	}
	UE_LOG(LogTessaron, Verbose, TEXT("Dravik action %s.%s completed in %.2f ms"), *Namespace, *Action, DurationMs);

	if (Outcome.bSuccess && Outcome.Result.IsValid() && ClientDeclaresTasks(Params))
	{
		FString JobId;
		if (Outcome.Result->HasTypedField<EJson::String>(TEXT("job_id")))
		{
			JobId = Outcome.Result->GetStringField(TEXT("job_id"));
		}
		else if (Outcome.Result->HasTypedField<EJson::String>(TEXT("async_job_id")))
		{
			JobId = Outcome.Result->GetStringField(TEXT("async_job_id"));
		}
		FTessaronAsyncJob Job;
		if (!JobId.IsEmpty() && FTessaronAsyncJobRegistry::Get().GetJob(JobId, Job))
		{
			TSharedPtr<FJsonObject> Task = TaskForRequest(Job, false, Params);
			Task->SetStringField(TEXT("resultType"), TEXT("task"));
			return FTessaronJsonUtils::SuccessObject(Id, Task);
		}
	}

	const FString Text = Outcome.bSuccess
		? (Outcome.Result.IsValid() ? FTessaronJsonUtils::Serialize(Outcome.Result) : FString(TEXT("{}")))
		: Outcome.ErrorMessage;
	return FTessaronJsonUtils::SuccessObject(Id, MakeTextContentResult(!Outcome.bSuccess, Text));
}
