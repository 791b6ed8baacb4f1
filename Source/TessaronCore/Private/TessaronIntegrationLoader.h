#pragma once

#include "CoreMinimal.h"

// Bridges to other vendors' plug-ins: which bridge modules to load, the unavailable reasons clients see,
// and the enabling of installed integration plug-ins in the project file.
namespace TessaronIntegrations
{
	// Start-up: runs the bridge pass once the Default loading phase is complete, and the auto-enable pass
	// on the next core tick.
	void Initialize();
	// Removes the phase hook and the ticker entry when still registered.
	void Shutdown();

	// Loads the bridge of every linked integration whose plug-in is enabled; marks the namespace of a
	// linked but unavailable one disabled.
	void LoadBridgeModules();

	// Whether the integration of that plug-in was linked into this build (letter case ignored).
	bool IsCompiledIn(const FString& PluginName);

	// Why the integration of that plug-in is not working, for logs and clients.
	FString DescribeUnavailableReason(const FString& PluginName);

	// Enables installed, disabled integration plug-ins in the project (when the settings allow it), saves
	// the project and offers a restart.
	void AutoEnableIntegrationPlugins();

	// Limits the project's references to the given plug-ins to the Editor target where they have no
	// target list yet.
	void ScopeEnabledPluginsToEditorTarget(const TArray<FString>& PluginNames);

	// Logs the enabled plug-ins and, where the editor has a UI, shows a notification with a restart button.
	void ShowRestartNotification(const TArray<FString>& PluginNames);

	// The settings the auto-enable pass reads.
	struct FIntegrationSwitches
	{
		bool bHaveSettings = false;
		bool bAutoEnableIntegrationPlugins = false;
		bool bEnableBlueprintAssist = false;
		bool bEnableGAS = false;
		bool bEnableComboGraph = false;
		bool bEnableLogicDriver = false;

		static FIntegrationSwitches FromSettings();
	};
	void AutoEnableIntegrationPlugins(const FIntegrationSwitches& Switches);

	// Replaces the build-time list of linked integrations (comma-separated plug-in names) until reset with
	// an unset value; for tests.
	void SetLinkedIntegrationsOverride(const TOptional<FString>& CommaSeparated);
}
