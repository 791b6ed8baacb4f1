// Stand-in for the engine's Widgets/Layout/SSeparator.h: a dividing line.
#pragma once

#include "CoreMinimal.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SWidget.h"

class SSeparator : public SWidget
{
public:
	SLATE_BEGIN_ARGS(SSeparator) {}
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs) {}
};
