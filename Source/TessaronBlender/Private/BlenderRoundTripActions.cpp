// send_to_blender and pull_from_blender: content between the project and the interactive Blender.
#include "BlenderActionUtils.h"
#include "BlenderPipelineActions.h"
#include "BlenderSession.h"
#include "TessaronJsonUtils.h"

namespace BlenderPipeline
{
	namespace BlenderRoundTripLocal
	{
		constexpr double DefaultSeconds = 180.0;
		constexpr double MaxSeconds = 900.0;
		// Used twice in a call, by the busy check and again by the send itself.
		constexpr double LockWaitSeconds = 2.0;

		bool ReadBool(const TSharedPtr<FJsonObject>& Params, const TCHAR* Key, bool bDefault)
		{
			// The default comes back when Params is null, the key is absent or its value cannot be
			// read as a bool, so a malformed flag is not an error.
			bool bValue = bDefault;
			return Params.IsValid() && Params->TryGetBoolField(Key, bValue) ? bValue : bDefault;
		}

		FTessaronActionResult RoundTripError(const FString& Message, int32 Code) { return FTessaronActionResult::Error(Message, Code); }

		// The interactive session, or an error reply naming why there is none.
		TSharedPtr<FBlenderSession> GetBridgeSession(bool bAutoLaunch, const TCHAR* Action, FTessaronActionResult& OutError)
		{
			FString Error;
			TSharedPtr<FBlenderSession> Session = FBlenderSessionManager::Get().GetGuiSession(bAutoLaunch, Error);
			if (!Session.IsValid())
			{
				OutError = RoundTripError(Error, FTessaronJsonUtils::ErrInternalError);
				return nullptr;
			}
			// A session without the bridge is refused like a missing one. Null is returned exactly
			// when OutError was filled, so callers need to test only the pointer.
			if (!Session->IsDravikBridge())
			{
				OutError = RoundTripError(FString::Printf(TEXT("%s needs Dravik's bridge (call blender.launch)."), Action), FTessaronJsonUtils::ErrInternalError);
				return nullptr;
			}
			return Session;
		}

		// Wraps the op's own parameters in an envelope: job_dir sits beside params, not inside it,
		// so it cannot clash with a key the caller forwarded.
		TSharedPtr<FJsonObject> MakeOpRequest(const TCHAR* Name, const TSharedPtr<FJsonObject>& OpParams, const FString& JobDir)
		{
			TSharedPtr<FJsonObject> Request = MakeShared<FJsonObject>();
			Request->SetStringField(TEXT("name"), Name);
			Request->SetObjectField(TEXT("params"), OpParams);
			Request->SetStringField(TEXT("job_dir"), JobDir);
			return Request;
		}

		// A Blender busy with another command refuses the call. It is refused before the call's folder and exports
		// are made: the agent retries it, and each retry would leave its own.
		bool RefuseIfBusy(const TSharedPtr<FBlenderSession>& Session, FTessaronActionResult& OutRefusal)
		{
			FString Error;
			// This only asks and reserves nothing that the caller could hold on to. Blender may
			// still turn busy before SendOp, which is why the send reports for itself whether the
			// command went out.
			if (FBlenderSessionManager::Get().CanSendCommand(Session, LockWaitSeconds, Error))
			{
				return false;
			}
			OutRefusal = RoundTripError(Error, FTessaronJsonUtils::ErrInternalError);
			return true;
		}

		// Sends the op. A call Blender never got (it turned busy meanwhile, or could not be reached) takes back what
		// it made; one that reached Blender keeps its folder, which Blender may be writing into.
		bool SendOp(const TSharedPtr<FBlenderSession>& Session, const TCHAR* Name, const TSharedPtr<FJsonObject>& OpParams, const FString& JobDir,
			const TArray<FString>& Exports, const TSharedPtr<FJsonObject>& Params, TSharedPtr<FJsonObject>& OutResult, FString& OutError)
		{
			// Starts as false, so a failure that returns before the flag is set counts as unsent
			// and is cleaned up.
			bool bSent = false;
			if (FBlenderSessionManager::Get().SendCommand(Session, TEXT("op"), MakeOpRequest(Name, OpParams, JobDir),
					BlenderActionUtils::GetTimeoutSeconds(Params, DefaultSeconds, MaxSeconds), OutResult, OutError, FBlenderProgressCallback(),
					LockWaitSeconds, &bSent))
			{
				return true;
			}
			// A timeout after the command went out also ends in false, but leaves the folder
			// alone. The caller sees the same return value either way and learns the cause from
			// OutError.
			if (!bSent)
			{
				BlenderActionUtils::RemoveUnsentJobDir(JobDir, Exports);
			}
			return false;
		}
	}

	// The order matters: inputs are checked first, so bad parameters never launch Blender, then
	// the session and its busy state, and only then are files written. From MakeJobDir on, each
	// failure before the command goes out must remove the folder and the exports.
	FTessaronActionResult HandleSendToBlender(const TSharedPtr<FJsonObject>& Params)
	{
		using namespace BlenderRoundTripLocal;
		TArray<BlenderActionUtils::FBlenderInput> Inputs;
		FString Error;
		if (!BlenderActionUtils::FindInputs(Params, TEXT("assets"), true, Inputs, Error))
		{
			return RoundTripError(Error, FTessaronJsonUtils::ErrInvalidParams);
		}
		// Refused while Blender starts, and retried as the refusal says: the job folder and the exports wait for a
		// Blender to send them to, or every retry would leave its own.
		FTessaronActionResult Refusal;
		const TSharedPtr<FBlenderSession> Session = GetBridgeSession(ReadBool(Params, TEXT("auto_launch"), true), TEXT("send_to_blender"), Refusal);
		if (!Session.IsValid() || RefuseIfBusy(Session, Refusal))
		{
			return Refusal;
		}
		const FString JobDir = BlenderActionUtils::MakeJobDir(TEXT("send"));
		TArray<FString> Files;
		TArray<FString> Exports;
		// Files is what Blender will be told to import, while Exports records what has to be taken
		// back. It is filled even for a run that fails partway, so the cleanup below gets whatever
		// was recorded by then.
		if (!BlenderActionUtils::ExportInputs(Inputs, JobDir, Files, Error, &Exports))
		{
			BlenderActionUtils::RemoveUnsentJobDir(JobDir, Exports);
			return RoundTripError(Error, FTessaronJsonUtils::ErrInvalidParams);
		}
		TSharedPtr<FJsonObject> OpParams = MakeShared<FJsonObject>();
		TArray<TSharedPtr<FJsonValue>> FileValues;
		for (const FString& File : Files)
		{
			FileValues.Add(MakeShared<FJsonValueString>(File));
		}
		OpParams->SetArrayField(TEXT("files"), FileValues);
		FString Collection = TEXT("Unreal");
		const TSharedPtr<FJsonValue> CollectionValue = Params->TryGetField(TEXT("collection"));
		// Only a JSON string replaces the default: a collection of 5 is ignored and "Unreal"
		// stays, while an empty string is passed on as given.
		if (CollectionValue.IsValid() && CollectionValue->Type == EJson::String)
		{
			Collection = CollectionValue->AsString();
		}
		OpParams->SetStringField(TEXT("collection"), Collection);
		OpParams->SetBoolField(TEXT("clear_scene"), ReadBool(Params, TEXT("clear_scene"), false));
		TSharedPtr<FJsonObject> OpResult;
		if (!SendOp(Session, TEXT("import_files"), OpParams, JobDir, Exports, Params, OpResult, Error))
		{
			return RoundTripError(Error, FTessaronJsonUtils::ErrInternalError);
		}
		// The reply is Blender's own result object with this note added, so a field named note in
		// that result would be overwritten.
		OpResult->SetStringField(TEXT("note"), TEXT("UE exports glTF in meters with UE's axes converted; edit in Blender, then pull_from_blender."));
		return FTessaronActionResult::Success(OpResult);
	}

	// Has Blender export into a new job folder, then imports those files into the project if
	// import options were parsed. The destination is required even when the import is skipped.
	FTessaronActionResult HandlePullFromBlender(const TSharedPtr<FJsonObject>& Params)
	{
		using namespace BlenderRoundTripLocal;
		FString Destination;
		if (!Params.IsValid() || !Params->TryGetStringField(TEXT("destination"), Destination) || Destination.IsEmpty())
		{
			return RoundTripError(TEXT("destination (/Game/... folder) is required"), FTessaronJsonUtils::ErrInvalidParams);
		}
		FTessaronActionResult Refusal;
		// Unlike send_to_blender, a missing auto_launch means false here, so a pull does not ask
		// for a new Blender unless the caller does.
		const TSharedPtr<FBlenderSession> Session = GetBridgeSession(ReadBool(Params, TEXT("auto_launch"), false), TEXT("pull_from_blender"), Refusal);
		if (!Session.IsValid() || RefuseIfBusy(Session, Refusal))
		{
			return Refusal;
		}
		const FString JobDir = BlenderActionUtils::MakeJobDir(TEXT("pull"));
		TSharedPtr<FJsonObject> Forwarded = BlenderActionUtils::FilterForwardedParams(Params);
		// The caller's format wins; fbx is filled in only when the forwarded parameters have none.
		if (!Forwarded->HasField(TEXT("format")))
		{
			Forwarded->SetStringField(TEXT("format"), TEXT("fbx"));
		}
		FString DestinationName;
		// destination_name is only a fallback for name: with name "A" and destination_name "B" the
		// op gets "A", and without a name it gets "B".
		if (Params->TryGetStringField(TEXT("destination_name"), DestinationName) && !DestinationName.IsEmpty() && !Forwarded->HasField(TEXT("name")))
		{
			Forwarded->SetStringField(TEXT("name"), DestinationName);
		}
		FString Error;
		TSharedPtr<FJsonObject> OpResult;
		// The list of exports is empty because a pull writes nothing from the project beforehand;
		// an unsent call has only its job folder to take back.
		if (!SendOp(Session, TEXT("export_objects"), Forwarded, JobDir, TArray<FString>(), Params, OpResult, Error))
		{
			return RoundTripError(Error, FTessaronJsonUtils::ErrInternalError);
		}
		const TSharedPtr<FJsonObject> Options = BlenderActionUtils::ParseImportOptions(Params);
		// Without import options the exported files are the whole result, and the call still
		// succeeds.
		if (!Options.IsValid())
		{
			return FTessaronActionResult::Success(OpResult);
		}
		// Stays false when Blender's result does not have the field, so the meshes are then
		// imported as having no armature.
		bool bHasArmature = false;
		OpResult->TryGetBoolField(TEXT("has_armature"), bHasArmature);
		TSharedPtr<FJsonObject> Imported;
		if (!BlenderActionUtils::ImportMeshes(CollectOpOutputFiles(OpResult), Options, bHasArmature, Imported, Error))
		{
			// Blender's export has already succeeded at this point, but the reply carries only the
			// import error, and the job folder is not removed here.
			return RoundTripError(Error, FTessaronJsonUtils::ErrInternalError);
		}
		OpResult->SetObjectField(TEXT("imported"), Imported);
		return FTessaronActionResult::Success(OpResult);
	}
}
