// Stand-in for the engine's MovieSceneObjectBindingID.h: a reference to a binding, relative to a sequence.
#pragma once

#include "CoreMinimal.h"
#include "Misc/Guid.h"

// The sequence a binding lives in, relative to the one holding the reference (0: the same sequence).
struct FMovieSceneSequenceID
{
	FMovieSceneSequenceID() = default;
	explicit FMovieSceneSequenceID(uint32 InValue) : Value(InValue) {}
	uint32 GetInternalValue() const { return Value; }
	friend bool operator==(FMovieSceneSequenceID A, FMovieSceneSequenceID B) { return A.Value == B.Value; }

	uint32 Value = 0;
};

namespace MovieSceneSequenceID
{
	inline const FMovieSceneSequenceID Root(0);
}

struct FMovieSceneObjectBindingID
{
	FMovieSceneObjectBindingID() = default;

	const FGuid& GetGuid() const { return Guid; }
	FMovieSceneSequenceID GetRelativeSequenceID() const { return SequenceID; }
	int32 GetParentIndex() const { return ParentIndex; }
	bool IsValid() const { return Guid.IsValid(); }

	FGuid Guid;
	FMovieSceneSequenceID SequenceID;
	int32 ParentIndex = 0;
};

namespace UE::MovieScene
{
	// A binding of the sequence that holds the reference, or of one of its sub-sequences.
	struct FRelativeObjectBindingID
	{
		FRelativeObjectBindingID() = default;
		explicit FRelativeObjectBindingID(const FGuid& InGuid, FMovieSceneSequenceID InSequenceID = MovieSceneSequenceID::Root)
			: Guid(InGuid), SequenceID(InSequenceID) {}

		operator FMovieSceneObjectBindingID() const
		{
			FMovieSceneObjectBindingID Result;
			Result.Guid = Guid;
			Result.SequenceID = SequenceID;
			return Result;
		}

		FGuid Guid;
		FMovieSceneSequenceID SequenceID;
	};
}
