// Stand-in for the engine's ISettingsModule.h: the module "Settings" behind the editor's settings viewer.
#pragma once

#include "CoreMinimal.h"
#include "ISettingsSection.h"
#include "Modules/ModuleInterface.h"
#include "UObject/NameTypes.h"
#include "UObject/WeakObjectPtrTemplates.h"

class ISettingsModule : public IModuleInterface
{
public:
	// Opens the settings viewer (Project Settings, Editor Preferences …) on one section.
	virtual void ShowViewer(const FName& ContainerName, const FName& CategoryName, const FName& SectionName) = 0;

	// Adds (or replaces) a section showing a settings object; the settings objects of every
	// UDeveloperSettings class are added this way when the module starts.
	virtual ISettingsSectionPtr RegisterSettings(const FName& ContainerName, const FName& CategoryName, const FName& SectionName,
		const FText& DisplayName, const FText& Description, const TWeakObjectPtr<UObject>& SettingsObject) = 0;
	virtual void UnregisterSettings(const FName& ContainerName, const FName& CategoryName, const FName& SectionName) = 0;
};
