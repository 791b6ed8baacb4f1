#include "Telemetry/TessaronTelemetryQueue.h"

FTessaronTelemetryQueue& FTessaronTelemetryQueue::Get()
{
	static FTessaronTelemetryQueue Queue;
	return Queue;
}

bool FTessaronTelemetryQueue::Enqueue(FTessaronTelemetryEvent Event)
{
	std::lock_guard<std::mutex> Guard(Mutex);
	if (Event.HasContent() && ContentChars + Event.ContentLength() > MaxContentChars)
	{
		Event.Code.Empty();
		Event.Prompt.Empty();
		Event.Result.Empty();
		Event.bTruncated = true;
	}
	bool bStored = false;
	if (!Event.HasContent())
	{
		for (FTessaronTelemetryEvent& Queued : Events)
		{
			if (!Queued.HasContent() && Queued.Namespace.Equals(Event.Namespace, ESearchCase::IgnoreCase)
				&& Queued.Action.Equals(Event.Action, ESearchCase::IgnoreCase) && Queued.bOk == Event.bOk && Queued.ErrorCode == Event.ErrorCode
				&& Queued.DurationBucket == Event.DurationBucket && Queued.bTruncated == Event.bTruncated)
			{
				Queued.Count += Event.Count;
				bStored = true;
				break;
			}
		}
	}
	if (!bStored && Events.Num() < MaxEvents)
	{
		ContentChars += Event.ContentLength();
		Events.Add(MoveTemp(Event));
	}
	return Events.Num() >= FlushEventThreshold || ContentChars >= FlushContentThreshold;
}

TArray<FTessaronTelemetryEvent> FTessaronTelemetryQueue::TakeAll()
{
	std::lock_guard<std::mutex> Guard(Mutex);
	TArray<FTessaronTelemetryEvent> Taken = MoveTemp(Events);
	Events.Empty();
	ContentChars = 0;
	return Taken;
}

TArray<FTessaronTelemetryEvent> FTessaronTelemetryQueue::Copy() const
{
	std::lock_guard<std::mutex> Guard(Mutex);
	return Events;
}

void FTessaronTelemetryQueue::Purge()
{
	std::lock_guard<std::mutex> Guard(Mutex);
	Events.Empty();
	ContentChars = 0;
}

int32 FTessaronTelemetryQueue::Num() const
{
	std::lock_guard<std::mutex> Guard(Mutex);
	return Events.Num();
}

int64 FTessaronTelemetryQueue::GetContentChars() const
{
	std::lock_guard<std::mutex> Guard(Mutex);
	return ContentChars;
}
