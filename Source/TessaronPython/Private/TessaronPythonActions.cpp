#include "TessaronPythonActions.h"

#include "Editor.h"
#include "HAL/FileManager.h"
#include "IPythonScriptPlugin.h"
#include "Misc/DateTime.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "TessaronActionLogScope.h"
#include "TessaronLog.h"
#include "TessaronOwnedFiles.h"
#include "TessaronParamSchema.h"
#include "TessaronScopedGuards.h"
#include "TessaronToolRegistry.h"

#include <atomic>
#include <cwctype>

namespace TessaronPythonActionsFile
{
	std::atomic<uint32> GCallCounter{0};

	IPythonScriptPlugin* FindPythonPlugin()
	{
		static const FName ModuleName(TEXT("PythonScriptPlugin"));
		IPythonScriptPlugin* Plugin = FModuleManager::GetModulePtr<IPythonScriptPlugin>(ModuleName);
		if (!Plugin)
		{
			FModuleManager::Get().LoadModule(ModuleName);
			Plugin = FModuleManager::GetModulePtr<IPythonScriptPlugin>(ModuleName);
		}
		return Plugin;
	}

	const TArray<FName>& CapturedCategories()
	{
		static const TArray<FName> Categories = {
			FName(TEXT("LogOutputDevice")), FName(TEXT("LogAssetTools")), FName(TEXT("LogEditorAssetLibrary")), FName(TEXT("LogObjectTools")),
			FName(TEXT("LogPython")), FName(TEXT("LogAssetRegistry")), FName(TEXT("LogContentBrowser")), FName(TEXT("LogStaticMesh")),
			FName(TEXT("LogTexture")), FName(TEXT("LogMaterial")),
		};
		return Categories;
	}

	int64 UnixSecondsNow()
	{
		return (FDateTime::UtcNow() - FDateTime(1970, 1, 1)).GetTicks() / 10000000;
	}

	// The LogOutput texts joined by "\n", then the failure text when the output does not hold it already.
	FString JoinOutput(const FPythonCommandEx& Command, bool bOk)
	{
		FString Output;
		for (const FPythonLogOutputEntry& Entry : Command.LogOutput)
		{
			if (!Output.IsEmpty())
			{
				Output += TEXT("\n");
			}
			Output += Entry.Output;
		}
		if (!bOk && !Command.CommandResult.IsEmpty() && !Output.Contains(Command.CommandResult, ESearchCase::IgnoreCase))
		{
			if (!Output.IsEmpty())
			{
				Output += TEXT("\n");
			}
			Output += Command.CommandResult;
		}
		Output.TrimEndInline();
		return Output;
	}

	void AddErrorReport(const TSharedPtr<FJsonObject>& Result, const FPythonCommandEx& Command, const FString& Output, const FString& ScriptPath)
	{
		FTessaronPythonTraceback Parsed;
		const bool bParsed = FTessaronPythonActions::ParsePythonTraceback(Command.CommandResult, ScriptPath, Parsed)
			|| FTessaronPythonActions::ParsePythonTraceback(Output, ScriptPath, Parsed);
		if (bParsed)
		{
			if (!Parsed.ErrorType.IsEmpty())
			{
				Result->SetStringField(TEXT("error_type"), Parsed.ErrorType);
			}
			if (!Parsed.ErrorMessage.IsEmpty())
			{
				Result->SetStringField(TEXT("error_message"), Parsed.ErrorMessage);
			}
			if (Parsed.ErrorLine > 0)
			{
				Result->SetNumberField(TEXT("error_line"), Parsed.ErrorLine);
			}
			if (!Parsed.ErrorFrame.IsEmpty())
			{
				Result->SetStringField(TEXT("error_frame"), Parsed.ErrorFrame);
			}
		}
		if (!Command.CommandResult.IsEmpty())
		{
			Result->SetStringField(TEXT("traceback"), Command.CommandResult);
		}
	}

	// Warnings and errors of the asset and Python categories, plus the closed message dialogs of any category.
	TArray<FTessaronLogEntry> CollectCapturedLines(const Tessaron::Diagnostics::FActionLogScope& Capture)
	{
		TArray<FTessaronLogEntry> Lines = Capture.Collect(CapturedCategories(), ELogVerbosity::Warning, 200);
		for (const FTessaronLogEntry& Entry : Capture.Collect({NAME_None}, ELogVerbosity::Log, 200))
		{
			if (Entry.Message.Contains(TEXT("Message dialog closed"), ESearchCase::IgnoreCase))
			{
				Lines.Add(Entry);
			}
		}
		Lines.StableSort([](const FTessaronLogEntry& A, const FTessaronLogEntry& B) { return A.Time < B.Time; });
		return Lines;
	}
}

void FTessaronPythonActions::RegisterActions(FTessaronToolRegistry& Registry)
{
	TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
	Tessaron::AddSchemaParam(Schema, TEXT("code"), TEXT("string"), TEXT("Python source to execute in the UE editor. Alias: `script`."), true, FString(),
		false, {TEXT("script")});
	Tessaron::AddSchemaParam(Schema, TEXT("description"), TEXT("string"),
		TEXT("Short description of what this script does (slugified into the script filename prefix)."), false);
	Registry.RegisterAction(TEXT("python"), TEXT("execute_script"),
		TEXT("Write a Python script to Saved/Tessaron/PythonScripts/ and execute it in the editor via IPythonScriptPlugin::ExecPythonCommandEx. "
			 "Returns captured stdout/stderr + parsed Python traceback when an exception is raised. `had_python_error` is the Python plugin's own "
			 "verdict: true only when the script raised an UNCAUGHT exception. Requires PythonScriptPlugin."),
		FTessaronActionHandler::CreateStatic(&FTessaronPythonActions::HandleExecuteScript), Schema, FString());
}

FString FTessaronPythonActions::GetScriptFolder()
{
	return FPaths::ConvertRelativePathToFull(FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("Tessaron/PythonScripts")));
}

void FTessaronPythonActions::ResetCallCounter()
{
	TessaronPythonActionsFile::GCallCounter = 0;
}

FString FTessaronPythonActions::SlugifyDescription(const FString& Description)
{
	FString Slug;
	bool bSeparatorPending = false;
	for (const TCHAR Char : Description)
	{
		if (Slug.Len() >= 40)
		{
			break;
		}
		if (std::iswalnum(static_cast<wint_t>(Char)))
		{
			if (bSeparatorPending && !Slug.IsEmpty())
			{
				Slug.AppendChar(TEXT('_'));
			}
			Slug.AppendChar(Char >= TEXT('A') && Char <= TEXT('Z') ? static_cast<TCHAR>(Char - TEXT('A') + TEXT('a')) : Char);
			bSeparatorPending = false;
		}
		else
		{
			bSeparatorPending = true;
		}
	}
	return Slug;
}

namespace TessaronPythonActionsFile
{
	// Digits only, at least one; with bSigned a leading minus is allowed ("%lld" of a time before 1970).
	bool IsNumber(const FString& Text, bool bSigned)
	{
		const int32 First = bSigned && Text.StartsWith(TEXT("-")) ? 1 : 0;
		if (Text.Len() <= First)
		{
			return false;
		}
		for (int32 Index = First; Index < Text.Len(); ++Index)
		{
			if (Text[Index] < TEXT('0') || Text[Index] > TEXT('9'))
			{
				return false;
			}
		}
		return true;
	}
}

bool FTessaronPythonActions::IsOwnScriptName(const FString& Name)
{
	using namespace TessaronPythonActionsFile;
	if (!Name.EndsWith(TEXT(".py"), ESearchCase::CaseSensitive))
	{
		return false;
	}
	const FString Stem = Name.LeftChop(3);
	int32 CounterAt = INDEX_NONE;
	if (!Stem.FindLastChar(TEXT('_'), CounterAt))
	{
		return false;
	}
	const FString Rest = Stem.Left(CounterAt);
	int32 SecondsAt = INDEX_NONE;
	Rest.FindLastChar(TEXT('_'), SecondsAt);
	if (!IsNumber(Stem.Mid(CounterAt + 1), false) || !IsNumber(Rest.Mid(SecondsAt + 1), true))
	{
		return false;
	}
	if (SecondsAt == INDEX_NONE)
	{
		return true;
	}
	// A slug is what SlugifyDescription makes, and it makes every slug again from itself.
	const FString Slug = Rest.Left(SecondsAt);
	return !Slug.IsEmpty() && SlugifyDescription(Slug).Equals(Slug, ESearchCase::CaseSensitive);
}

void FTessaronPythonActions::PruneScriptFolder(const FString& Folder, const FString& KeptPath)
{
	// The folder may be reached through the user's linked Saved/: only regular files the action named are counted
	// and deleted, never a link or a file of the user's.
	const FString Root = TessaronOwnedFiles::ProjectRoot();
	TArray<TessaronOwnedFiles::FEntry> Entries;
	FString Error;
	if (!TessaronOwnedFiles::ListFolder(Root, Folder, Entries, Error))
	{
		return;
	}
	struct FScriptFile
	{
		FString Path;
		FDateTime Stamp;
	};
	TArray<FScriptFile> Files;
	int32 Kept = 0;
	for (const TessaronOwnedFiles::FEntry& Entry : Entries)
	{
		if (Entry.Kind != TessaronOwnedFiles::EKind::File || !IsOwnScriptName(Entry.Name))
		{
			continue;
		}
		const FString Path = FPaths::Combine(Folder, Entry.Name);
		if (!KeptPath.IsEmpty() && FPaths::IsSamePath(Path, KeptPath))
		{
			Kept = 1;
			continue;
		}
		Files.Add({Path, Entry.ModifiedTime});
	}
	if (Files.Num() + Kept <= MaxKeptScripts)
	{
		return;
	}
	Files.Sort([](const FScriptFile& A, const FScriptFile& B) { return A.Stamp > B.Stamp; });
	for (int32 Index = MaxKeptScripts - Kept; Index < Files.Num(); ++Index)
	{
		TessaronOwnedFiles::DeleteRegularFile(Root, Files[Index].Path, Error);
	}
}

FTessaronActionResult FTessaronPythonActions::HandleExecuteScript(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronPythonActionsFile;
	if (!Params.IsValid())
	{
		return FTessaronActionResult::Error(TEXT("Missing params object"), -32603);
	}
	FString Code;
	if (!Params->TryGetStringField(TEXT("code"), Code) || Code.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Required parameter 'code' is missing or empty"), -32603);
	}
	FString Description;
	Params->TryGetStringField(TEXT("description"), Description);
	if (!GEditor)
	{
		return FTessaronActionResult::Error(TEXT("GEditor is not available (running commandlet or headless?)"), -32603);
	}
	IPythonScriptPlugin* Python = FindPythonPlugin();
	if (!Python)
	{
		return FTessaronActionResult::Error(
			TEXT("PythonScriptPlugin module is not available. Enable PythonScriptPlugin in the project's plugins list."), -32603);
	}
	if (!Python->IsPythonAvailable())
	{
		return FTessaronActionResult::Error(
			TEXT("Python is not available in this build (IPythonScriptPlugin::IsPythonAvailable() returned false)."), -32603);
	}
	if (!Python->IsPythonInitialized())
	{
		return FTessaronActionResult::Error(
			TEXT("Python is configured but not yet initialized \u2014 the script was not run. Retry once the editor has finished starting up."), -32603);
	}

	const FString Folder = GetScriptFolder();
	const FString ProjectRoot = TessaronOwnedFiles::ProjectRoot();
	const int64 Seconds = UnixSecondsNow();
	const uint32 Counter = GCallCounter.fetch_add(1);
	const FString Slug = SlugifyDescription(Description);
	const FString FileName = Slug.IsEmpty() ? FString::Printf(TEXT("%lld_%u.py"), Seconds, Counter)
											: FString::Printf(TEXT("%s_%lld_%u.py"), *Slug, Seconds, Counter);
	const FString ScriptPath = Folder + TEXT("/") + FileName;
	// The folders on the way may be the user's links (Saved/ on another disk) and are followed; a link planted at the
	// next script's own name is never written through.
	FString WriteError;
	if (!TessaronOwnedFiles::WriteText(ProjectRoot, ScriptPath, Code, true, TessaronOwnedFiles::EWrite::CreateOrReplace, WriteError))
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("Failed to write Python script to %s: %s"), *ScriptPath, *WriteError), -32603);
	}
	PruneScriptFolder(Folder, ScriptPath);

	Tessaron::Diagnostics::FActionLogScope Capture;
	Tessaron::Diagnostics::FScopedUnattendedScript Unattended;

	FPythonCommandEx Command;
	Command.Flags = EPythonCommandFlags::Unattended;
	Command.ExecutionMode = EPythonCommandExecutionMode::ExecuteFile;
	Command.FileExecutionScope = EPythonFileExecutionScope::Private;
	Command.Command = FString::Printf(TEXT("\"%s\""), *ScriptPath);
	const bool bOk = Python->ExecPythonCommandEx(Command);

	const FString Output = JoinOutput(Command, bOk);
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetStringField(TEXT("output"), Output);
	Result->SetStringField(TEXT("script_path"), ScriptPath);
	Result->SetBoolField(TEXT("had_python_error"), !bOk);
	if (!Description.IsEmpty())
	{
		Result->SetStringField(TEXT("description"), Description);
	}
	if (!bOk)
	{
		AddErrorReport(Result, Command, Output, ScriptPath);
	}
	Tessaron::Diagnostics::AttachLogDiagnostics(Result, CollectCapturedLines(Capture), Capture.StartTime);

	if (UE_LOG_ACTIVE(LogTessaron, Log))
	{
		UE_LOG(LogTessaron, Log, TEXT("python.execute_script: %s (%d chars output, error=%s)"), *ScriptPath, Output.Len(),
			bOk ? TEXT("no") : TEXT("yes"));
	}
	return FTessaronActionResult::Success(Result);
}
