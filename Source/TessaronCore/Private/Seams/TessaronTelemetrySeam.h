#pragma once

// Stop-gap for the telemetry subsystem until the issue that builds it replaces this file. No
// telemetry code is in this build: there is never a subsystem object, so tools/call records nothing
// and the telemetry tools answer with their fallbacks.

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"

class UTessaronTelemetrySubsystem
{
public:
	// Always null here: nothing owns a telemetry subsystem yet.
	static UTessaronTelemetrySubsystem* Get();
	// False here: the telemetry code is not part of this build yet.
	static bool IsCompiledIn();

	void RecordToolCall(const FString& Namespace, const FString& Action, bool bSuccess, int32 ErrorCode, double DurationMs,
		const TSharedPtr<FJsonObject>& Params, const TSharedPtr<FJsonObject>& Result);
	void PurgeQueue();
	TSharedPtr<FJsonObject> BuildStatusJson() const;
	TSharedPtr<FJsonObject> BuildPreviewJson() const;

private:
	UTessaronTelemetrySubsystem() = default;
};
