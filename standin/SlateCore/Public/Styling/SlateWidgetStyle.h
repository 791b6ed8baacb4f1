// Stand-in for the engine's Styling/SlateWidgetStyle.h: the base of widget styles (button, check box, ...).
// A style taken from a style set remembers which entry it came from, so tests can tell styles apart.
#pragma once

#include "CoreMinimal.h"

struct FSlateWidgetStyle
{
	virtual ~FSlateWidgetStyle() = default;

	// Stand-in only: the style set and entry the style was taken from.
	FName GetStyleSetNameForStandIn() const { return StyleSetName; }
	FName GetStyleNameForStandIn() const { return StyleName; }
	void SetStyleNameForStandIn(const FName InStyleSetName, const FName InStyleName)
	{
		StyleSetName = InStyleSetName;
		StyleName = InStyleName;
	}

private:
	FName StyleSetName;
	FName StyleName;
};
