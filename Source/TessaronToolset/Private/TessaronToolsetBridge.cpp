#include "TessaronToolsetActions.h"

#include "HAL/FileManager.h"
#include "Interfaces/IPluginManager.h"
#include "IPythonScriptPlugin.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"
#include "TessaronLog.h"
#include "TessaronOwnedFiles.h"

namespace TessaronToolsetBridge
{
	const TCHAR* const PythonUnavailable = TEXT("PythonScriptPlugin unavailable / Python not available in this build.");

	FString ForwardSlashes(const FString& Path)
	{
		return Path.Replace(TEXT("\\"), TEXT("/"));
	}

	// Bound of the result file the package writes.
	constexpr int64 MaxResultBytes = 64 * 1024 * 1024;

	// The run folder is the project's: a linked Saved/ on the way is followed, a link at a call file's own name is
	// neither written, read nor deleted through.
	using TessaronOwnedFiles::ProjectRoot;

	bool WriteNew(const FString& Path, const FString& Text, FString& OutError)
	{
		return TessaronOwnedFiles::WriteText(ProjectRoot(), Path, Text, false, TessaronOwnedFiles::EWrite::CreateNew, OutError);
	}

	void DeleteQuietly(const FString& Path)
	{
		FString Error;
		TessaronOwnedFiles::DeleteRegularFile(ProjectRoot(), Path, Error);
	}
}

FString FTessaronToolsetActions::GetToolsetRunDir()
{
	return FPaths::ConvertRelativePathToFull(FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("Tessaron/Toolsets/run")));
}

FString FTessaronToolsetActions::GetPluginPythonDir()
{
	const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("Dravik"));
	if (!Plugin.IsValid())
	{
		UE_LOG(LogTessaron, Warning, TEXT("Dravik \u2014 Toolset: could not locate the 'Dravik' plugin; relying on default sys.path for dravik_toolsets."));
		return FString();
	}
	return FPaths::ConvertRelativePathToFull(FPaths::Combine(Plugin->GetBaseDir(), TEXT("Content/Python")));
}

IPythonScriptPlugin* FTessaronToolsetActions::FindPythonPlugin()
{
	static const FName ModuleName(TEXT("PythonScriptPlugin"));
	return FModuleManager::GetModulePtr<IPythonScriptPlugin>(ModuleName);
}

FString FTessaronToolsetActions::BuildBootScript(const FString& PluginPythonDir, const FString& Entry, const FString& RequestPath)
{
	using namespace TessaronToolsetBridge;
	FString Script = TEXT("import sys\n");
	Script += FString::Printf(TEXT("_p = %s\n"), *FString::Printf(TEXT("r\"%s\""), *ForwardSlashes(PluginPythonDir)));
	Script += TEXT("if _p and _p not in sys.path:\n    sys.path.insert(0, _p)\n");
	Script += TEXT("import dravik_toolsets\n");
	Script += FString::Printf(TEXT("dravik_toolsets.%s(%s)\n"), *Entry, *FString::Printf(TEXT("r\"%s\""), *ForwardSlashes(RequestPath)));
	return Script;
}

FToolsetExecResult FTessaronToolsetActions::ExecutePythonFile(const FString& Path)
{
	FToolsetExecResult Result;
	IPythonScriptPlugin* Python = FindPythonPlugin();
	if (!Python)
	{
		FModuleManager::Get().LoadModule(TEXT("PythonScriptPlugin"));
		Python = FindPythonPlugin();
	}
	if (!Python || !Python->IsPythonAvailable())
	{
		Result.Output = TessaronToolsetBridge::PythonUnavailable;
		return Result;
	}
	FPythonCommandEx Command;
	Command.Flags = EPythonCommandFlags::Unattended;
	Command.ExecutionMode = EPythonCommandExecutionMode::ExecuteFile;
	Command.FileExecutionScope = EPythonFileExecutionScope::Private;
	// Quoted: the plug-in takes the command's first token as the file, and project folders may hold blanks.
	Command.Command = FString::Printf(TEXT("\"%s\""), *Path);
	Result.bOk = Python->ExecPythonCommandEx(Command);
	Result.Output = Command.CommandResult;
	return Result;
}

TSharedPtr<FJsonObject> FTessaronToolsetActions::RunToolsetEntry(const FString& Entry, const TSharedPtr<FJsonObject>& Request, FString& OutError)
{
	using namespace TessaronToolsetBridge;
	if (!Request.IsValid())
	{
		OutError = TEXT("toolset request is not a JSON object");
		return nullptr;
	}
	const FString RunDir = GetToolsetRunDir();

	const FString CallId = FGuid::NewGuid().ToString(EGuidFormats::Digits);
	const FString RequestPath = FPaths::Combine(RunDir, CallId + TEXT("_req.json"));
	const FString ResultPath = FPaths::Combine(RunDir, CallId + TEXT("_out.json"));
	const FString BootPath = FPaths::Combine(RunDir, CallId + TEXT("_boot.py"));

	Request->SetStringField(TEXT("result_path"), ResultPath);
	FString RequestText;
	const TSharedRef<TJsonWriter<>> Writer = TJsonWriterFactory<>::Create(&RequestText);
	FJsonSerializer::Serialize(Request.ToSharedRef(), Writer);
	// The reason goes with the message: a folder the user linked to nothing, say, is theirs to mend.
	FString WriteError;
	if (!WriteNew(RequestPath, RequestText, WriteError))
	{
		OutError = FString::Printf(TEXT("failed to write toolset request file: %s"), *WriteError);
		return nullptr;
	}
	if (!WriteNew(BootPath, BuildBootScript(GetPluginPythonDir(), Entry, RequestPath), WriteError))
	{
		// Nothing will read the request now.
		DeleteQuietly(RequestPath);
		OutError = FString::Printf(TEXT("failed to write toolset bootstrap file: %s"), *WriteError);
		return nullptr;
	}

	const FToolsetExecResult Exec = ExecutePythonFile(BootPath);

	TSharedPtr<FJsonObject> Result;
	FString ResultText;
	TArray<uint8> ResultBytes;
	FString ReadError;
	if (TessaronOwnedFiles::LoadFile(ProjectRoot(), ResultPath, MaxResultBytes, ResultBytes, ReadError))
	{
		FFileHelper::BufferToString(ResultText, ResultBytes.GetData(), ResultBytes.Num());
		TSharedPtr<FJsonObject> Parsed;
		const TSharedRef<TJsonReader<>> Reader = TJsonReaderFactory<>::Create(ResultText);
		if (FJsonSerializer::Deserialize(Reader, Parsed) && Parsed.IsValid())
		{
			Result = Parsed;
		}
		else
		{
			OutError = FString::Printf(TEXT("could not parse toolset result JSON. Python said: %s"), *Exec.Output);
		}
	}
	else
	{
		OutError = Exec.Output.IsEmpty() ? FString(TEXT("Python produced no toolset result (bootstrap failed with no diagnostic).")) : Exec.Output;
	}

	DeleteQuietly(RequestPath);
	DeleteQuietly(BootPath);
	DeleteQuietly(ResultPath);
	return Result;
}
