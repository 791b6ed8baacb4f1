#include "TessaronIntegrationLoader.h"

#include "TessaronSettings.h"

namespace TessaronIntegrations
{
	FIntegrationSwitches FIntegrationSwitches::FromSettings()
	{
		FIntegrationSwitches Switches;
		if (const UTessaronSettings* Settings = UTessaronSettings::Get())
		{
			Switches.bHaveSettings = true;
			Switches.bAutoEnableIntegrationPlugins = Settings->bAutoEnableIntegrationPlugins;
			Switches.bEnableBlueprintAssist = Settings->bEnableBlueprintAssist;
			Switches.bEnableGAS = Settings->bEnableGAS;
			Switches.bEnableComboGraph = Settings->bEnableComboGraph;
			Switches.bEnableLogicDriver = Settings->bEnableLogicDriver;
		}
		return Switches;
	}
}
