// Stand-in for the engine's Logging/LogVerbosity.h: ELogVerbosity and its text names.
#pragma once

#include "CoreTypes.h"

class FString;

namespace ELogVerbosity
{
	enum Type : uint8
	{
		NoLogging = 0,
		Fatal,
		Error,
		Warning,
		Display,
		Log,
		Verbose,
		VeryVerbose,
		All = VeryVerbose,
		NumVerbosity,
		VerbosityMask = 0xf,
		SetColor = 0x40,
		BreakOnLog = 0x80
	};
}

// "NoLogging", "Fatal", "Error", "Warning", "Display", "Log", "Verbose", "VeryVerbose"; "Unknown" otherwise.
const TCHAR* ToString(ELogVerbosity::Type Verbosity);

// Case-insensitive name (as ToString writes it, "All" included) or a number; Log when unrecognised.
ELogVerbosity::Type ParseLogVerbosityFromString(const FString& VerbosityString);
