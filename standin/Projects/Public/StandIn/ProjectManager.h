// Stand-in only: control of the project manager for tests and the stand-in editor.
#pragma once

#include "CoreMinimal.h"

namespace StandIn
{
	// Forgets the current project and every failure set below.
	void ResetProjectManager();

	// SetPluginEnabled for PluginName (letter case ignored) fails with Reason until the next reset.
	void FailSetPluginEnabled(const FString& PluginName, const FText& Reason);
	// Every SaveCurrentProjectToDisk fails with Reason until the next reset.
	void FailSaveCurrentProject(const FText& Reason);

	// How many times SaveCurrentProjectToDisk succeeded since the last reset.
	int32 GetProjectSaveCount();
}
