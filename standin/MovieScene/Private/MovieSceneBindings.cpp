// Custom bindings and binding references.
#include "Bindings/MovieSceneCustomBinding.h"
#include "MovieSceneBindingReferences.h"
#include "StandIn/Reflection.h"

// Registers the custom binding classes and keeps the list of references that tie object GUIDs to
// paths or custom bindings. One GUID may have several references, and a BindingIndex counts only
// those with that GUID, in list order. Lookup and replacement must count alike, or an index would
// name different entries in each.
STANDIN_BEGIN_CLASS(UMovieSceneCustomBinding, UObject, "/Script/MovieScene")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()
STANDIN_BEGIN_CLASS(UMovieSceneSpawnableBindingBase, UMovieSceneCustomBinding, "/Script/MovieScene")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()
STANDIN_BEGIN_CLASS(UMovieSceneReplaceableBindingBase, UMovieSceneCustomBinding, "/Script/MovieScene")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()
STANDIN_BEGIN_CLASS(UMovieSceneSpawnableActorBinding, UMovieSceneSpawnableBindingBase, "/Script/MovieScene")
STANDIN_END_CLASS()
STANDIN_BEGIN_CLASS(UMovieSceneReplaceableActorBinding, UMovieSceneReplaceableBindingBase, "/Script/MovieScene")
STANDIN_END_CLASS()

UMovieSceneCustomBinding* FMovieSceneBindingReferences::GetCustomBinding(const FGuid& ObjectId, int32 BindingIndex) const
{
	int32 Index = 0;
	for (const FMovieSceneBindingReference& Reference : References)
	{
		if (Reference.ID == ObjectId)
		{
			if (Index == BindingIndex)
			{
				// May be reached for an entry made by AddBinding, which sets only the GUID and the
				// path.
				return Reference.CustomBinding;
			}
			++Index;
		}
	}
	return nullptr;
}

void FMovieSceneBindingReferences::AddBinding(const FGuid& ObjectId, const FString& ObjectPath)
{
	// Appends without looking for an existing entry, so repeated calls give one GUID several
	// indices.
	FMovieSceneBindingReference& Reference = References.AddDefaulted_GetRef();
	Reference.ID = ObjectId;
	Reference.StandInObjectPath = ObjectPath;
}

void FMovieSceneBindingReferences::AddOrReplaceBinding(const FGuid& ObjectId, UMovieSceneCustomBinding* NewCustomBinding, int32 BindingIndex)
{
	int32 Index = 0;
	for (FMovieSceneBindingReference& Reference : References)
	{
		// The index advances only on a matching GUID, because the right side is skipped otherwise.
		if (Reference.ID == ObjectId && Index++ == BindingIndex)
		{
			Reference.CustomBinding = NewCustomBinding;
			return;
		}
	}
	// Without an entry at that index, the new one goes to the end: asking for index 5 when the
	// GUID has two references makes it index 2.
	FMovieSceneBindingReference& Reference = References.AddDefaulted_GetRef();
	Reference.ID = ObjectId;
	Reference.CustomBinding = NewCustomBinding;
}
