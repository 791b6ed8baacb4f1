// Stand-in for the engine's DetailCategoryBuilder.h: one category of a details panel being laid out.
#pragma once

#include "CoreMinimal.h"

class FDetailWidgetRow;
class IDetailPropertyRow;
class IPropertyHandle;
class UClass;

namespace EPropertyLocation
{
	enum Type
	{
		Default,
		Common,
		Advanced,
	};
}

class IDetailCategoryBuilder
{
public:
	virtual ~IDetailCategoryBuilder() = default;

	// Adds a property row by name (the property moves here from its default place).
	virtual IDetailPropertyRow& AddProperty(FName PropertyPath, UClass* ClassOutermost = nullptr, FName InstanceName = NAME_None,
		EPropertyLocation::Type Location = EPropertyLocation::Default) = 0;
	virtual IDetailPropertyRow& AddProperty(TSharedPtr<IPropertyHandle> PropertyHandle, EPropertyLocation::Type Location = EPropertyLocation::Default) = 0;
	// Adds a custom row; FilterString is what the search box matches.
	virtual FDetailWidgetRow& AddCustomRow(const FText& FilterString, bool bForAdvanced = false) = 0;
	virtual FName GetName() const = 0;
	virtual void InitiallyCollapsed(bool bShouldBeInitiallyCollapsed) = 0;
};
