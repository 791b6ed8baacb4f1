// Milliseconds per call of one word-count body run three ways on the embedded interpreter: as an authored
// tool through the registry and the file bridge (toolset_query), as python.execute_script (a new script
// file per call, log capture, traceback report), and as a bare ExecPythonCommandEx of a file. The bridge
// overhead is the authored tool's time less the bare run's.
#include "CoreMinimal.h"
#include "HAL/PlatformTime.h"
#include "IPythonScriptPlugin.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "StandIn/EditorEngine.h"
#include "StandIn/Plugins.h"
#include "StandIn/Project.h"
#include "StandIn/StringInterop.h"
#include "TessaronPythonActions.h"
#include "TessaronToolRegistry.h"
#include "TessaronToolsetActions.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace
{
	const char* const Body = "words = text.split()\nresult = {'words': len(words), 'distinct': len({w.lower() for w in words})}\n";

	double MillisecondsPerCall(int Calls, const std::function<bool()>& Call)
	{
		for (int Index = 0; Index < 5; ++Index)
		{
			Call();
		}
		const double Start = FPlatformTime::Seconds();
		for (int Index = 0; Index < Calls; ++Index)
		{
			if (!Call())
			{
				std::fprintf(stderr, "python_toolset_bench: a call failed\n");
				std::exit(1);
			}
		}
		return (FPlatformTime::Seconds() - Start) * 1000.0 / Calls;
	}
}

int main()
{
	char Template[] = "/tmp/dravik-python-bench-XXXXXX";
	const std::string Root = mkdtemp(Template);
	const std::string Project = Root + "/Unreal Projects/Bench";
	std::filesystem::create_directories(Project + "/Content");
	StandIn::SetProjectFile(StandIn::FromUtf8(Project + "/Bench.uproject"));
	StandIn::StartEditorEngine();
	StandIn::AddPluginFromDescriptor(StandIn::FromUtf8(std::string(DRAVIK_SOURCE_DIR) + "/Dravik.uplugin"));
	IPythonScriptPlugin* Python = static_cast<IPythonScriptPlugin*>(FModuleManager::Get().LoadModule(TEXT("PythonScriptPlugin")));
	if (!Python || !Python->IsPythonInitialized())
	{
		std::fprintf(stderr, "python_toolset_bench: Python did not start\n");
		return 1;
	}

	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	FTessaronToolsetActions::RegisterActions(Registry);
	std::string ToolCode = "@dravik_tool(name='bench_wc', params={'text': {'type': 'string', 'required': True}})\ndef wc(params):\n    text = params['text']\n";
	for (const std::string& Line : {std::string("words = text.split()"), std::string("result = {'words': len(words), 'distinct': len({w.lower() for w in words})}")})
	{
		ToolCode += "    " + Line + "\n";
	}
	ToolCode += "    return result\n";
	TSharedPtr<FJsonObject> RegisterParams = MakeShared<FJsonObject>();
	RegisterParams->SetStringField(TEXT("code"), StandIn::FromUtf8(ToolCode));
	RegisterParams->SetBoolField(TEXT("persist"), false);
	if (!Registry.ExecuteAction(TEXT("toolset"), TEXT("register"), RegisterParams).bSuccess)
	{
		std::fprintf(stderr, "python_toolset_bench: register failed\n");
		return 1;
	}

	const FString Text = TEXT("to be or not to be that is the question");
	const std::string ScriptBody = "text = 'to be or not to be that is the question'\n" + std::string(Body) + "print(result)\n";
	const FString BarePath = StandIn::FromUtf8(Root + "/bare.py");
	FFileHelper::SaveStringToFile(StandIn::FromUtf8(ScriptBody), *BarePath);

	const int Calls = 300;
	const double Tool = MillisecondsPerCall(Calls, [&] {
		TSharedPtr<FJsonObject> Params = MakeShared<FJsonObject>();
		Params->SetStringField(TEXT("text"), Text);
		return Registry.ExecuteAction(TEXT("toolset"), TEXT("bench_wc"), Params).bSuccess;
	});
	const double Script = MillisecondsPerCall(Calls, [&] {
		TSharedPtr<FJsonObject> Params = MakeShared<FJsonObject>();
		Params->SetStringField(TEXT("code"), StandIn::FromUtf8(ScriptBody));
		Params->SetStringField(TEXT("description"), TEXT("bench"));
		const FTessaronActionResult Result = FTessaronPythonActions::HandleExecuteScript(Params);
		return Result.bSuccess && !Result.Result->GetBoolField(TEXT("had_python_error"));
	});
	const double Bare = MillisecondsPerCall(Calls, [&] {
		FPythonCommandEx Command;
		Command.ExecutionMode = EPythonCommandExecutionMode::ExecuteFile;
		Command.Command = TEXT("\"") + BarePath + TEXT("\"");
		return Python->ExecPythonCommandEx(Command);
	});

	std::printf("%-48s %10s %8s\n", "word count, one call", "ms/call", "x bare");
	std::printf("%-48s %10.3f %8.2f\n", "authored tool via toolset_query (file bridge)", Tool, Tool / Bare);
	std::printf("%-48s %10.3f %8.2f\n", "python.execute_script of the same body", Script, Script / Bare);
	std::printf("%-48s %10.3f %8.2f\n", "bare ExecPythonCommandEx of a file", Bare, 1.0);
	std::printf("bridge overhead per call: %.3f ms (target <= 5 ms)\n", Tool - Bare);

	Registry.UnregisterNamespace(TEXT("toolset"));
	StandIn::StopEditorEngine();
	std::filesystem::remove_all(Root);
	return 0;
}
