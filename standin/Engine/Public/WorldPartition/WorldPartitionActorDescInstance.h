// Stand-in for the engine's WorldPartition/WorldPartitionActorDescInstance.h: what a partitioned world knows
// of one of its actors without loading it.
#pragma once

#include "CoreMinimal.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif
#include "Misc/Guid.h"

class UClass;

class ENGINE_API FWorldPartitionActorDescInstance
{
public:
	FWorldPartitionActorDescInstance() = default;
	FWorldPartitionActorDescInstance(UClass* InClass, const FGuid& InGuid, FName InLabel, FName InName, const FBox& InBounds, bool bInLoaded)
		: NativeClass(InClass)
		, Guid(InGuid)
		, Label(InLabel)
		, Name(InName)
		, Bounds(InBounds)
		, bLoaded(bInLoaded)
	{
	}

	const FGuid& GetGuid() const { return Guid; }
	UClass* GetActorNativeClass() const { return NativeClass; }
	FName GetActorLabel() const { return Label; }
	FName GetActorName() const { return Name; }
	FBox GetEditorBounds() const { return Bounds; }
	bool IsLoaded(bool bEvenIfPendingKill = false) const { return bLoaded; }

	// Stand-in only.
	void SetIsLoaded(bool bInLoaded) { bLoaded = bInLoaded; }

private:
	UClass* NativeClass = nullptr;
	FGuid Guid;
	FName Label;
	FName Name;
	FBox Bounds;
	bool bLoaded = false;
};
