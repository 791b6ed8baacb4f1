// Shared pieces of the container kinds' text forms.
#pragma once

#include "UObject/UnrealType.h"

namespace StandIn::Reflection
{
	// What an element or value of a container is compared with when it is exported: a default-initialised
	// struct for struct kinds (so the struct text leaves out its default members), nothing otherwise.
	class FExportDefaults
	{
	public:
		explicit FExportDefaults(const FProperty* Property);
		~FExportDefaults();
		FExportDefaults(const FExportDefaults&) = delete;
		FExportDefaults& operator=(const FExportDefaults&) = delete;

		const void* Get() const { return Memory; }

	private:
		const FStructProperty* Struct = nullptr;
		void* Memory = nullptr;
	};

	// Parses "(Item,Item,...)" or "()", calling ParseItem for each item with the position after the
	// leading white space; ParseItem returns the end of the item or null. Returns the end of the list or null.
	template <typename ParseItemType>
	const TCHAR* ParseParenthesisedList(const TCHAR* Buffer, ParseItemType&& ParseItem);
}

#include "TextParsing.h"

template <typename ParseItemType>
const TCHAR* StandIn::Reflection::ParseParenthesisedList(const TCHAR* Buffer, ParseItemType&& ParseItem)
{
	const TCHAR* At = Text::SkipWhitespace(Buffer);
	if (*At != TEXT('('))
	{
		return nullptr;
	}
	At = Text::SkipWhitespace(At + 1);
	if (*At == TEXT(')'))
	{
		return At + 1;
	}
	for (;;)
	{
		At = ParseItem(Text::SkipWhitespace(At));
		if (!At)
		{
			return nullptr;
		}
		if (!Text::StepOverListSeparator(At))
		{
			return At;
		}
	}
}
