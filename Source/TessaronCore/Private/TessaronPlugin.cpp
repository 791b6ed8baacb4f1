#include "TessaronPlugin.h"

#include "Interfaces/IPluginManager.h"

namespace TessaronPlugin
{
	FString GetBaseDir()
	{
		const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(PluginName);
		return Plugin.IsValid() ? Plugin->GetBaseDir() : FString();
	}
}
