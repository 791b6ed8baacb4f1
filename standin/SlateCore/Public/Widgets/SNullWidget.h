// Stand-in for the engine's Widgets/SNullWidget.h: the empty widget.
#pragma once

#include "Widgets/SWidget.h"

class SNullWidget
{
public:
	static TSharedRef<SWidget> NullWidget;
};
