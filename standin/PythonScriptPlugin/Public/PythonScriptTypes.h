// Stand-in for the engine's PythonScriptTypes.h: the command record that ExecPythonCommandEx fills.
#pragma once

#include "CoreMinimal.h"
#include "Misc/EnumClassFlags.h"

enum class EPythonCommandExecutionMode : uint8
{
	ExecuteFile,
	ExecuteStatement,
	EvaluateStatement,
};

enum class EPythonFileExecutionScope : uint8
{
	Private,
	Public,
};

enum class EPythonCommandFlags : uint8
{
	None = 0,
	Unattended = 1 << 0,
};
ENUM_CLASS_FLAGS(EPythonCommandFlags)

enum class EPythonLogOutputType : uint8
{
	Info,
	Warning,
	Error,
};

struct FPythonLogOutputEntry
{
	EPythonLogOutputType Type = EPythonLogOutputType::Info;
	FString Output;
};

struct FPythonCommandEx
{
	EPythonCommandFlags Flags = EPythonCommandFlags::None;
	EPythonCommandExecutionMode ExecutionMode = EPythonCommandExecutionMode::ExecuteFile;
	EPythonFileExecutionScope FileExecutionScope = EPythonFileExecutionScope::Private;
	FString Command;
	FString CommandResult;
	TArray<FPythonLogOutputEntry> LogOutput;
};
