// Stand-in for the engine's PropertyHandle.h: a handle to one property of the objects in a details panel.
#pragma once

#include "CoreMinimal.h"

class FProperty;

class IPropertyHandle : public TSharedFromThis<IPropertyHandle>
{
public:
	virtual ~IPropertyHandle() = default;

	virtual bool IsValidHandle() const = 0;
	virtual FProperty* GetProperty() const = 0;
	virtual FText GetPropertyDisplayName() const = 0;
	virtual FName GetDefaultCategoryName() const = 0;
};
