// Stand-in for the engine's Textures/SlateIcon.h: an icon named by its style set and style name.
#pragma once

#include "CoreMinimal.h"

struct FSlateIcon
{
	FSlateIcon() = default;
	FSlateIcon(const FName InStyleSetName, const FName InStyleName)
		: StyleSetName(InStyleSetName)
		, StyleName(InStyleName)
		, bIsSet(true)
	{
	}

	bool IsSet() const { return bIsSet; }
	const FName& GetStyleSetName() const { return StyleSetName; }
	const FName& GetStyleName() const { return StyleName; }

private:
	FName StyleSetName;
	FName StyleName;
	bool bIsSet = false;
};
