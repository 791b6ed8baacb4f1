// Stand-in for the engine's Widgets/Layout/SScrollBox.h: a scrolled list of children (no scrolling here).
#pragma once

#include "CoreMinimal.h"
#include "Widgets/SBoxPanel.h"

class SScrollBox : public SBoxPanel
{
public:
	SLATE_BEGIN_ARGS(SScrollBox) {}
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs) {}
};
