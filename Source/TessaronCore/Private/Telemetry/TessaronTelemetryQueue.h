#pragma once

#include "CoreMinimal.h"
#include "TessaronTelemetrySubsystem.h"

#include <mutex>

// The process-wide queue of telemetry events, shared by every subsystem instance.
class FTessaronTelemetryQueue
{
public:
	static constexpr int32 MaxEvents = 500;
	static constexpr int64 MaxContentChars = 1048576;
	static constexpr int32 FlushEventThreshold = 50;
	static constexpr int64 FlushContentThreshold = 262144;

	static FTessaronTelemetryQueue& Get();

	// Merges or appends the event (dropping its content when the total would pass the cap, dropping the
	// event when the queue is full). Returns whether the queue now asks for an early flush.
	bool Enqueue(FTessaronTelemetryEvent Event);
	TArray<FTessaronTelemetryEvent> TakeAll();
	TArray<FTessaronTelemetryEvent> Copy() const;
	void Purge();
	int32 Num() const;
	int64 GetContentChars() const;

private:
	mutable std::mutex Mutex;
	TArray<FTessaronTelemetryEvent> Events;
	int64 ContentChars = 0;
};
