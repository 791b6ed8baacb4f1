#include "TessaronStartupProbes.h"

#include "Interfaces/IPluginManager.h"
#include "Misc/App.h"
#include "Misc/MessageDialog.h"
#include "Modules/ModuleManager.h"
#include "TessaronCoreModule.h"
#include "TessaronLog.h"
#include "TessaronPlugin.h"

namespace
{
	struct FSiblingModuleRequirement
	{
		const TCHAR* ModuleName;
		TArray<const TCHAR*> EnginePlugins;
	};

	const TArray<FSiblingModuleRequirement>& SiblingModules()
	{
		static const TArray<FSiblingModuleRequirement> Rows = {
			{TEXT("TessaronCore"), {TEXT("PythonScriptPlugin")}},
			{TEXT("TessaronMesh"), {TEXT("GeometryScripting"), TEXT("PCG")}},
			{TEXT("TessaronMeshTerrain"), {TEXT("MeshPartition"), TEXT("GeometryProcessing")}},
			{TEXT("TessaronAI"), {TEXT("StateTree"), TEXT("SmartObjects"), TEXT("GameplayAbilities"), TEXT("GameplayBehaviors"), TEXT("MassGameplay"), TEXT("ZoneGraph")}},
			{TEXT("TessaronAnimation"), {TEXT("BlendStack"), TEXT("Chooser"), TEXT("PoseSearch")}},
			{TEXT("TessaronUI"), {TEXT("CommonUI")}},
			{TEXT("TessaronGAS"), {TEXT("GameplayAbilities"), TEXT("GameplayTagsEditor")}},
			{TEXT("TessaronEditor"), {TEXT("PythonScriptPlugin")}},
			{TEXT("TessaronToolset"), {TEXT("PythonScriptPlugin")}},
			{TEXT("TessaronAudio"), {TEXT("Metasound")}},
		};
		return Rows;
	}

	// A module the plug-in does not contain cannot have failed to load, and the module running this check
	// (the core module, mid start-up) plainly has not: neither is reported.
	bool CannotHaveFailed(const FSiblingModuleRequirement& Row, const TSharedPtr<IPlugin>& DravikPlugin)
	{
		if (FCString::Stricmp(Row.ModuleName, TEXT("TessaronCore")) == 0)
		{
			return true;
		}
		// Without the plug-in's descriptor nothing is known about its modules: every row is checked.
		if (!DravikPlugin.IsValid())
		{
			return false;
		}
		const FName ModuleName(Row.ModuleName);
		return !DravikPlugin->GetDescriptor().Modules.ContainsByPredicate([&ModuleName](const FModuleDescriptor& Module) { return Module.Name == ModuleName; });
	}
}

namespace TessaronStartupProbes
{
	void DiagnoseSiblingModuleFailures()
	{
		const TSharedPtr<IPlugin> DravikPlugin = IPluginManager::Get().FindPlugin(TessaronPlugin::PluginName);
		for (const FSiblingModuleRequirement& Row : SiblingModules())
		{
			if (FModuleManager::Get().IsModuleLoaded(Row.ModuleName) || CannotHaveFailed(Row, DravikPlugin))
			{
				continue;
			}
			TArray<FString> Missing;
			for (const TCHAR* PluginName : Row.EnginePlugins)
			{
				const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(PluginName);
				if (!Plugin.IsValid() || !Plugin->IsEnabled())
				{
					Missing.Add(PluginName);
				}
			}
			if (Missing.Num() == 0)
			{
				continue;
			}
			const FString Message = FString::Printf(
				TEXT("Dravik: '%s' module failed to load.\n\nLikely cause: this build hard-links optional plugin(s) that are disabled in this project:\n  %s\n\n")
				TEXT("Fix A: Edit > Plugins, enable the listed plugin(s), then restart the editor.\nFix B: rebuild Dravik with DRAVIK_RELEASE_BUILD=1 to drop these optional deps."),
				Row.ModuleName, *FString::Join(Missing, TEXT(", ")));
			UE_LOG(LogTessaron, Error, TEXT("%s"), *Message);
			if (!IsRunningCommandlet() && FApp::CanEverRender())
			{
				FMessageDialog::Open(EAppMsgType::Ok, FText::FromString(Message));
			}
		}
	}
}

void FTessaronCoreModule::DiagnoseSiblingModuleFailures()
{
	TessaronStartupProbes::DiagnoseSiblingModuleFailures();
}
