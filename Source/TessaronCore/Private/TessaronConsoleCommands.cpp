#include "HAL/IConsoleManager.h"
#include "ISettingsModule.h"
#include "Modules/ModuleManager.h"
#include "TessaronCoreModule.h"
#include "TessaronSettings.h"
#include "UObject/UObjectGlobals.h"

namespace
{
	// Opens Project Settings on the plug-in's section; without the editor's Settings module there is
	// nothing to open.
	void OpenDravikSettings()
	{
		ISettingsModule* SettingsModule = FModuleManager::GetModulePtr<ISettingsModule>(TEXT("Settings"));
		if (!SettingsModule)
		{
			return;
		}
		const UTessaronSettings* Settings = GetDefault<UTessaronSettings>();
		SettingsModule->ShowViewer(Settings->GetContainerName(), Settings->GetCategoryName(), Settings->GetSectionName());
	}

	FAutoConsoleCommand OpenSettingsCommand(
		TEXT("Dravik.OpenSettings"),
		TEXT("Open Project Settings on the Dravik section."),
		FConsoleCommandDelegate::CreateStatic(&OpenDravikSettings));

	FAutoConsoleCommand RestartCommand(
		TEXT("Dravik.Restart"),
		TEXT("Restart the Dravik MCP HTTP server on its configured port."),
		FConsoleCommandDelegate::CreateStatic(&FTessaronCoreModule::RestartHttpServer));
}
