// Stand-in for the engine's ISettingsSection.h: one section of the settings viewer (a settings object shown on a page).
#pragma once

#include "CoreMinimal.h"
#include "UObject/WeakObjectPtrTemplates.h"

class ISettingsSection
{
public:
	virtual ~ISettingsSection() = default;

	virtual FName GetName() const = 0;
	virtual FName GetCategoryName() const = 0;
	virtual FName GetContainerName() const = 0;
	virtual FText GetDisplayName() const = 0;
	virtual FText GetDescription() const = 0;
	virtual TWeakObjectPtr<UObject> GetSettingsObject() const = 0;
	// Saves the object as the viewer does: its default config file for defaultconfig classes, else SaveConfig.
	virtual bool Save() = 0;
};

typedef TSharedPtr<ISettingsSection> ISettingsSectionPtr;
