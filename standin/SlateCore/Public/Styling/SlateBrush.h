// Stand-in for the engine's Styling/SlateBrush.h: how a widget's background is drawn. Nothing is drawn here;
// a brush taken from a style remembers which style entry it came from, so tests can tell brushes apart.
#pragma once

#include "CoreMinimal.h"

struct FSlateBrush
{
	FSlateBrush() = default;

	// Stand-in only: the style set and entry the brush was taken from (none for a brush made in code).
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
