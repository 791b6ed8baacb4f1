// Stand-in for the engine's IDetailPropertyRow.h: a property row added to a category.
#pragma once

#include "CoreMinimal.h"

class IDetailPropertyRow
{
public:
	virtual ~IDetailPropertyRow() = default;

	virtual IDetailPropertyRow& DisplayName(const FText& InDisplayName) = 0;
	virtual IDetailPropertyRow& ToolTip(const FText& InToolTip) = 0;
	virtual IDetailPropertyRow& ShouldAutoExpand(bool bForceExpansion = true) = 0;
};
