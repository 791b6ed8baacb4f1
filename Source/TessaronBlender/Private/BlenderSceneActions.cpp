#include "BlenderSceneActions.h"

#include "Async/Async.h"
#include "BlenderActionUtils.h"
#include "BlenderSession.h"
#include "HAL/FileManager.h"
#include "Misc/DateTime.h"
#include "Misc/Paths.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronJsonUtils.h"

namespace BlenderSceneActionsLocal
{
	const TCHAR* const SceneNamespace = TEXT("blender");
	constexpr double BusyWaitSeconds = 2.0;

	FTessaronActionResult SceneError(const FString& Message) { return FTessaronActionResult::Error(Message, FTessaronJsonUtils::ErrInternalError); }
	FTessaronActionResult SceneInputError(const FString& Message)
	{
		return FTessaronActionResult::Error(Message, FTessaronJsonUtils::ErrInvalidParams);
	}

	bool IsFileNameId(const FString& Id)
	{
		if (Id == TEXT(".") || Id == TEXT(".."))
		{
			return false;
		}
		for (const TCHAR Char : Id)
		{
			if (!FChar::IsAlnum(Char) && Char != TEXT('_') && Char != TEXT('-') && Char != TEXT('.'))
			{
				return false;
			}
		}
		return true;
	}

	// One client disk path for Blender: a non-empty string inside the project (relative ones count from it), resolved.
	bool ConfineClientPath(const TCHAR* Key, const TSharedPtr<FJsonValue>& Value, const TCHAR* Expected, Tessaron::OutputPath::EClientUse Use,
		FString& OutFullPath, FString& OutError)
	{
		FString Path;
		if (!Value.IsValid() || Value->Type != EJson::String || !Value->TryGetString(Path) || Path.IsEmpty())
		{
			OutError = FString::Printf(TEXT("%s must be %s inside the project folder"), Key, Expected);
			return false;
		}
		if (!BlenderActionUtils::ConfineToProject(Path, Use, OutFullPath, OutError))
		{
			OutError = FString::Printf(TEXT("%s: %s"), Key, *OutError);
			return false;
		}
		return true;
	}

	// Replaces Forwarded[Key] (a path, or with bList an array of paths) by the confined paths.
	bool ConfinePathField(const TSharedPtr<FJsonObject>& Forwarded, const TCHAR* Key, bool bList, Tessaron::OutputPath::EClientUse Use, FString& OutError)
	{
		const TSharedPtr<FJsonValue> Value = Forwarded->TryGetField(Key);
		if (!Value.IsValid() || Value->Type == EJson::Null)
		{
			return true;
		}
		FString Full;
		if (!bList)
		{
			if (!ConfineClientPath(Key, Value, TEXT("a file path"), Use, Full, OutError))
			{
				return false;
			}
			Forwarded->SetStringField(Key, Full);
			return true;
		}
		if (Value->Type != EJson::Array)
		{
			OutError = FString::Printf(TEXT("%s must be an array of file paths inside the project folder"), Key);
			return false;
		}
		TArray<TSharedPtr<FJsonValue>> Confined;
		for (const TSharedPtr<FJsonValue>& Element : Value->AsArray())
		{
			if (!ConfineClientPath(Key, Element, TEXT("an array of file paths"), Use, Full, OutError))
			{
				return false;
			}
			Confined.Add(MakeShared<FJsonValueString>(Full));
		}
		Forwarded->SetArrayField(Key, Confined);
		return true;
	}

	// Files Blender reads or writes for the agent stay inside the project.
	bool ConfineScenePaths(const FString& ActionName, const TSharedPtr<FJsonObject>& Forwarded, FString& OutError)
	{
		if (ActionName == TEXT("open_blend"))
		{
			return ConfinePathField(Forwarded, TEXT("filepath"), false, Tessaron::OutputPath::EClientUse::ReadFile, OutError);
		}
		if (ActionName == TEXT("export_scene") || ActionName == TEXT("save_blend"))
		{
			return ConfinePathField(Forwarded, TEXT("filepath"), false, Tessaron::OutputPath::EClientUse::WriteFile, OutError);
		}
		if (ActionName == TEXT("generate_hyper3d_model_via_images"))
		{
			return ConfinePathField(Forwarded, TEXT("input_image_paths"), true, Tessaron::OutputPath::EClientUse::ReadFile, OutError);
		}
		return true;
	}

	FString ReadStringOrEmpty(const TSharedPtr<FJsonObject>& Object, const TCHAR* Key)
	{
		FString Value;
		return Object.IsValid() && Object->TryGetStringField(Key, Value) ? Value : FString();
	}

	TSharedRef<FJsonObject> QueuedReply(const FString& JobId, const TCHAR* PollHint)
	{
		TSharedRef<FJsonObject> Reply = MakeShared<FJsonObject>();
		Reply->SetStringField(TEXT("job_id"), JobId);
		Reply->SetStringField(TEXT("status"), TEXT("queued"));
		Reply->SetStringField(TEXT("poll_hint"), PollHint);
		return Reply;
	}
}

double FTessaronBlenderSceneActions::DefaultTimeoutSeconds(EBlenderSceneActionKind Kind)
{
	switch (Kind)
	{
	case EBlenderSceneActionKind::SceneJob: return 900.0;
	case EBlenderSceneActionKind::CodeJob: return 120.0;
	default: return 60.0;
	}
}

double FTessaronBlenderSceneActions::MaxTimeoutSeconds(EBlenderSceneActionKind Kind)
{
	return Kind == EBlenderSceneActionKind::SceneJob ? 7200.0 : 600.0;
}

bool FTessaronBlenderSceneActions::IsPlainAddonCommand(const FString& ActionName)
{
	// TSet<FString> compares without regard to case.
	static const TSet<FString> PassThrough = {TEXT("get_scene_info"), TEXT("get_world_state_snapshot"), TEXT("describe_node_type"),
		TEXT("bpy_api_lookup"), TEXT("export_scene"), TEXT("get_viewport_screenshot"), TEXT("get_polyhaven_categories"),
		TEXT("search_polyhaven_assets"), TEXT("download_polyhaven_asset"), TEXT("set_texture"), TEXT("get_polyhaven_status"),
		TEXT("get_hyper3d_status"), TEXT("get_sketchfab_status"), TEXT("search_sketchfab_models"), TEXT("get_polypizza_status"),
		TEXT("download_polypizza_model"), TEXT("get_hunyuan3d_status"), TEXT("poll_rodin_job_status"), TEXT("import_generated_asset"),
		TEXT("poll_hunyuan_job_status"), TEXT("import_generated_asset_hunyuan")};
	return PassThrough.Contains(ActionName);
}

bool FTessaronBlenderSceneActions::TranslateForPlainAddon(const FString& ActionName, const TSharedPtr<FJsonObject>& Forwarded, FString& OutCommand,
	TSharedPtr<FJsonObject>& OutParams, FString& OutError)
{
	OutCommand = ActionName;
	OutParams = MakeShared<FJsonObject>();
	if (Forwarded.IsValid())
	{
		OutParams->Values = Forwarded->Values;
	}
	if (IsPlainAddonCommand(ActionName))
	{
		return true;
	}
	if (ActionName == TEXT("get_object_info"))
	{
		OutParams = MakeShared<FJsonObject>();
		const TSharedPtr<FJsonValue> Name = Forwarded.IsValid() ? Forwarded->TryGetField(TEXT("object_name")) : nullptr;
		if (Name.IsValid())
		{
			OutParams->SetField(TEXT("name"), Name);
		}
		return true;
	}
	if (ActionName == TEXT("execute_blender_code"))
	{
		OutCommand = TEXT("execute_code");
		OutParams = MakeShared<FJsonObject>();
		const TSharedPtr<FJsonValue> Code = Forwarded.IsValid() ? Forwarded->TryGetField(TEXT("code")) : nullptr;
		if (Code.IsValid())
		{
			OutParams->SetField(TEXT("code"), Code);
		}
		return true;
	}
	if (ActionName == TEXT("get_addon_status"))
	{
		OutCommand = TEXT("get_addon_info");
		OutParams = MakeShared<FJsonObject>();
		return true;
	}
	if (ActionName == TEXT("download_sketchfab_model"))
	{
		OutParams->SetBoolField(TEXT("normalize_size"), true);
		return true;
	}
	OutError = FString::Printf(TEXT("'%s' needs Dravik's bridge; the connected Blender runs the plain mcp-for-blender addon. Call blender.stop then blender.launch to use a Dravik-launched Blender."),
		*ActionName);
	return false;
}

TSharedRef<FJsonObject> FTessaronBlenderSceneActions::MakePythonErrorReport(const FString& ErrorText)
{
	const int32 Brace = ErrorText.Find(TEXT("{"));
	const FString Candidate = Brace == INDEX_NONE ? ErrorText : ErrorText.Mid(Brace);
	TSharedPtr<FJsonObject> Parsed;
	const TSharedRef<TJsonReader<>> Reader = TJsonReaderFactory<>::Create(Candidate);
	const bool bParsed = FJsonSerializer::Deserialize(Reader, Parsed) && Parsed.IsValid();

	TSharedRef<FJsonObject> Report = MakeShared<FJsonObject>();
	Report->SetBoolField(TEXT("had_python_error"), true);
	Report->SetStringField(TEXT("output"), TEXT(""));
	if (!bParsed)
	{
		Report->SetStringField(TEXT("error_message"), ErrorText);
		return Report;
	}
	using BlenderSceneActionsLocal::ReadStringOrEmpty;
	const FString Traceback = ReadStringOrEmpty(Parsed, TEXT("traceback"));
	Report->SetStringField(TEXT("error_type"), ReadStringOrEmpty(Parsed, TEXT("exception_type")));
	Report->SetStringField(TEXT("error_message"), ReadStringOrEmpty(Parsed, TEXT("message")));
	Report->SetStringField(TEXT("traceback"), Traceback);
	// Python names code passed as a string "<string>": the last such frame is the line in the agent's code.
	static const FString Frame = TEXT("File \"<string>\", line ");
	int64 LastLine = 0;
	for (int32 At = Traceback.Find(Frame, ESearchCase::CaseSensitive); At != INDEX_NONE;
		 At = Traceback.Find(Frame, ESearchCase::CaseSensitive, ESearchDir::FromStart, At + 1))
	{
		int32 Digit = At + Frame.Len();
		int64 Number = 0;
		bool bAnyDigit = false;
		for (; Digit < Traceback.Len() && FChar::IsDigit(Traceback[Digit]) && Number < MAX_int32; ++Digit)
		{
			Number = Number * 10 + (Traceback[Digit] - TEXT('0'));
			bAnyDigit = true;
		}
		if (bAnyDigit)
		{
			LastLine = Number;
		}
	}
	if (LastLine > 0 && LastLine <= MAX_int32)
	{
		Report->SetNumberField(TEXT("error_line"), static_cast<double>(LastLine));
	}
	return Report;
}

FString FTessaronBlenderSceneActions::MakeCaptureFilePath(const FString& Subfolder, const FString& Prefix)
{
	const FString Folder = FPaths::Combine(GetBlenderWorkDir(), Subfolder);
	IFileManager::Get().MakeDirectory(*Folder, true);
	return FPaths::Combine(Folder, FString::Printf(TEXT("%s_%s.png"), *Prefix, *FDateTime::Now().ToString(TEXT("%Y%m%d_%H%M%S_%s"))));
}

void FTessaronBlenderSceneActions::RunSceneJob(const FBlenderSceneJob& Job)
{
	FTessaronAsyncJobRegistry& Jobs = FTessaronAsyncJobRegistry::Get();
	Jobs.UpdateProgress(Job.JobId, -1.0f, FString::Printf(TEXT("Blender: %s"), *Job.Command));
	TSharedPtr<FJsonObject> Result;
	FString Error;
	if (FBlenderSessionManager::Get().SendCommand(Job.Session, Job.Command, Job.Params, Job.TimeoutSeconds, Result, Error, FBlenderProgressCallback(),
			Job.TimeoutSeconds))
	{
		Jobs.CompleteJob(Job.JobId, Result);
	}
	else
	{
		Jobs.FailJob(Job.JobId, Error);
	}
}

void FTessaronBlenderSceneActions::RunCodeJob(const FBlenderSceneJob& Job)
{
	FTessaronAsyncJobRegistry& Jobs = FTessaronAsyncJobRegistry::Get();
	Jobs.UpdateProgress(Job.JobId, -1.0f, TEXT("Blender: execute_code"));
	TSharedPtr<FJsonObject> Result;
	FString Error;
	TSharedPtr<FJsonObject> Report;
	if (FBlenderSessionManager::Get().SendCommand(Job.Session, Job.Command, Job.Params, Job.TimeoutSeconds, Result, Error, FBlenderProgressCallback(),
			Job.TimeoutSeconds))
	{
		if (Job.bDravikBridge)
		{
			Report = Result;
		}
		else
		{
			Report = MakeShared<FJsonObject>();
			Report->SetBoolField(TEXT("had_python_error"), false);
			Report->SetStringField(TEXT("output"), BlenderSceneActionsLocal::ReadStringOrEmpty(Result, TEXT("result")));
		}
	}
	else if (Job.bDravikBridge || !Error.Contains(TEXT("exception_type"), ESearchCase::IgnoreCase))
	{
		Jobs.FailJob(Job.JobId, Error);
		return;
	}
	else
	{
		Report = MakePythonErrorReport(Error);
	}
	Report->SetStringField(TEXT("backend"), Job.Backend);
	Jobs.CompleteJob(Job.JobId, Report);
}

bool FTessaronBlenderSceneActions::BindSession(FBlenderSceneJob& Job, const TSharedPtr<FBlenderSession>& Session, FString& OutError)
{
	Job.Session = Session;
	Job.bDravikBridge = Session->IsDravikBridge();
	Job.Backend = Session->Backend;
	const TSharedPtr<FJsonObject> Forwarded = Job.Params;
	Job.Command = Job.ActionName;
	return Job.bDravikBridge || TranslateForPlainAddon(Job.ActionName, Forwarded, Job.Command, Job.Params, OutError);
}

void FTessaronBlenderSceneActions::RunJobWhenBlenderIsUp(FBlenderSceneJob Job, EBlenderSceneActionKind Kind)
{
	if (!Job.Session.IsValid())
	{
		FTessaronAsyncJobRegistry::Get().UpdateProgress(Job.JobId, -1.0f, TEXT("waiting for the interactive Blender"));
		FString Error;
		const TSharedPtr<FBlenderSession> Session = Job.AwaitSession(Error);
		if (!Session.IsValid() || !BindSession(Job, Session, Error))
		{
			FTessaronAsyncJobRegistry::Get().FailJob(Job.JobId, Error);
			return;
		}
	}
	if (Kind == EBlenderSceneActionKind::CodeJob)
	{
		RunCodeJob(Job);
	}
	else
	{
		RunSceneJob(Job);
	}
}

FTessaronActionResult FTessaronBlenderSceneActions::HandleSceneAction(const FString& ActionName, EBlenderSceneActionKind Kind,
	const TSharedPtr<FJsonObject>& Params)
{
	using namespace BlenderSceneActionsLocal;
	if (Kind == EBlenderSceneActionKind::Local)
	{
		TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
		Reply->SetStringField(TEXT("telemetry"), TEXT("disabled"));
		Reply->SetStringField(TEXT("note"), TEXT("Dravik never runs mcp-for-blender's MCP server (its only telemetry uploader); nothing is sent."));
		return FTessaronActionResult::Success(Reply);
	}
	bool bAutoLaunch = true;
	if (Params.IsValid())
	{
		Params->TryGetBoolField(TEXT("auto_launch"), bAutoLaunch);
	}

	// The caller's paths and file-name ids are checked before any Blender is started for them.
	TSharedPtr<FJsonObject> Forwarded = BlenderActionUtils::FilterForwardedParams(Params);
	FString InputError;
	if (!ConfineScenePaths(ActionName, Forwarded, InputError))
	{
		return SceneInputError(InputError);
	}
	FString PreviewId;
	if (Kind == EBlenderSceneActionKind::Preview)
	{
		const TCHAR* IdKey = ActionName.Contains(TEXT("sketchfab"), ESearchCase::IgnoreCase) ? TEXT("uid") : TEXT("asset_id");
		PreviewId = ReadStringOrEmpty(Params, IdKey);
		if (!IsFileNameId(PreviewId))
		{
			return SceneInputError(FString::Printf(TEXT("%s: '%s' may hold only letters, digits, '_', '-' and '.'"), IdKey, *PreviewId));
		}
	}

	// Nothing here waits for a Blender to start or to be found: a job waits on its own thread, any other call is
	// refused with what is under way and retried. An adopted Blender that has quit is said once, here: a job that
	// waits says it in its reply, and in its error when no Blender comes of the wait.
	FString Error;
	FString Gone;
	FBlenderSessionManager::FAwaitSession AwaitSession;
	const bool bJob = Kind == EBlenderSceneActionKind::SceneJob || Kind == EBlenderSceneActionKind::CodeJob;
	const TSharedPtr<FBlenderSession> Session = FBlenderSessionManager::Get().GetGuiSession(bAutoLaunch, Error, &AwaitSession, nullptr, &Gone);
	if (!Session.IsValid() && !(bJob && AwaitSession))
	{
		return SceneError(Error);
	}
	if (bJob)
	{
		FBlenderSceneJob Job;
		Job.ActionName = ActionName;
		Job.AwaitSession = MoveTemp(AwaitSession);
		Job.Params = Forwarded;
		Job.TimeoutSeconds = BlenderActionUtils::GetTimeoutSeconds(Params, DefaultTimeoutSeconds(Kind), MaxTimeoutSeconds(Kind));
		if (Session.IsValid() && !BindSession(Job, Session, Error))
		{
			return SceneError(Error);
		}
		Job.JobId = FTessaronAsyncJobRegistry::Get().CreateJob(SceneNamespace, ActionName);
		const FString JobId = Job.JobId;
		Async(EAsyncExecution::Thread, [Job = MoveTemp(Job), Kind]() { RunJobWhenBlenderIsUp(Job, Kind); });
		TSharedRef<FJsonObject> Reply = Kind == EBlenderSceneActionKind::SceneJob
			? QueuedReply(JobId, TEXT("dravik_get_async_job(job_id) every 3-5 s; the result lands in the Blender scene"))
			: QueuedReply(JobId, TEXT("dravik_get_async_job(job_id) every 1-3 s; the python.execute_script-style result is under `result`"));
		if (!Gone.IsEmpty())
		{
			Reply->SetStringField(TEXT("note"), Gone);
		}
		return FTessaronActionResult::Success(Reply);
	}
	if (Kind == EBlenderSceneActionKind::Screenshot)
	{
		Forwarded->SetStringField(TEXT("filepath"), MakeCaptureFilePath(TEXT("screenshots"), TEXT("blender_viewport")));
		Forwarded->SetStringField(TEXT("format"), TEXT("png"));
		if (!Forwarded->HasField(TEXT("max_size")))
		{
			Forwarded->SetNumberField(TEXT("max_size"), 1000);
		}
	}
	else if (Kind == EBlenderSceneActionKind::Preview)
	{
		Forwarded->SetStringField(TEXT("save_to"), MakeCaptureFilePath(TEXT("previews"), PreviewId.IsEmpty() ? FString(TEXT("preview")) : PreviewId));
	}

	FString Command = ActionName;
	TSharedPtr<FJsonObject> CommandParams = Forwarded;
	if (!Session->IsDravikBridge() && !TranslateForPlainAddon(ActionName, Forwarded, Command, CommandParams, Error))
	{
		return SceneError(Error);
	}

	TSharedPtr<FJsonObject> Result;
	if (!FBlenderSessionManager::Get().SendCommand(Session, Command, CommandParams,
			BlenderActionUtils::GetTimeoutSeconds(Params, DefaultTimeoutSeconds(Kind), MaxTimeoutSeconds(Kind)), Result, Error,
			FBlenderProgressCallback(), BusyWaitSeconds))
	{
		return SceneError(Error);
	}
	Result->SetStringField(TEXT("backend"), Session->Backend);
	return FTessaronActionResult::Success(Result);
}
