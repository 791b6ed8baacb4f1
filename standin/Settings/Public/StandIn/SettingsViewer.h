// Stand-in only: what the settings viewer was asked to show, for tests and the stand-in editor.
#pragma once

#include "CoreMinimal.h"
#include "UObject/NameTypes.h"

namespace StandIn
{
	struct FSettingsViewerCall
	{
		FName ContainerName;
		FName CategoryName;
		FName SectionName;
	};

	// The sections registered now (container, category, section), in registration order.
	TArray<FSettingsViewerCall> GetRegisteredSettingsSections();
	// The registered section, or null.
	TSharedPtr<class ISettingsSection> FindSettingsSection(const FName& ContainerName, const FName& CategoryName, const FName& SectionName);

	// Every ShowViewer call since the last reset, oldest first. (Referencing these also links the
	// stand-in "Settings" module into a program, so FModuleManager can load it by name.)
	TArray<FSettingsViewerCall> GetSettingsViewerCalls();
	void ResetSettingsViewerCalls();
}
