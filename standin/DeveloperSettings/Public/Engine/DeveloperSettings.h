// Stand-in for the engine's Engine/DeveloperSettings.h: the base of settings objects shown in the Project and Editor settings.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef DEVELOPERSETTINGS_API
#define DEVELOPERSETTINGS_API
#endif

UCLASS(Abstract)
class DEVELOPERSETTINGS_API UDeveloperSettings : public UObject
{
	GENERATED_BODY()

public:
	UDeveloperSettings();

	// "Project" for settings stored in project config, "Editor" for per-user editor preferences.
	virtual FName GetContainerName() const;
	// CategoryName when set, otherwise "Game".
	virtual FName GetCategoryName() const;
	// SectionName when set, otherwise the class's name.
	virtual FName GetSectionName() const;

#if WITH_EDITOR
	virtual FText GetSectionText() const;
	virtual FText GetSectionDescription() const;
	virtual bool SupportsAutoRegistration() const { return true; }
#endif

protected:
	FName CategoryName;
	FName SectionName;
};
