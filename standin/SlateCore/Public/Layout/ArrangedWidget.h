// Stand-in for the engine's Layout/ArrangedWidget.h: a widget with the geometry it was arranged in.
#pragma once

#include "CoreMinimal.h"
#include "Layout/Geometry.h"

class SWidget;

struct FArrangedWidget
{
	FArrangedWidget(TSharedRef<SWidget> InWidget, const FGeometry& InGeometry)
		: Geometry(InGeometry)
		, Widget(MoveTemp(InWidget))
	{
	}

	SWidget* GetWidgetPtr() const { return &Widget.Get(); }

	FGeometry Geometry;
	TSharedRef<SWidget> Widget;
};
