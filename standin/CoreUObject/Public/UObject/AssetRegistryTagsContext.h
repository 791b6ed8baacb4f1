// Stand-in for the engine's UObject/AssetRegistryTagsContext.h: what UObject::GetAssetRegistryTags adds tags to.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

// The tags gathered for one object.
struct FAssetRegistryTagsContextData
{
	explicit FAssetRegistryTagsContextData(const UObject* InObject)
		: Object(InObject)
	{
	}

	const UObject* Object;
	// In the order added; a later tag of the same name replaces the earlier one.
	TMap<FName, UObject::FAssetRegistryTag> Tags;
};

// Passed by value; every copy adds to the same data.
class FAssetRegistryTagsContext
{
public:
	explicit FAssetRegistryTagsContext(FAssetRegistryTagsContextData& InData)
		: Data(&InData)
	{
	}

	const UObject* GetObject() const { return Data->Object; }
	void AddTag(UObject::FAssetRegistryTag Tag) { Data->Tags.Add(Tag.Name, MoveTemp(Tag)); }
	int32 GetNumTags() const { return Data->Tags.Num(); }
	const UObject::FAssetRegistryTag* FindTag(FName TagName) const { return Data->Tags.Find(TagName); }

private:
	FAssetRegistryTagsContextData* Data;
};
