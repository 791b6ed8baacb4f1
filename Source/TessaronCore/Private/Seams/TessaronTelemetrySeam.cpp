#include "Seams/TessaronTelemetrySeam.h"

#include "Misc/AssertionMacros.h"

UTessaronTelemetrySubsystem* UTessaronTelemetrySubsystem::Get()
{
	return nullptr;
}

bool UTessaronTelemetrySubsystem::IsCompiledIn()
{
	return false;
}

// No object of the class can exist in this build, so the members below are never reached.
void UTessaronTelemetrySubsystem::RecordToolCall(const FString& Namespace, const FString& Action, bool bSuccess, int32 ErrorCode,
	double DurationMs, const TSharedPtr<FJsonObject>& Params, const TSharedPtr<FJsonObject>& Result)
{
}

void UTessaronTelemetrySubsystem::PurgeQueue()
{
}

TSharedPtr<FJsonObject> UTessaronTelemetrySubsystem::BuildStatusJson() const
{
	checkNoEntry();
	return nullptr;
}

TSharedPtr<FJsonObject> UTessaronTelemetrySubsystem::BuildPreviewJson() const
{
	checkNoEntry();
	return nullptr;
}
