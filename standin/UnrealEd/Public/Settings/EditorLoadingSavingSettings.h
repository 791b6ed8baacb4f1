// Stand-in for the engine's Settings/EditorLoadingSavingSettings.h: the editor's loading and saving preferences (auto-reimport part).
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef UNREALED_API
#define UNREALED_API
#endif

UCLASS()
class UEditorLoadingSavingSettings : public UObject
{
	GENERATED_BODY()

public:
	// Watch the content directories and reimport source files that change on disk.
	UPROPERTY()
	bool bMonitorContentDirectories = true;

	// Ask before importing changes that the monitoring detected.
	UPROPERTY()
	bool bPromptBeforeAutoImporting = true;

	// Create assets for new source files in monitored directories.
	UPROPERTY()
	bool bAutoCreateAssets = true;

	// Offer to delete assets whose source file was deleted.
	UPROPERTY()
	bool bAutoDeleteAssets = true;

	// Look for changes made while the editor was closed.
	UPROPERTY()
	bool bDetectChangesOnStartup = false;

	DECLARE_EVENT_OneParam(UEditorLoadingSavingSettings, FSettingChangedEvent, FName /*PropertyName*/);

	// Fires after PostEditChange; the auto-reimport manager listens to it to restart or stop its watchers.
	FSettingChangedEvent& OnSettingChanged() { return SettingChangedEvent; }

	virtual void PostEditChange() override
	{
		UObject::PostEditChange();
		SettingChangedEvent.Broadcast(NAME_None);
	}

private:
	FSettingChangedEvent SettingChangedEvent;
};
