// Stand-in for the engine's Widgets/SViewport.h: the widget that shows a viewport (a game or editor view)
// and may hold overlay widgets (a game's HUD) above it.
#pragma once

#include "CoreMinimal.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SCompoundWidget.h"

class SViewport : public SCompoundWidget
{
public:
	SLATE_BEGIN_ARGS(SViewport) {}
		SLATE_ARGUMENT(TSharedPtr<SWidget>, Content)
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs) { ChildSlotWidget = InArgs._Content; }

	void SetContent(TSharedPtr<SWidget> InContent) { ChildSlotWidget = InContent; }
};
