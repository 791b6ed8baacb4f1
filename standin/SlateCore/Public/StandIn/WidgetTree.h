// Stand-in only: reading a widget tree the way a user sees it, for tests of windows.
#pragma once

#include "CoreMinimal.h"
#include "Widgets/SWidget.h"

namespace StandIn
{
	// Root and every widget below it whose type is TypeName ("STextBlock"), depth first in slot order.
	TArray<TSharedRef<SWidget>> FindWidgetsOfType(const TSharedRef<SWidget>& Root, FName TypeName);
	// The widgets from Root down to Target, both included; empty when Target is not in Root's tree.
	TArray<TSharedRef<SWidget>> FindWidgetPath(const TSharedRef<SWidget>& Root, const TSharedRef<SWidget>& Target);
}
