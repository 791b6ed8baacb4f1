// ObjectTools: the references loaded objects hold, replaced through the stand-in's reference walk.
#include "ObjectTools.h"

#include "StandIn/Objects.h"
#include "UObject/Object.h"

void ObjectTools::ForceReplaceReferences(TArrayView<FReplaceRequest> Requests, TSet<UObject*>& ObjectsToReplaceWithin)
{
	TMap<UObject*, UObject*> Replacements;
	for (const FReplaceRequest& Request : Requests)
	{
		for (UObject* Old : Request.Old)
		{
			if (Old && Old != Request.New)
			{
				Replacements.Add(Old, Request.New);
			}
		}
	}
	if (Replacements.IsEmpty())
	{
		return;
	}
	for (UObject* Object : ObjectsToReplaceWithin)
	{
		if (!Object)
		{
			continue;
		}
		// The object as it was goes into an open transaction before any reference changes.
		Object->Modify();
		StandIn::ReplaceReferences(Object, Replacements);
	}
}
