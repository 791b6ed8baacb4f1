/*
 * Lets a client add, inspect, remove and reload Python tools while the editor runs. A tool lives
 * in several places: the Python package reached through RunToolsetEntry, the action registry, the
 * GAuthoredTools table and, if persisted, a .py file in the project. Registering runs the code in
 * Python first, judges the reply, writes the file and only then records the tool, undoing the
 * Python step when a named tool is refused. Listing and get_source read the table under
 * GAuthoredToolsLock. Reload and the start-up load share ReloadPersistedTools, which builds the
 * records again from the files.
 */
#include "TessaronToolsetActions.h"
#include "TessaronToolsetStore.h"

#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"
#include "Misc/ScopeLock.h"
#include "TessaronLog.h"
#include "TessaronOwnedFiles.h"
#include "TessaronParamSchema.h"
#include "TessaronToolRegistry.h"

const TCHAR* const FTessaronToolsetActions::Namespace = TEXT("toolset");

namespace TessaronToolsetVerbs
{
	// Reads a boolean field with the JSON module's conversion; Default when absent.
	bool ReadBool(const TSharedPtr<FJsonObject>& Params, const TCHAR* Field, bool Default)
	{
		// Default applies only to an absent field or absent params. A field that is present but
		// cannot be converted reads as false, even where Default is true.
		const TSharedPtr<FJsonValue> Value = Params.IsValid() ? Params->TryGetField(Field) : nullptr;
		return Value.IsValid() ? Value->AsBool() : Default;
	}

	// Null params and an absent field both give an empty string. It also reads the Python
	// package's replies, where a missing detail then shows as empty text instead of stopping the
	// handler.
	FString ReadString(const TSharedPtr<FJsonObject>& Params, const TCHAR* Field)
	{
		FString Value;
		if (Params.IsValid())
		{
			Params->TryGetStringField(Field, Value);
		}
		return Value;
	}

	// Makes the package forget a tool it just registered; with bUndo it puts back the tool that the
	// register call replaced under that name, so a refused replacement keeps the tool that is live.
	void ForgetOnPythonSide(const FString& Name, bool bUndo)
	{
		TSharedPtr<FJsonObject> Request = MakeShared<FJsonObject>();
		Request->SetStringField(TEXT("name"), Name);
		if (bUndo)
		{
			Request->SetBoolField(TEXT("undo"), true);
		}
		// The reply is dropped because the callers have already settled their own answer, and a
		// failed clean-up would not change it.
		FString Ignored;
		FTessaronToolsetActions::RunToolsetEntry(TEXT("_unregister_from_file"), Request, Ignored);
	}

	// Bound of a persisted tool's source read back for get_source.
	constexpr int64 MaxSourceBytes = 16 * 1024 * 1024;

	using TessaronOwnedFiles::ProjectRoot;

	// Written beside its final name and renamed into place, so a reload never reads half a file. The folder is the
	// project's: a linked Content/ or Content/Python on the way is followed, a link at the tool's own file name is
	// refused rather than written through.
	bool WritePersistedFile(const FString& Path, const FString& Code, FString& OutError)
	{
		return TessaronOwnedFiles::WriteText(ProjectRoot(), Path, Code, false, TessaronOwnedFiles::EWrite::CreateOrReplace, OutError);
	}

	// Tool names compare ignoring case, file names may not: a file left under an older spelling of the
	// name would load again at the next start and replace the tool just registered. Only regular files go.
	void DeleteOtherSpellings(const FString& Dir, const FString& FileName)
	{
		TArray<TessaronOwnedFiles::FEntry> Entries;
		FString Error;
		if (!TessaronOwnedFiles::ListFolder(ProjectRoot(), Dir, Entries, Error))
		{
			// The clean-up is best effort: if the folder cannot be listed, nothing is deleted and
			// the registration still goes on.
			return;
		}
		for (const TessaronOwnedFiles::FEntry& Existing : Entries)
		{
			// Both comparisons are needed. With FileName "Resize.py", an entry "resize.py" matches
			// only when case is ignored and is deleted, while "Resize.py" itself matches exactly
			// and is kept.
			if (Existing.Kind == TessaronOwnedFiles::EKind::File && Existing.Name.Equals(FileName, ESearchCase::IgnoreCase)
				&& !Existing.Name.Equals(FileName, ESearchCase::CaseSensitive))
			{
				TessaronOwnedFiles::DeleteRegularFile(ProjectRoot(), FPaths::Combine(Dir, Existing.Name), Error);
			}
		}
	}

	// The entry in the tools folder that holds a tool of this name, in any letter case (tool names compare ignoring
	// case, file names may not), or empty. It is a tool even when no loaded tool stands for it: it failed to load
	// after a hand edit, or was put there while the editor runs, and it loads at the next start. A folder is none:
	// the loader skips folders.
	FString FindToolFile(const FString& Dir, const FString& Name)
	{
		TArray<TessaronOwnedFiles::FEntry> Entries;
		FString Error;
		if (!TessaronOwnedFiles::ListFolder(ProjectRoot(), Dir, Entries, Error))
		{
			// A folder that cannot be listed looks the same to the caller as one without a
			// matching file.
			return FString();
		}
		const FString FileName = Name + TEXT(".py");
		for (const TessaronOwnedFiles::FEntry& Entry : Entries)
		{
			// Anything but a folder counts, links included, which is wider than
			// DeleteOtherSpellings, where only regular files qualify. Name "Resize" finds
			// "resize.py" and returns the path as spelled on disk.
			if (Entry.Kind != TessaronOwnedFiles::EKind::Folder && Entry.Name.Equals(FileName, ESearchCase::IgnoreCase))
			{
				return FPaths::Combine(Dir, Entry.Name);
			}
		}
		return FString();
	}

	// Whether the tools folder can be listed. A folder that is simply not there holds no tools; a link on the way,
	// or at the folder's own name, that leads to no folder (the disk it names not mounted, say), or a file where a
	// folder belongs, is named: otherwise the user's tools would go missing unexplained.
	bool CheckPersistedFolder(const FString& Dir, FString& OutError)
	{
		TArray<TessaronOwnedFiles::FEntry> Entries;
		if (TessaronOwnedFiles::ListFolder(ProjectRoot(), Dir, Entries, OutError))
		{
			return true;
		}
		// The listing failed, so a second look separates a folder that does not exist, which is
		// fine, from one that exists but cannot be used. Its own message is ignored so that
		// OutError keeps the listing's. OutError may therefore hold text even when this returns
		// true, and callers must go by the return value.
		TessaronOwnedFiles::EKind Kind = TessaronOwnedFiles::EKind::Missing;
		FString Ignored;
		return TessaronOwnedFiles::Inspect(ProjectRoot(), Dir, Kind, Ignored) && Kind == TessaronOwnedFiles::EKind::Missing;
	}

	TSharedPtr<FJsonObject> NewSchema()
	{
		return MakeShared<FJsonObject>();
	}
}

// These are the verbs RegisterActions places in the same namespace as the authored tools. A verb
// added there must be added here too, or a tool could take its name and unregister could remove
// it. Case is ignored, so "Reload" is reserved as well.
bool FTessaronToolsetActions::IsReservedVerb(const FString& Name)
{
	static const TSet<FString> Reserved = {TEXT("register"), TEXT("unregister"), TEXT("list"), TEXT("get_source"), TEXT("reload")};
	for (const FString& Verb : Reserved)
	{
		if (Verb.Equals(Name, ESearchCase::IgnoreCase))
		{
			return true;
		}
	}
	return false;
}

// Allows 1 to 64 ASCII letters, digits and underscores, with no digit in front. The name also
// becomes the file name with ".py" added, so refusing dots, slashes and spaces keeps that path
// directly inside the tools folder.
bool FTessaronToolsetActions::IsValidToolName(const FString& Name)
{
	if (Name.IsEmpty() || Name.Len() > 64)
	{
		return false;
	}
	for (int32 Index = 0; Index < Name.Len(); ++Index)
	{
		const TCHAR Char = Name[Index];
		const bool bLetter = (Char >= TEXT('A') && Char <= TEXT('Z')) || (Char >= TEXT('a') && Char <= TEXT('z')) || Char == TEXT('_');
		const bool bDigit = Char >= TEXT('0') && Char <= TEXT('9');
		// A digit passes only after the first character: "a1" is accepted, "1a" fails at index 0,
		// and "../a" fails at its first dot.
		if (!bLetter && !(bDigit && Index > 0))
		{
			return false;
		}
	}
	return true;
}

// Register, reload and the start-up log all take the folder from here. It is made absolute because
// it is also sent to the Python side as "dir", where a relative path would depend on the working
// directory.
FString FTessaronToolsetActions::GetPersistedToolsDir()
{
	return FPaths::ConvertRelativePathToFull(FPaths::Combine(FPaths::ProjectContentDir(), TEXT("Python/DravikToolsets")));
}

// Places the five management verbs in the registry beside the authored tools, which share this
// namespace. A verb without params gets an empty schema object.
void FTessaronToolsetActions::RegisterActions(FTessaronToolRegistry& Registry)
{
	using namespace TessaronToolsetVerbs;
	TSharedPtr<FJsonObject> RegisterSchema = NewSchema();
	Tessaron::AddSchemaParam(RegisterSchema, TEXT("code"), TEXT("string"),
		TEXT("Python source registering exactly one tool via @dravik_tool(...). params is a dict name -> {type, required?, description?, default?, enum?}."), true);
	// The defaults declared here are repeated in HandleRegister's ReadBool calls, so a change to
	// one needs the same change in the other.
	Tessaron::AddSchemaParam(RegisterSchema, TEXT("persist"), TEXT("bool"),
		TEXT("Save to Content/Python/DravikToolsets and auto-reload on launch. Default true; pass false for a session-only tool."), false, TEXT("true"), true);
	Tessaron::AddSchemaParam(RegisterSchema, TEXT("overwrite"), TEXT("bool"), TEXT("Replace an existing tool of the same name. Default true."), false,
		TEXT("true"), true);
	Registry.RegisterAction(Namespace, TEXT("register"),
		TEXT("Author a Python tool and register it live as toolset_query({action:<name>}). `code` must decorate ONE function with "
			 "@dravik_tool(name=..., description=..., params={...}); the function takes a single params dict and returns a JSON-serializable value. "
			 "It may define helpers/imports (they stay available to the tool). persist defaults true \u2014 saves it to "
			 "<Project>/Content/Python/DravikToolsets/<name>.py and auto-reloads on launch; pass persist:false for a session-only tool. Runs "
			 "synchronously on the game thread \u2014 no blocking loops. Declare every param in `params` so validation + dravik_discover work."),
		FTessaronActionHandler::CreateStatic(&FTessaronToolsetActions::HandleRegister), RegisterSchema, FString());

	TSharedPtr<FJsonObject> UnregisterSchema = NewSchema();
	Tessaron::AddSchemaParam(UnregisterSchema, TEXT("name"), TEXT("string"), TEXT("Tool name to remove."), true);
	Tessaron::AddSchemaParam(UnregisterSchema, TEXT("delete_file"), TEXT("bool"), TEXT("Also delete the persisted .py file, if any. Default false."), false,
		TEXT("false"), true);
	Registry.RegisterAction(Namespace, TEXT("unregister"), TEXT("Remove a runtime-authored tool. delete_file:true also deletes its persisted .py file."),
		FTessaronActionHandler::CreateStatic(&FTessaronToolsetActions::HandleUnregister), UnregisterSchema, FString());

	Registry.RegisterAction(Namespace, TEXT("list"), TEXT("List all runtime-authored tools: name, description, persisted flag, path, and param keys."),
		FTessaronActionHandler::CreateStatic(&FTessaronToolsetActions::HandleList), NewSchema(), FString());

	TSharedPtr<FJsonObject> GetSourceSchema = NewSchema();
	Tessaron::AddSchemaParam(GetSourceSchema, TEXT("name"), TEXT("string"), TEXT("Tool name."), true);
	Registry.RegisterAction(Namespace, TEXT("get_source"), TEXT("Return the Python source, description, and param schema for a runtime-authored tool."),
		FTessaronActionHandler::CreateStatic(&FTessaronToolsetActions::HandleGetSource), GetSourceSchema, FString());

	Registry.RegisterAction(Namespace, TEXT("reload"),
		TEXT("Re-scan <Project>/Content/Python/DravikToolsets and (re)register every persisted tool. Returns reloaded names + per-file errors."),
		FTessaronActionHandler::CreateStatic(&FTessaronToolsetActions::HandleReload), NewSchema(), FString());
}

// Running the code is what registers the tool in Python, and its name is known only from the
// reply. The checks on name and overwrite therefore come after the tool is already live there, and
// each refusal of a named tool has to call ForgetOnPythonSide with undo before it returns. A new
// check added below must do the same.
FTessaronActionResult FTessaronToolsetActions::HandleRegister(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronToolsetVerbs;
	const FString Code = ReadString(Params, TEXT("code"));
	if (Code.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Missing required parameter: code"), -32602);
	}
	bool bPersist = ReadBool(Params, TEXT("persist"), true);
	const bool bOverwrite = ReadBool(Params, TEXT("overwrite"), true);

	TSharedPtr<FJsonObject> Request = MakeShared<FJsonObject>();
	Request->SetStringField(TEXT("code"), Code);
	FString BridgeError;
	const TSharedPtr<FJsonObject> Reply = RunToolsetEntry(TEXT("_register_from_file"), Request, BridgeError);
	// No reply at all means the call into Python failed, which is reported apart from an error
	// raised by the submitted code.
	if (!Reply.IsValid())
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("toolset register bridge failure: %s"), *BridgeError), -32603);
	}
	// Starts as false, so a reply without "ok" counts as a failure.
	bool bOk = false;
	Reply->TryGetBoolField(TEXT("ok"), bOk);
	if (!bOk)
	{
		const FString Traceback = ReadString(Reply, TEXT("traceback"));
		TSharedPtr<FJsonObject> Data = MakeShared<FJsonObject>();
		if (!Traceback.IsEmpty())
		{
			Data->SetStringField(TEXT("traceback"), Traceback);
		}
		FTessaronActionResult Failure = FTessaronActionResult::Error(
			FString::Printf(TEXT("register failed (%s): %s"), *ReadString(Reply, TEXT("error_type")), *ReadString(Reply, TEXT("error"))), -32602);
		// The traceback travels as structured data beside the message, so a client can correct its
		// source. The object is empty when Python sent none.
		Failure.ErrorData = MakeShared<FJsonValueObject>(Data);
		return Failure;
	}

	const TArray<TSharedPtr<FJsonValue>>* Registered = nullptr;
	if (!Reply->TryGetArrayField(TEXT("registered"), Registered) || Registered->Num() == 0)
	{
		return FTessaronActionResult::Error(TEXT("register: code ran but registered no tool \u2014 decorate a function with @dravik_tool(...)."), -32603);
	}
	// The code has already run, so each named tool it registered is taken back, and any tool it
	// replaced is restored, before the call is refused.
	if (Registered->Num() > 1)
	{
		for (const TSharedPtr<FJsonValue>& Item : *Registered)
		{
			const TSharedPtr<FJsonObject>* Tool = nullptr;
			if (Item.IsValid() && Item->TryGetObject(Tool))
			{
				const FString Name = ReadString(*Tool, TEXT("name"));
				if (!Name.IsEmpty())
				{
					ForgetOnPythonSide(Name, true);
				}
			}
		}
		return FTessaronActionResult::Error(TEXT("register exactly one tool per call; split multi-tool code into separate register calls."), -32603);
	}

	const TSharedPtr<FJsonObject>* ToolObject = nullptr;
	// TryGetObject returns a pointer into the reply's own value, so ToolObject is usable only
	// while Reply is alive.
	if (!(*Registered)[0].IsValid() || !(*Registered)[0]->TryGetObject(ToolObject))
	{
		return FTessaronActionResult::Error(TEXT("register: the toolset package reported a tool that is not an object."), -32603);
	}
	const FString Name = ReadString(*ToolObject, TEXT("name"));
	const FString Description = ReadString(*ToolObject, TEXT("description"));
	const TSharedPtr<FJsonObject>* ParamsObject = nullptr;
	// A tool that declares no params gets an empty object, so the record has a schema object
	// either way.
	const TSharedPtr<FJsonObject> ToolParams = (*ToolObject)->TryGetObjectField(TEXT("params"), ParamsObject) ? *ParamsObject : MakeShared<FJsonObject>();

	// Comes before the general name check because the verbs are themselves well-formed names and
	// would pass it.
	if (IsReservedVerb(Name))
	{
		ForgetOnPythonSide(Name, true);
		return FTessaronActionResult::Error(FString::Printf(TEXT("tool name '%s' collides with a reserved management verb."), *Name), -32603);
	}
	if (!IsValidToolName(Name))
	{
		// Without a name there is nothing to tell the Python side to forget.
		if (!Name.IsEmpty())
		{
			ForgetOnPythonSide(Name, true);
		}
		return FTessaronActionResult::Error(
			FString::Printf(TEXT("tool name '%s' is not valid: use 1 to 64 letters, digits or underscores, not starting with a digit."), *Name), -32602);
	}
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	// Covers tools that are live now. Files on disk that no loaded tool stands for are checked
	// separately below.
	if (!bOverwrite && Registry.HasAction(Namespace, Name))
	{
		ForgetOnPythonSide(Name, true);
		return FTessaronActionResult::Error(FString::Printf(TEXT("tool '%s' already exists \u2014 pass overwrite:true to replace it."), *Name), -32603);
	}
	if (!bOverwrite)
	{
		// Without this check, overwrite:false would let the new tool replace a saved file that
		// merely failed to load or has not been loaded yet.
		const FString ExistingFile = FindToolFile(GetPersistedToolsDir(), Name);
		if (!ExistingFile.IsEmpty())
		{
			ForgetOnPythonSide(Name, true);
			return FTessaronActionResult::Error(FString::Printf(
				TEXT("tool '%s' already exists as %s, not loaded (toolset.reload loads it or says why not) \u2014 pass overwrite:true to replace it."), *Name,
				*ExistingFile), -32603);
		}
	}

	FString Path;
	// Why a tool is not persisted goes with "persisted": false, so the agent can tell its request from a failure.
	FString NotPersistedReason = TEXT("persist was false: the tool lasts for this editor session only");
	if (bPersist)
	{
		const FString Dir = GetPersistedToolsDir();
		Path = FPaths::Combine(Dir, Name + TEXT(".py"));
		FString WriteError;
		// A failed write does not fail the call. The tool already works in Python, so it is kept
		// for the session: Path and bPersist are reset so that the record and the reply both say
		// it is not saved.
		if (!WritePersistedFile(Path, Code, WriteError))
		{
			UE_LOG(LogTessaron, Warning, TEXT("Dravik \u2014 Toolset: failed to persist '%s' to %s: %s"), *Name, *Path, *WriteError);
			NotPersistedReason = FString::Printf(TEXT("could not write %s: %s. The tool lasts for this editor session only."), *Path, *WriteError);
			Path.Reset();
			bPersist = false;
		}
		else
		{
			// Runs only after the new file is in place, so a failed write leaves a file under an
			// older spelling untouched.
			DeleteOtherSpellings(Dir, Name + TEXT(".py"));
		}
	}

	// Comes after the write because the record stores the final persisted flag and path, which
	// HandleUnregister later relies on to find the file.
	RegisterAuthoredTool(Registry, Name, Description, ToolParams, Code, bPersist, Path);

	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetBoolField(TEXT("registered"), true);
	Result->SetStringField(TEXT("name"), Name);
	Result->SetStringField(TEXT("namespace"), Namespace);
	Result->SetBoolField(TEXT("persisted"), bPersist);
	if (bPersist)
	{
		Result->SetStringField(TEXT("path"), Path);
	}
	else
	{
		Result->SetStringField(TEXT("not_persisted_reason"), NotPersistedReason);
	}
	Result->SetStringField(TEXT("discover_hint"),
		FString::Printf(TEXT("Call dravik_discover(\"toolset\"), then toolset_query({action:\"%s\", params:{...}})."), *Name));
	return FTessaronActionResult::Success(Result);
}

// Takes the tool out of the registry first, then the record table, then Python, and deletes the
// file last if asked. An unknown name is not an error: the reply has unregistered false and a
// note.
FTessaronActionResult FTessaronToolsetActions::HandleUnregister(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronToolsetVerbs;
	const FString Name = ReadString(Params, TEXT("name"));
	if (Name.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Missing required parameter: name"), -32602);
	}
	// The verbs sit in the same registry namespace, so without this check a call could remove
	// "register" or "unregister" itself.
	if (IsReservedVerb(Name))
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("cannot unregister the reserved management verb '%s'."), *Name), -32603);
	}
	const bool bDeleteFile = ReadBool(Params, TEXT("delete_file"), false);
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	// Has to be read before the removal on the next line, since afterwards the answer would be
	// false every time.
	const bool bWasRegistered = Registry.HasAction(Namespace, Name);
	Registry.UnregisterAction(Namespace, Name);

	bool bHadRecord = false;
	FTessaronAuthoredTool Record;
	{
		// The record is copied out before it is removed, so the lock covers only the table access.
		// The Python call and the file work below then run without holding it, and Record stays
		// usable after its entry is gone.
		FScopeLock Guard(&GAuthoredToolsLock);
		if (const FTessaronAuthoredTool* Found = GAuthoredTools.Find(Name))
		{
			Record = *Found;
			bHadRecord = true;
			GAuthoredTools.Remove(Name);
		}
	}
	// No undo here: the tool is meant to go, and an earlier one it replaced should not come back.
	// The call is made even if the registry did not know the name, which clears a tool known only
	// to Python.
	ForgetOnPythonSide(Name, false);

	bool bFileDeleted = false;
	TessaronOwnedFiles::EKind Kind = TessaronOwnedFiles::EKind::Missing;
	FString FileError;
	// The path comes from the record, not from the request, so a file that no loaded tool stands
	// for is not deleted by its name. Inspect must also find a regular file there; a link or
	// folder is left alone and file_deleted stays false.
	if (bDeleteFile && bHadRecord && Record.bPersisted && !Record.Path.IsEmpty() && TessaronOwnedFiles::Inspect(ProjectRoot(), Record.Path, Kind, FileError)
		&& Kind == TessaronOwnedFiles::EKind::File)
	{
		bFileDeleted = TessaronOwnedFiles::DeleteRegularFile(ProjectRoot(), Record.Path, FileError);
	}

	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetBoolField(TEXT("unregistered"), bWasRegistered);
	Result->SetStringField(TEXT("name"), Name);
	Result->SetBoolField(TEXT("file_deleted"), bFileDeleted);
	if (!bWasRegistered)
	{
		Result->SetStringField(TEXT("note"), TEXT("no such tool was registered"));
	}
	return FTessaronActionResult::Success(Result);
}

// Builds its reply from the record table alone, without asking Python or looking at the disk. The
// entries follow the table's own order, which is not sorted by name.
FTessaronActionResult FTessaronToolsetActions::HandleList(const TSharedPtr<FJsonObject>&)
{
	TArray<TSharedPtr<FJsonValue>> Tools;
	{
		// Held while the table is walked, because an add or remove during the loop would
		// invalidate the iteration. The inner scope releases it before the reply is put together.
		FScopeLock Guard(&GAuthoredToolsLock);
		for (const TPair<FString, FTessaronAuthoredTool>& Pair : GAuthoredTools)
		{
			TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
			Entry->SetStringField(TEXT("name"), Pair.Key);
			Entry->SetStringField(TEXT("description"), Pair.Value.Description);
			Entry->SetBoolField(TEXT("persisted"), Pair.Value.bPersisted);
			if (Pair.Value.bPersisted)
			{
				Entry->SetStringField(TEXT("path"), Pair.Value.Path);
			}
			TArray<TSharedPtr<FJsonValue>> Keys;
			if (Pair.Value.ParamsSchema.IsValid())
			{
				// Only the names of the params are listed; get_source returns the full schema.
				for (const TPair<FString, TSharedPtr<FJsonValue>>& Param : Pair.Value.ParamsSchema->Values)
				{
					Keys.Add(MakeShared<FJsonValueString>(Param.Key));
				}
			}
			Entry->SetArrayField(TEXT("param_keys"), Keys);
			Tools.Add(MakeShared<FJsonValueObject>(Entry));
		}
	}
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetArrayField(TEXT("tools"), Tools);
	Result->SetNumberField(TEXT("count"), Tools.Num());
	return FTessaronActionResult::Success(Result);
}

FTessaronActionResult FTessaronToolsetActions::HandleGetSource(const TSharedPtr<FJsonObject>& Params)
{
	const FString Name = TessaronToolsetVerbs::ReadString(Params, TEXT("name"));
	if (Name.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Missing required parameter: name"), -32602);
	}
	// Held until the function returns, because Found points into the table and a removal meanwhile
	// would leave it dangling.
	FScopeLock Guard(&GAuthoredToolsLock);
	const FTessaronAuthoredTool* Found = GAuthoredTools.Find(Name);
	if (!Found)
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("no such registered tool: '%s'."), *Name), -32603);
	}
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetStringField(TEXT("name"), Name);
	// This is the source as recorded at registration or at the last reload. A hand edit to the
	// file shows up only after a reload.
	Result->SetStringField(TEXT("code"), Found->Code);
	Result->SetStringField(TEXT("description"), Found->Description);
	Result->SetObjectField(TEXT("params_schema"), Found->ParamsSchema.IsValid() ? Found->ParamsSchema : MakeShared<FJsonObject>());
	Result->SetBoolField(TEXT("persisted"), Found->bPersisted);
	if (Found->bPersisted)
	{
		Result->SetStringField(TEXT("path"), Found->Path);
	}
	return FTessaronActionResult::Success(Result);
}

FTessaronActionResult FTessaronToolsetActions::HandleReload(const TSharedPtr<FJsonObject>&)
{
	return FTessaronActionResult::Success(ReloadPersistedTools());
}

// Has Python load each file in the tools folder, then records each tool it reports with the source
// read from disk. One bad file does not stop the others: failures collect in "errors" beside the
// names that loaded. Nothing here removes a tool whose file has since disappeared.
TSharedPtr<FJsonObject> FTessaronToolsetActions::ReloadPersistedTools()
{
	TArray<TSharedPtr<FJsonValue>> Reloaded;
	TArray<TSharedPtr<FJsonValue>> Errors;
	const FString Dir = GetPersistedToolsDir();

	TSharedPtr<FJsonObject> Request = MakeShared<FJsonObject>();
	Request->SetStringField(TEXT("dir"), Dir);
	FString BridgeError;
	// If the folder check fails, Python is not called, and the empty reply leads to the error
	// branch with the check's message. A folder that does not exist passes the check, so a project
	// without saved tools still goes on to Python.
	const TSharedPtr<FJsonObject> Reply =
		TessaronToolsetVerbs::CheckPersistedFolder(Dir, BridgeError) ? RunToolsetEntry(TEXT("_reload_from_file"), Request, BridgeError) : TSharedPtr<FJsonObject>();
	if (!Reply.IsValid())
	{
		TSharedPtr<FJsonObject> Error = MakeShared<FJsonObject>();
		// This entry has no "file", which is how LoadPersistedTools recognises a failure that
		// concerns the whole folder.
		Error->SetStringField(TEXT("error"), BridgeError);
		Errors.Add(MakeShared<FJsonValueObject>(Error));
	}
	else
	{
		const TArray<TSharedPtr<FJsonValue>>* Items = nullptr;
		if (Reply->TryGetArrayField(TEXT("reloaded"), Items))
		{
			for (const TSharedPtr<FJsonValue>& Item : *Items)
			{
				const TSharedPtr<FJsonObject>* Tool = nullptr;
				if (!Item.IsValid() || !Item->TryGetObject(Tool))
				{
					continue;
				}
				const FString Name = TessaronToolsetVerbs::ReadString(*Tool, TEXT("name"));
				const FString Description = TessaronToolsetVerbs::ReadString(*Tool, TEXT("description"));
				const FString File = TessaronToolsetVerbs::ReadString(*Tool, TEXT("file"));
				// Files can be edited by hand, so the names they register go through the same
				// rules as in HandleRegister. A tool named "list" would otherwise take the place
				// of the verb.
				if (Name.IsEmpty() || IsReservedVerb(Name) || !IsValidToolName(Name))
				{
					continue;
				}
				const TSharedPtr<FJsonObject>* ParamsObject = nullptr;
				const TSharedPtr<FJsonObject> ToolParams = (*Tool)->TryGetObjectField(TEXT("params"), ParamsObject) ? *ParamsObject : MakeShared<FJsonObject>();
				const FString Path = FPaths::Combine(Dir, File);
				// The name comes from the package's reply: read only a regular file inside the project, never a FIFO
				// that would hold the editor.
				FString Code;
				TArray<uint8> Bytes;
				// An unreadable file is reported under its own name and skipped, so it gets no
				// record with empty source. The size bound keeps one huge file from being read
				// whole into memory.
				if (FString ReadError; !TessaronOwnedFiles::LoadFile(TessaronOwnedFiles::ProjectRoot(), Path, TessaronToolsetVerbs::MaxSourceBytes, Bytes, ReadError))
				{
					TSharedPtr<FJsonObject> Error = MakeShared<FJsonObject>();
					Error->SetStringField(TEXT("file"), File);
					Error->SetStringField(TEXT("error_type"), TEXT("UnreadableFile"));
					Error->SetStringField(TEXT("error"), ReadError);
					Errors.Add(MakeShared<FJsonValueObject>(Error));
					continue;
				}
				// The bytes are decoded to text here because the record keeps the source as a
				// string for get_source.
				FFileHelper::BufferToString(Code, Bytes.GetData(), Bytes.Num());
				// Marked as persisted with the path found in the folder, so a later unregister
				// with delete_file can remove that file.
				RegisterAuthoredTool(FTessaronToolRegistry::Get(), Name, Description, ToolParams, Code, true, Path);
				Reloaded.Add(MakeShared<FJsonValueString>(Name));
			}
		}
		const TArray<TSharedPtr<FJsonValue>>* ReplyErrors = nullptr;
		if (Reply->TryGetArrayField(TEXT("errors"), ReplyErrors))
		{
			// Python's own errors for each file follow those found here, so the caller gets a
			// single list.
			Errors.Append(*ReplyErrors);
		}
	}
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetArrayField(TEXT("reloaded"), Reloaded);
	Result->SetArrayField(TEXT("errors"), Errors);
	// Counts only the tools recorded by this call, not those that were already live.
	// LoadPersistedTools returns this number.
	Result->SetNumberField(TEXT("count"), Reloaded.Num());
	return Result;
}

// Runs the same reload as the toolset verb, but sends the errors to the log and returns how many
// tools were loaded.
int32 FTessaronToolsetActions::LoadPersistedTools()
{
	const TSharedPtr<FJsonObject> Result = ReloadPersistedTools();
	int32 Count = 0;
	Result->TryGetNumberField(TEXT("count"), Count);
	// Nobody reads the reply of the load at start-up: without these lines the user's tools would go missing unexplained.
	const TArray<TSharedPtr<FJsonValue>>* Errors = nullptr;
	if (Result->TryGetArrayField(TEXT("errors"), Errors))
	{
		for (const TSharedPtr<FJsonValue>& Item : *Errors)
		{
			const TSharedPtr<FJsonObject>* Error = nullptr;
			if (!Item.IsValid() || !Item->TryGetObject(Error))
			{
				continue;
			}
			const FString File = TessaronToolsetVerbs::ReadString(*Error, TEXT("file"));
			const FString Type = TessaronToolsetVerbs::ReadString(*Error, TEXT("error_type"));
			const FString Text = TessaronToolsetVerbs::ReadString(*Error, TEXT("error"));
			// An empty file name marks an error about the folder or the Python call as a whole, so
			// the log names the folder instead of a file.
			if (File.IsEmpty())
			{
				UE_LOG(LogTessaron, Warning, TEXT("Dravik \u2014 Toolset: persisted tools not loaded from %s: %s"), *GetPersistedToolsDir(), *Text);
			}
			else
			{
				UE_LOG(LogTessaron, Warning, TEXT("Dravik \u2014 Toolset: persisted tool file %s not loaded (%s): %s"), *File, *Type, *Text);
			}
		}
	}
	return Count;
}
