// Stand-in for the engine's Channels/MovieSceneChannelProxy.h: the channels a section exposes, grouped by
// channel type.
#pragma once

#include "CoreMinimal.h"
#include "Channels/MovieSceneDoubleChannel.h"
#include "Containers/ArrayView.h"


// The channels of one type.
struct FMovieSceneChannelEntry
{
	FName GetChannelTypeName() const { return ChannelTypeName; }
	TArrayView<FMovieSceneChannel* const> GetChannels() const { return TArrayView<FMovieSceneChannel* const>(Channels.GetData(), Channels.Num()); }

	FName ChannelTypeName;
	TArray<FMovieSceneChannel*> Channels;
};

// The stand-in knows the channel types by their struct names: FMovieSceneDoubleChannel is "MovieSceneDoubleChannel".
template <typename ChannelType> struct TMovieSceneChannelTypeName;
template <> struct TMovieSceneChannelTypeName<FMovieSceneDoubleChannel>
{
	static const TCHAR* Get() { return TEXT("MovieSceneDoubleChannel"); }
};

struct FMovieSceneChannelProxy
{
	template <typename ChannelType>
	void Add(ChannelType& Channel)
	{
		const FName TypeName(TMovieSceneChannelTypeName<ChannelType>::Get());
		for (FMovieSceneChannelEntry& Entry : Entries)
		{
			if (Entry.ChannelTypeName == TypeName)
			{
				Entry.Channels.Add(&Channel);
				return;
			}
		}
		FMovieSceneChannelEntry& Entry = Entries.AddDefaulted_GetRef();
		Entry.ChannelTypeName = TypeName;
		Entry.Channels.Add(&Channel);
	}

	// The entry of the channel type with that struct name; null when the section has none of that type.
	const FMovieSceneChannelEntry* FindEntry(FName ChannelTypeName) const
	{
		for (const FMovieSceneChannelEntry& Entry : Entries)
		{
			if (Entry.ChannelTypeName == ChannelTypeName)
			{
				return &Entry;
			}
		}
		return nullptr;
	}

	// The channels of that type, viewed in place as the engine answers them (every channel type starts with
	// its FMovieSceneChannel base, so the entry's pointers are the typed pointers).
	template <typename ChannelType>
	TArrayView<ChannelType*> GetChannels() const
	{
		const FMovieSceneChannelEntry* Entry = FindEntry(FName(TMovieSceneChannelTypeName<ChannelType>::Get()));
		if (!Entry)
		{
			return TArrayView<ChannelType*>();
		}
		return TArrayView<ChannelType*>(reinterpret_cast<ChannelType**>(const_cast<FMovieSceneChannel**>(Entry->Channels.GetData())), Entry->Channels.Num());
	}

	TArray<FMovieSceneChannelEntry> Entries;
};
