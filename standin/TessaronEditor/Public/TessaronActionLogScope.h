// Stand-in for the log capture of the plug-in's editor module (TessaronEditor), which lies outside the
// modules built here: a scope that records the log lines written while it lives, and the helper that puts
// them into an action's result.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Logging/LogVerbosity.h"

#include <memory>

struct FTessaronLogEntry
{
	// FPlatformTime::Seconds() when the line was written.
	double Time = 0.0;
	FName Category;
	ELogVerbosity::Type Verbosity = ELogVerbosity::Log;
	FString Message;
};

namespace Tessaron::Diagnostics
{
	class FActionLogScope
	{
	public:
		FActionLogScope();
		~FActionLogScope();
		FActionLogScope(const FActionLogScope&) = delete;
		FActionLogScope& operator=(const FActionLogScope&) = delete;

		// Lines of the given categories (NAME_None in the list: any category) at MaxVerbosity or more
		// severe, oldest first, at most MaxCount of them.
		TArray<FTessaronLogEntry> Collect(const TArray<FName>& Categories, ELogVerbosity::Type MaxVerbosity, int32 MaxCount) const;

		const double StartTime;

	private:
		struct FDevice;
		std::unique_ptr<FDevice> Device;
	};

	// Adds "log_lines" to the result: {time (seconds since StartTime), category, verbosity, message} per
	// line; nothing when there are no lines.
	void AttachLogDiagnostics(const TSharedPtr<FJsonObject>& Result, const TArray<FTessaronLogEntry>& Lines, double StartTime);
}
