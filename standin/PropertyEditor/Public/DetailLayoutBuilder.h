// Stand-in for the engine's DetailLayoutBuilder.h: the layout of a details panel, handed to customizations.
#pragma once

#include "CoreMinimal.h"
#include "DetailCategoryBuilder.h"
#include "UObject/WeakObjectPtrTemplates.h"

class IPropertyHandle;
class UStruct;

namespace ECategoryPriority
{
	enum Type
	{
		Variable = 0,
		Transform,
		Important,
		TypeSpecific,
		Default,
		Uncommon,
	};
}

class IDetailLayoutBuilder
{
public:
	virtual ~IDetailLayoutBuilder() = default;

	// The category of that name, created when it has no property yet.
	virtual IDetailCategoryBuilder& EditCategory(FName CategoryName, const FText& NewLocalizedDisplayName = FText::GetEmpty(),
		ECategoryPriority::Type CategoryType = ECategoryPriority::Default) = 0;
	virtual TSharedRef<IPropertyHandle> GetProperty(const FName PropertyPath, const UStruct* ClassOutermost = nullptr, FName InstanceName = NAME_None) = 0;
	virtual void HideProperty(const FName PropertyPath, const UStruct* ClassOutermost = nullptr, FName InstanceName = NAME_None) = 0;
	virtual void HideCategory(FName CategoryName) = 0;
	virtual void GetObjectsBeingCustomized(TArray<TWeakObjectPtr<UObject>>& OutObjects) const = 0;
};
