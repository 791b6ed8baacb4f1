// The Python plug-in on Debian's CPython, embedded: one interpreter per process, started the first time
// the module starts and kept for the life of the process (CPython does not restart cleanly), as the
// engine keeps its interpreter for the editor session.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "IPythonScriptPlugin.h"
#include "StandIn/PythonScript.h"

#include "Containers/Ticker.h"
#include "Interfaces/IPluginManager.h"
#include "Logging/LogMacros.h"
#include "Misc/Paths.h"
#include "StandIn/StringInterop.h"

#include <atomic>
#include <string>
#include <vector>

DEFINE_LOG_CATEGORY_STATIC(LogPython, Log, All);

// The interpreter's own allocations live until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
	return "leak:libpython3\n";
}

namespace StandInPythonPlugin
{
	std::atomic<bool> GPythonInBuild{true};
	std::atomic<int32> GInitialiseAfterTicks{0};

	// The command whose output is being captured on this thread (null outside ExecPythonCommandEx).
	thread_local FPythonCommandEx* GCapturingCommand = nullptr;

	void Emit(EPythonLogOutputType Type, const FString& Text)
	{
		switch (Type)
		{
		case EPythonLogOutputType::Info: UE_LOG(LogPython, Log, TEXT("%s"), *Text); break;
		case EPythonLogOutputType::Warning: UE_LOG(LogPython, Warning, TEXT("%s"), *Text); break;
		case EPythonLogOutputType::Error: UE_LOG(LogPython, Error, TEXT("%s"), *Text); break;
		}
		if (GCapturingCommand)
		{
			GCapturingCommand->LogOutput.Add(FPythonLogOutputEntry{Type, Text});
		}
	}

	PyObject* EmitFromPython(EPythonLogOutputType Type, PyObject* Args)
	{
		PyObject* Message = nullptr;
		if (!PyArg_ParseTuple(Args, "O", &Message))
		{
			return nullptr;
		}
		PyObject* Text = PyObject_Str(Message);
		if (!Text)
		{
			return nullptr;
		}
		const char* Utf8 = PyUnicode_AsUTF8(Text);
		if (Utf8)
		{
			Emit(Type, StandIn::FromUtf8(Utf8));
		}
		Py_DECREF(Text);
		if (!Utf8)
		{
			return nullptr;
		}
		Py_RETURN_NONE;
	}

	PyObject* PyLog(PyObject*, PyObject* Args) { return EmitFromPython(EPythonLogOutputType::Info, Args); }
	PyObject* PyLogWarning(PyObject*, PyObject* Args) { return EmitFromPython(EPythonLogOutputType::Warning, Args); }
	PyObject* PyLogError(PyObject*, PyObject* Args) { return EmitFromPython(EPythonLogOutputType::Error, Args); }

	PyMethodDef GUnrealMethods[] = {
		{"log", &PyLog, METH_VARARGS, "Log a message to LogPython at Log verbosity."},
		{"log_warning", &PyLogWarning, METH_VARARGS, "Log a message to LogPython at Warning verbosity."},
		{"log_error", &PyLogError, METH_VARARGS, "Log a message to LogPython at Error verbosity."},
		{nullptr, nullptr, 0, nullptr},
	};

	PyModuleDef GUnrealModule = {PyModuleDef_HEAD_INIT, "unreal", "The editor's scripting module (stand-in: logging only).", -1,
		GUnrealMethods, nullptr, nullptr, nullptr, nullptr};

	PyObject* MakeUnrealModule()
	{
		return PyModule_Create(&GUnrealModule);
	}

	// stdout and stderr go to the log line by line; files run in fresh globals with __file__ and argv.
	const char* const GBootstrap = R"PY(
import builtins, sys, traceback, unreal

class _LineWriter:
    def __init__(self, emit):
        self._emit = emit
        self._pending = ''
    def write(self, text):
        text = str(text)
        self._pending += text
        while '\n' in self._pending:
            line, self._pending = self._pending.split('\n', 1)
            self._emit(line)
        return len(text)
    def flush(self):
        if self._pending:
            line, self._pending = self._pending, ''
            self._emit(line)
    def isatty(self):
        return False

sys.stdout = _LineWriter(unreal.log)
sys.stderr = _LineWriter(unreal.log_error)

def _standin_traceback(error):
    # Without this wrapper's own frame, as the user's code is what ran.
    tb = error.__traceback__.tb_next if error.__traceback__ else None
    return ''.join(traceback.format_exception(type(error), error, tb)).rstrip()

def _standin_flush():
    sys.stdout.flush()
    sys.stderr.flush()

def _standin_run_file(path, argv, private_scope):
    try:
        with open(path, 'rb') as f:
            source = f.read()
    except OSError as e:
        return "Could not load Python file '%s': %s" % (path, e.strerror or e)
    scope = {'__name__': '__main__', '__file__': path, '__builtins__': builtins} if private_scope else sys.modules['__main__'].__dict__
    if not private_scope:
        scope['__file__'] = path
    sys.argv = list(argv)
    try:
        exec(compile(source, path, 'exec'), scope)
    except BaseException as error:
        return _standin_traceback(error)
    finally:
        _standin_flush()
    return None

def _standin_run_statement(text, evaluate):
    scope = sys.modules['__main__'].__dict__
    try:
        if evaluate:
            return (True, repr(eval(compile(text, '<string>', 'eval'), scope)))
        exec(compile(text, '<string>', 'exec'), scope)
        return (True, '')
    except BaseException as error:
        return (False, _standin_traceback(error))
    finally:
        _standin_flush()
)PY";

	PyObject* GRunFile = nullptr;
	PyObject* GRunStatement = nullptr;
	bool GInterpreterStarted = false;
	bool GInterpreterBroken = false;

	// Starts the interpreter once per process; false when it could not start.
	bool StartInterpreter()
	{
		if (GInterpreterStarted || GInterpreterBroken)
		{
			return GInterpreterStarted;
		}
		PyImport_AppendInittab("unreal", &MakeUnrealModule);
		PyConfig Config;
		PyConfig_InitPythonConfig(&Config);
		Config.install_signal_handlers = 0;
		Config.parse_argv = 0;
		Config.write_bytecode = 0;
		const PyStatus Status = Py_InitializeFromConfig(&Config);
		PyConfig_Clear(&Config);
		if (PyStatus_Exception(Status))
		{
			GInterpreterBroken = true;
			UE_LOG(LogPython, Error, TEXT("Python could not be initialised: %s"), *StandIn::FromUtf8(Status.err_msg ? Status.err_msg : "unknown error"));
			return false;
		}
		PyObject* Globals = PyDict_New();
		PyDict_SetItemString(Globals, "__builtins__", PyEval_GetBuiltins());
		PyObject* Ran = PyRun_String(GBootstrap, Py_file_input, Globals, Globals);
		if (!Ran)
		{
			PyErr_Print();
			GInterpreterBroken = true;
			Py_DECREF(Globals);
			PyEval_SaveThread();
			return false;
		}
		Py_DECREF(Ran);
		GRunFile = PyDict_GetItemString(Globals, "_standin_run_file");
		GRunStatement = PyDict_GetItemString(Globals, "_standin_run_statement");
		Py_XINCREF(GRunFile);
		Py_XINCREF(GRunStatement);
		Py_DECREF(Globals);
		GInterpreterStarted = true;
		// Other threads take the GIL per call.
		PyEval_SaveThread();
		return true;
	}

	std::string Utf8Of(PyObject* Text)
	{
		const char* Utf8 = Text && PyUnicode_Check(Text) ? PyUnicode_AsUTF8(Text) : nullptr;
		return Utf8 ? std::string(Utf8) : std::string();
	}

	// The engine's sys.path for editor scripts: every enabled plug-in's Content/Python and the project's.
	void AddContentPythonFolders()
	{
		TArray<FString> Folders;
		for (const TSharedRef<IPlugin>& Plugin : IPluginManager::Get().GetEnabledPlugins())
		{
			Folders.Add(FPaths::ConvertRelativePathToFull(FPaths::Combine(Plugin->GetBaseDir(), TEXT("Content/Python"))));
		}
		Folders.Add(FPaths::ConvertRelativePathToFull(FPaths::Combine(FPaths::ProjectContentDir(), TEXT("Python"))));
		PyObject* SysPath = PySys_GetObject("path");
		if (!SysPath || !PyList_Check(SysPath))
		{
			return;
		}
		for (const FString& Folder : Folders)
		{
			if (!FPaths::DirectoryExists(Folder))
			{
				continue;
			}
			PyObject* Entry = PyUnicode_FromString(StandIn::ToUtf8(Folder).c_str());
			if (Entry && PySequence_Contains(SysPath, Entry) == 0)
			{
				PyList_Append(SysPath, Entry);
			}
			Py_XDECREF(Entry);
		}
		PyErr_Clear();
	}

	// The first token (double quotes group blanks and are dropped) is the file; the rest are its arguments.
	TArray<FString> SplitCommandLine(const FString& Command)
	{
		TArray<FString> Tokens;
		FString Current;
		bool bInQuotes = false;
		bool bHaveToken = false;
		for (int32 Index = 0; Index < Command.Len(); ++Index)
		{
			const TCHAR Char = Command[Index];
			if (Char == TEXT('"'))
			{
				bInQuotes = !bInQuotes;
				bHaveToken = true;
			}
			else if (!bInQuotes && (Char == TEXT(' ') || Char == TEXT('\t') || Char == TEXT('\r') || Char == TEXT('\n')))
			{
				if (bHaveToken)
				{
					Tokens.Add(Current);
					Current.Reset();
					bHaveToken = false;
				}
			}
			else
			{
				Current.AppendChar(Char);
				bHaveToken = true;
			}
		}
		if (bHaveToken)
		{
			Tokens.Add(Current);
		}
		return Tokens;
	}

	class FPythonScriptPlugin : public IPythonScriptPlugin
	{
	public:
		void StartupModule() override
		{
			if (!GPythonInBuild)
			{
				return;
			}
			const int32 Ticks = GInitialiseAfterTicks;
			if (Ticks <= 0)
			{
				Initialise();
				return;
			}
			TicksLeft = Ticks;
			TickerHandle = FTSTicker::GetCoreTicker().AddTicker(TEXT("PythonScriptPluginInit"), 0.0f, [this](float)
			{
				if (--TicksLeft > 0)
				{
					return true;
				}
				TickerHandle.Reset();
				Initialise();
				return false;
			});
		}

		void ShutdownModule() override
		{
			if (TickerHandle.IsValid())
			{
				FTSTicker::RemoveTicker(TickerHandle);
				TickerHandle.Reset();
			}
			if (bInitialised)
			{
				bInitialised = false;
				ShutdownEvent.Broadcast();
			}
		}

		bool IsPythonAvailable() const override { return GPythonInBuild; }
		bool IsPythonConfigured() const override { return GPythonInBuild; }
		bool IsPythonInitialized() const override { return bInitialised; }

		bool ExecPythonCommand(const TCHAR* InPythonCommand) override
		{
			FPythonCommandEx Command;
			Command.Command = InPythonCommand;
			const TArray<FString> Tokens = SplitCommandLine(Command.Command);
			const bool bIsFile = Tokens.Num() > 0 && Tokens[0].EndsWith(TEXT(".py")) && FPaths::FileExists(Tokens[0]);
			Command.ExecutionMode = bIsFile ? EPythonCommandExecutionMode::ExecuteFile : EPythonCommandExecutionMode::ExecuteStatement;
			return ExecPythonCommandEx(Command);
		}

		bool ExecPythonCommandEx(FPythonCommandEx& InOutPythonCommand) override
		{
			InOutPythonCommand.CommandResult.Reset();
			InOutPythonCommand.LogOutput.Reset();
			if (!bInitialised)
			{
				InOutPythonCommand.CommandResult = TEXT("Python is not initialized");
				UE_LOG(LogPython, Error, TEXT("%s"), *InOutPythonCommand.CommandResult);
				return false;
			}
			FPythonCommandEx* const Outer = GCapturingCommand;
			GCapturingCommand = &InOutPythonCommand;
			const PyGILState_STATE Gil = PyGILState_Ensure();
			AddContentPythonFolders();
			bool bOk = false;
			std::string ResultText;
			if (InOutPythonCommand.ExecutionMode == EPythonCommandExecutionMode::ExecuteFile)
			{
				const TArray<FString> Tokens = SplitCommandLine(InOutPythonCommand.Command);
				const std::string Path = Tokens.Num() > 0 ? StandIn::ToUtf8(Tokens[0]) : std::string();
				PyObject* Argv = PyList_New(0);
				for (const FString& Token : Tokens)
				{
					PyObject* Item = PyUnicode_FromString(StandIn::ToUtf8(Token).c_str());
					PyList_Append(Argv, Item);
					Py_XDECREF(Item);
				}
				PyObject* Private = InOutPythonCommand.FileExecutionScope == EPythonFileExecutionScope::Private ? Py_True : Py_False;
				PyObject* Outcome = PyObject_CallFunction(GRunFile, "sOO", Path.c_str(), Argv, Private);
				Py_XDECREF(Argv);
				bOk = Outcome == Py_None;
				if (Outcome && !bOk)
				{
					ResultText = Utf8Of(Outcome);
				}
				Py_XDECREF(Outcome);
			}
			else
			{
				const bool bEvaluate = InOutPythonCommand.ExecutionMode == EPythonCommandExecutionMode::EvaluateStatement;
				PyObject* Outcome = PyObject_CallFunction(GRunStatement, "sO", StandIn::ToUtf8(InOutPythonCommand.Command).c_str(),
					bEvaluate ? Py_True : Py_False);
				if (Outcome && PyTuple_Check(Outcome) && PyTuple_Size(Outcome) == 2)
				{
					bOk = PyTuple_GetItem(Outcome, 0) == Py_True;
					ResultText = Utf8Of(PyTuple_GetItem(Outcome, 1));
				}
				Py_XDECREF(Outcome);
			}
			if (PyErr_Occurred())
			{
				PyErr_Clear();
			}
			PyGILState_Release(Gil);
			GCapturingCommand = Outer;
			InOutPythonCommand.CommandResult = StandIn::FromUtf8(ResultText);
			if (!bOk)
			{
				UE_LOG(LogPython, Error, TEXT("%s"), *InOutPythonCommand.CommandResult);
			}
			return bOk;
		}

		FSimpleMulticastDelegate& OnPythonInitialized() override { return InitialisedEvent; }
		FSimpleMulticastDelegate& OnPythonShutdown() override { return ShutdownEvent; }

	private:
		void Initialise()
		{
			if (StartInterpreter())
			{
				bInitialised = true;
				InitialisedEvent.Broadcast();
			}
		}

		bool bInitialised = false;
		int32 TicksLeft = 0;
		FTSTicker::FDelegateHandle TickerHandle;
		FSimpleMulticastDelegate InitialisedEvent;
		FSimpleMulticastDelegate ShutdownEvent;
	};
}

namespace StandIn::PythonScript
{
	void SetPythonInBuild(bool bInBuild) { StandInPythonPlugin::GPythonInBuild = bInBuild; }
	void SetInitialiseAfterTicks(int32 Ticks) { StandInPythonPlugin::GInitialiseAfterTicks = Ticks; }

	void ResetHooks()
	{
		StandInPythonPlugin::GPythonInBuild = true;
		StandInPythonPlugin::GInitialiseAfterTicks = 0;
	}
}

IMPLEMENT_MODULE(StandInPythonPlugin::FPythonScriptPlugin, PythonScriptPlugin)
