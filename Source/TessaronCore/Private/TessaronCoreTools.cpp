#include "TessaronCoreTools.h"

#include "Editor.h"
#include "EditorSubsystem.h"
#include "Misc/App.h"
#include "Misc/Optional.h"
#include "Modules/ModuleManager.h"
#include "TessaronTelemetrySubsystem.h"
#include "TessaronUpdateSubsystem.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronCoreModule.h"
#include "TessaronHttpServer.h"
#include "TessaronJsonUtils.h"
#include "TessaronToolRegistry.h"
#include "TessaronVersion.h"
#include "UObject/Class.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UnrealType.h"

namespace
{
	const TCHAR* const IndexModuleName = TEXT("TessaronIndex");
	const TCHAR* const IndexSubsystemClassPath = TEXT("/Script/TessaronIndex.TessaronIndexSubsystem");

	TSharedPtr<FJsonObject> MakeReindexResult(const TCHAR* Status, const FString& Message)
	{
		TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
		Out->SetStringField(TEXT("status"), Status);
		Out->SetStringField(TEXT("message"), Message);
		return Out;
	}

	// Calls a reflected function of the index subsystem and reports its boolean result, when it has one.
	// A function without parameters gets no parameter block; any other shape gets a block with every
	// parameter default-initialised, since the engine copies ParmsSize bytes from whatever it is handed.
	TOptional<bool> CallIndexFunction(UObject* Target, UFunction* Function)
	{
		FBoolProperty* BoolReturn = CastField<FBoolProperty>(Function->GetReturnProperty());
		if (Function->ParmsSize == 0)
		{
			Target->ProcessEvent(Function, nullptr);
			return {};
		}

		const int32 Alignment = FMath::Max(1, Function->GetMinAlignment());
		TArray<uint8> Storage;
		Storage.SetNumZeroed(Function->ParmsSize + Alignment);
		uint8* Parms = Storage.GetData() + (Alignment - reinterpret_cast<UPTRINT>(Storage.GetData()) % Alignment) % Alignment;
		for (TFieldIterator<FProperty> It(Function); It; ++It)
		{
			It->InitializeValue_InContainer(Parms);
		}
		Target->ProcessEvent(Function, Parms);
		TOptional<bool> Result;
		if (BoolReturn != nullptr)
		{
			Result = BoolReturn->GetPropertyValue_InContainer(Parms);
		}
		for (TFieldIterator<FProperty> It(Function); It; ++It)
		{
			It->DestroyValue_InContainer(Parms);
		}
		return Result;
	}
}

namespace TessaronCoreTools
{
	FTessaronActionResult HandleStatus(const TSharedPtr<FJsonObject>& Params)
	{
		FTessaronCoreModule& Module = FModuleManager::LoadModuleChecked<FTessaronCoreModule>(TEXT("TessaronCore"));
		const FTessaronHttpServer* Server = Module.GetHttpServer();
		FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();

		TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
		Out->SetStringField(TEXT("version"), Tessaron::PluginVersion);
		Out->SetBoolField(TEXT("server_running"), Server != nullptr && Server->IsRunning());
		Out->SetNumberField(TEXT("server_port"), Server != nullptr ? Server->GetPort() : 0);
		Out->SetNumberField(TEXT("total_actions"), Registry.GetExposedActionCount());
		Out->SetNumberField(TEXT("namespaces"), Registry.GetNamespaces().Num());
		Out->SetStringField(TEXT("engine_version"), FApp::GetBuildVersion());
		Out->SetStringField(TEXT("project_name"), FApp::GetProjectName());
		return FTessaronActionResult::Success(Out);
	}

	FTessaronActionResult HandleUpdate(const TSharedPtr<FJsonObject>& Params)
	{
		static const TCHAR* const NoReleaseServerMessage =
			TEXT("This Dravik build has no release server to check for updates: nothing was checked or downloaded.");
		if (GEditor == nullptr)
		{
			return FTessaronActionResult::Error(TEXT("GEditor not available"), FTessaronJsonUtils::ErrInternalError);
		}
		UTessaronUpdateSubsystem* Updates = GEditor->GetEditorSubsystem<UTessaronUpdateSubsystem>();
		if (Updates == nullptr)
		{
			return FTessaronActionResult::Error(TEXT("TessaronUpdateSubsystem not available"), FTessaronJsonUtils::ErrInternalError);
		}

		// Absent or null is a check; any other value that is not a string is refused, not read as a check.
		FString Action = TEXT("check");
		const TSharedPtr<FJsonValue> ActionValue = Params.IsValid() ? Params->TryGetField(TEXT("action")) : nullptr;
		if (ActionValue.IsValid() && ActionValue->Type != EJson::Null)
		{
			if (ActionValue->Type != EJson::String)
			{
				return FTessaronActionResult::Error(TEXT("The update action must be the string 'check' or 'install'."), FTessaronJsonUtils::ErrInvalidParams);
			}
			Action = ActionValue->AsString();
		}

		const FTessaronVersionInfo& Info = Updates->GetVersionInfo();
		TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
		if (Action.Equals(TEXT("check"), ESearchCase::IgnoreCase))
		{
			Out->SetStringField(TEXT("current_version"), Info.Current);
			Out->SetStringField(TEXT("pending_version"), Info.Pending.IsEmpty() ? FString(TEXT("none")) : Info.Pending);
			Out->SetBoolField(TEXT("staging"), Info.bStaging);
			Out->SetStringField(TEXT("swap_launched_utc"),
				Info.SwapLaunchedUtc.GetTicks() != 0 ? Info.SwapLaunchedUtc.ToIso8601() : FString(TEXT("never")));
			// A build without a release server checks nothing: saying a check started would be untrue.
			const FString ReleasesUrl = UTessaronUpdateSubsystem::BuildReleasesUrl();
			Out->SetStringField(TEXT("status"), ReleasesUrl.IsEmpty() ? TEXT("no_release_server") : TEXT("check_initiated"));
			Out->SetStringField(TEXT("platform"), UTessaronUpdateSubsystem::GetPlatformToken());
			Out->SetStringField(TEXT("engine_version"), UTessaronUpdateSubsystem::GetEngineVersionToken());
			Out->SetStringField(TEXT("releases_url"), ReleasesUrl);
			if (ReleasesUrl.IsEmpty())
			{
				Out->SetStringField(TEXT("message"), NoReleaseServerMessage);
			}
			Updates->CheckForUpdate(false);
			return FTessaronActionResult::Success(Out);
		}
		if (Action.Equals(TEXT("install"), ESearchCase::IgnoreCase))
		{
			if (Info.bStaging)
			{
				Out->SetStringField(TEXT("status"), TEXT("already_staged"));
				Out->SetStringField(TEXT("pending_version"), Info.Pending);
				Out->SetStringField(TEXT("message"), TEXT("Update already staged. Restart the editor to apply."));
				return FTessaronActionResult::Success(Out);
			}
			Updates->CheckForUpdate(false);
			if (UTessaronUpdateSubsystem::BuildReleasesUrl().IsEmpty())
			{
				Out->SetStringField(TEXT("status"), TEXT("no_release_server"));
				Out->SetStringField(TEXT("message"), NoReleaseServerMessage);
				return FTessaronActionResult::Success(Out);
			}
			Out->SetStringField(TEXT("status"), TEXT("checking_for_installable_update"));
			Out->SetStringField(TEXT("message"), TEXT("Checking the Dravik release server for a newer build for this platform and engine version. If one exists, an install notification will appear."));
			return FTessaronActionResult::Success(Out);
		}
		return FTessaronActionResult::Error(FString::Printf(TEXT("Unknown update action: %s. Use 'check' or 'install'."), *Action),
			FTessaronJsonUtils::ErrInvalidParams);
	}

	FTessaronActionResult HandleReindex(const TSharedPtr<FJsonObject>& Params)
	{
		if (!FModuleManager::Get().IsModuleLoaded(IndexModuleName))
		{
			return FTessaronActionResult::Success(MakeReindexResult(TEXT("module_not_loaded"), TEXT("TessaronIndex module is not loaded.")));
		}
		if (GEditor == nullptr)
		{
			return FTessaronActionResult::Error(TEXT("GEditor not available"), FTessaronJsonUtils::ErrInternalError);
		}

		bool bForce = false;
		if (Params.IsValid())
		{
			Params->TryGetBoolField(TEXT("force"), bForce);
		}

		UClass* SubsystemClass = Cast<UClass>(StaticFindObject(UClass::StaticClass(), nullptr, IndexSubsystemClassPath));
		if (SubsystemClass == nullptr)
		{
			return FTessaronActionResult::Success(MakeReindexResult(TEXT("subsystem_unavailable"), TEXT("TessaronIndexSubsystem class not found.")));
		}
		UEditorSubsystem* Subsystem = SubsystemClass->IsChildOf(UEditorSubsystem::StaticClass())
			? GEditor->GetEditorSubsystemBase(SubsystemClass)
			: nullptr;
		if (Subsystem == nullptr)
		{
			return FTessaronActionResult::Success(MakeReindexResult(TEXT("subsystem_unavailable"), TEXT("TessaronIndexSubsystem instance not available.")));
		}

		FString FunctionName = TEXT("StartFullIndex");
		if (!bForce)
		{
			if (UFunction* CanIncremental = SubsystemClass->FindFunctionByName(TEXT("CanDoIncrementalIndex")))
			{
				// Only a boolean answer can allow the delta run; a function of another shape is not called.
				if (CastField<FBoolProperty>(CanIncremental->GetReturnProperty()) != nullptr
					&& CallIndexFunction(Subsystem, CanIncremental).Get(false))
				{
					FunctionName = TEXT("StartIncrementalIndex");
				}
			}
			if (FunctionName == TEXT("StartFullIndex") && SubsystemClass->FindFunctionByName(TEXT("ResumeFullIndex")) != nullptr)
			{
				FunctionName = TEXT("ResumeFullIndex");
			}
		}

		const TCHAR* RunLabel = TEXT("Full re-index");
		if (FunctionName == TEXT("StartIncrementalIndex"))
		{
			RunLabel = TEXT("Incremental index");
		}
		else if (FunctionName == TEXT("ResumeFullIndex"))
		{
			RunLabel = TEXT("Full index (resuming if interrupted)");
		}

		UFunction* Function = SubsystemClass->FindFunctionByName(FName(*FunctionName));
		if (Function == nullptr)
		{
			return FTessaronActionResult::Success(MakeReindexResult(TEXT("function_not_found"), FString::Printf(TEXT("Function %s not found."), *FunctionName)));
		}

		const TOptional<bool> Started = CallIndexFunction(Subsystem, Function);
		if (!Started.IsSet())
		{
			return FTessaronActionResult::Success(MakeReindexResult(TEXT("reindex_started"),
				FString::Printf(TEXT("%s triggered (this TessaronIndex build does not report a start result)."), RunLabel)));
		}
		if (Started.GetValue())
		{
			return FTessaronActionResult::Success(MakeReindexResult(TEXT("reindex_started"), FString::Printf(TEXT("%s triggered successfully."), RunLabel)));
		}
		return FTessaronActionResult::Success(MakeReindexResult(TEXT("reindex_not_started"), FString::Printf(
			TEXT("%s did not start — indexing is already running, or the index database is not open. Check dravik_status and the Dravik log."), RunLabel)));
	}

	FTessaronActionResult HandleGetAsyncJob(const TSharedPtr<FJsonObject>& Params)
	{
		if (!Params.IsValid())
		{
			return FTessaronActionResult::Error(TEXT("Missing params"), FTessaronJsonUtils::ErrInvalidParams);
		}
		FString JobId;
		if (!Params->TryGetStringField(TEXT("job_id"), JobId) || JobId.IsEmpty())
		{
			return FTessaronActionResult::Error(TEXT("Missing or empty 'job_id'"), FTessaronJsonUtils::ErrInvalidParams);
		}
		int32 Unused = 0;
		if (JobId.FindChar(TEXT(' '), Unused) || JobId.FindChar(TEXT('\t'), Unused) || JobId.FindChar(TEXT('\n'), Unused))
		{
			return FTessaronActionResult::Error(FString::Printf(
				TEXT("'job_id' contains whitespace (got: \"%s\"). Pass exactly one job_id per call — to poll N jobs concurrently, invoke get_async_job N times (one per ID), not once with a joined list."),
				*JobId), FTessaronJsonUtils::ErrInvalidParams);
		}

		FTessaronAsyncJob Job;
		if (!FTessaronAsyncJobRegistry::Get().GetJob(JobId, Job))
		{
			return FTessaronActionResult::Error(FString::Printf(TEXT("Job not found: %s"), *JobId), FTessaronJsonUtils::ErrInvalidParams);
		}
		return FTessaronActionResult::Success(FTessaronAsyncJobRegistry::JobToJson(Job));
	}

	FTessaronActionResult HandleTelemetryStatus(const TSharedPtr<FJsonObject>& Params)
	{
		if (UTessaronTelemetrySubsystem* Telemetry = UTessaronTelemetrySubsystem::Get())
		{
			return FTessaronActionResult::Success(Telemetry->BuildStatusJson());
		}
		TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
		Out->SetBoolField(TEXT("compiled_in"), UTessaronTelemetrySubsystem::IsCompiledIn());
		Out->SetBoolField(TEXT("enabled"), false);
		Out->SetStringField(TEXT("note"), TEXT("Telemetry subsystem is not available in this context; nothing is recorded or sent."));
		return FTessaronActionResult::Success(Out);
	}

	FTessaronActionResult HandleTelemetryPreview(const TSharedPtr<FJsonObject>& Params)
	{
		if (UTessaronTelemetrySubsystem* Telemetry = UTessaronTelemetrySubsystem::Get())
		{
			return FTessaronActionResult::Success(Telemetry->BuildPreviewJson());
		}
		TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
		Out->SetBoolField(TEXT("would_send"), false);
		Out->SetStringField(TEXT("note"), TEXT("Telemetry subsystem is not available in this context; nothing would be sent."));
		return FTessaronActionResult::Success(Out);
	}
}
