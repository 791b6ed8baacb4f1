#include "TessaronIntegrationLoader.h"

#include "Containers/Set.h"
#include "Containers/Ticker.h"
#include "Framework/Application/SlateApplication.h"
#include "Framework/Notifications/NotificationManager.h"
#include "Interfaces/IPluginManager.h"
#include "Interfaces/IProjectManager.h"
#include "Misc/App.h"
#include "Misc/CommandLine.h"
#include "Misc/Parse.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "ProjectDescriptor.h"
#include "TessaronLog.h"
#include "TessaronToolRegistry.h"
#include "UnrealEdMisc.h"
#include "Widgets/Notifications/SNotificationList.h"

#define LOCTEXT_NAMESPACE "TessaronIntegrations"

// The plug-in names of the integrations linked into this build, comma-separated; the build sets it.
#ifndef DRAVIK_LINKED_INTEGRATIONS
#define DRAVIK_LINKED_INTEGRATIONS ""
#endif

namespace TessaronIntegrations
{
	namespace
	{
		struct FTessaronIntegrationSpec
		{
			const TCHAR* PluginName;
			const TCHAR* BridgeModule;
			// Null when the bridge registers no namespace.
			const TCHAR* Namespace;
			// Null when no setting governs the integration.
			bool FIntegrationSwitches::*Toggle;
		};

		const FTessaronIntegrationSpec Integrations[] = {
			{TEXT("BlueprintAssist"), TEXT("TessaronBABridge"), nullptr, &FIntegrationSwitches::bEnableBlueprintAssist},
			{TEXT("BlueprintAttributes"), TEXT("TessaronGBABridge"), nullptr, &FIntegrationSwitches::bEnableGAS},
			{TEXT("ComboGraph"), TEXT("TessaronComboGraph"), TEXT("combograph"), &FIntegrationSwitches::bEnableComboGraph},
			{TEXT("SMSystem"), TEXT("TessaronLogicDriver"), TEXT("logicdriver"), &FIntegrationSwitches::bEnableLogicDriver},
			{TEXT("VRM4U"), TEXT("TessaronVRM4UBridge"), nullptr, nullptr},
		};

		FDelegateHandle LoadingPhaseHandle;
		FTSTicker::FDelegateHandle AutoEnableTickerHandle;

		TOptional<FString>& LinkedOverride()
		{
			static TOptional<FString> Override;
			return Override;
		}

		TSet<FString> ParseLinkedSet(const FString& CommaSeparated)
		{
			// Pieces are taken as written: no trimming, empty ones dropped. FString keys compare without case.
			TArray<FString> Names;
			CommaSeparated.ParseIntoArray(Names, TEXT(","), true);
			return TSet<FString>(Names);
		}

		const TSet<FString>& LinkedSet()
		{
			static const TSet<FString> BuildSet = ParseLinkedSet(FString(UTF8_TO_TCHAR(DRAVIK_LINKED_INTEGRATIONS)));
			static TSet<FString> OverrideSet;
			if (LinkedOverride().IsSet())
			{
				OverrideSet = ParseLinkedSet(LinkedOverride().GetValue());
				return OverrideSet;
			}
			return BuildSet;
		}

		TSharedPtr<IPlugin> FindEnabledPlugin(const FString& PluginName)
		{
			const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(PluginName);
			return Plugin.IsValid() && Plugin->IsEnabled() ? Plugin : nullptr;
		}

		bool IsNullRhi()
		{
			static const bool bNullRhi = FParse::Param(FCommandLine::Get(), TEXT("nullrhi"));
			return bNullRhi;
		}
	}

	void SetLinkedIntegrationsOverride(const TOptional<FString>& CommaSeparated)
	{
		LinkedOverride() = CommaSeparated;
	}

	bool IsCompiledIn(const FString& PluginName)
	{
		return LinkedSet().Contains(PluginName);
	}

	FString DescribeUnavailableReason(const FString& PluginName)
	{
		const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(PluginName);
		if (!Plugin.IsValid())
		{
			return FString::Printf(TEXT("the %s plugin is not installed in this engine or project"), *PluginName);
		}
		if (IsCompiledIn(PluginName))
		{
			if (Plugin->IsEnabled())
			{
				return FString::Printf(TEXT("the %s bridge module failed to load although the plugin is enabled — check the Output Log for LogModuleManager errors"), *PluginName);
			}
			return FString::Printf(TEXT("the %s plugin is installed but not enabled for this project — enable it in Edit > Plugins and restart the editor ")
								   TEXT("(Dravik does this at startup unless bAutoEnableIntegrationPlugins is off or the project disables %s explicitly)"),
				*PluginName, *PluginName);
		}
		return FString::Printf(TEXT("this Dravik build was compiled without %s support (a release build, or %s was missing or unlinkable when Dravik was built) — rebuild Dravik with %s installed"),
			*PluginName, *PluginName, *PluginName);
	}

	void LoadBridgeModules()
	{
		for (const FTessaronIntegrationSpec& Spec : Integrations)
		{
			if (!IsCompiledIn(Spec.PluginName))
			{
				UE_LOG(LogTessaron, Verbose, TEXT("Dravik integration %s: not linked in this build"), Spec.PluginName);
				continue;
			}
			if (FindEnabledPlugin(Spec.PluginName).IsValid())
			{
				if (FModuleManager::Get().IsModuleLoaded(Spec.BridgeModule))
				{
					continue;
				}
				EModuleLoadResult Result = EModuleLoadResult::Success;
				if (FModuleManager::Get().LoadModuleWithFailureReason(Spec.BridgeModule, Result) && Result == EModuleLoadResult::Success)
				{
					UE_LOG(LogTessaron, Log, TEXT("Dravik integration %s active (%s loaded)"), Spec.PluginName, Spec.BridgeModule);
				}
				else
				{
					UE_LOG(LogTessaron, Error, TEXT("Dravik integration %s: %s failed to load (EModuleLoadResult=%d) although the plugin is enabled — the rest of Dravik is unaffected"),
						Spec.PluginName, Spec.BridgeModule, static_cast<int32>(Result));
				}
				continue;
			}
			const FString Reason = DescribeUnavailableReason(Spec.PluginName);
			UE_LOG(LogTessaron, Log, TEXT("Dravik integration %s inactive: %s"), Spec.PluginName, *Reason);
			if (Spec.Namespace)
			{
				FTessaronToolRegistry::Get().MarkNamespaceDisabled(Spec.Namespace, FString::Printf(TEXT("%s namespace unavailable: %s."), Spec.Namespace, *Reason));
			}
		}
	}

	void Initialize()
	{
		// Bridge modules may need their vendor plug-ins' modules, which load in the Default phase.
		IPluginManager& PluginManager = IPluginManager::Get();
		const ELoadingPhase::Type LastPhase = PluginManager.GetLastCompletedLoadingPhase();
		if (LastPhase == ELoadingPhase::None || LastPhase < ELoadingPhase::Default)
		{
			LoadingPhaseHandle = PluginManager.OnLoadingPhaseComplete().AddLambda([](ELoadingPhase::Type Phase, bool /*bSuccess*/) {
				if (Phase != ELoadingPhase::Default)
				{
					return;
				}
				IPluginManager::Get().OnLoadingPhaseComplete().Remove(LoadingPhaseHandle);
				LoadingPhaseHandle.Reset();
				LoadBridgeModules();
			});
		}
		else
		{
			LoadBridgeModules();
		}

		AutoEnableTickerHandle = FTSTicker::GetCoreTicker().AddTicker(TEXT("TessaronIntegrationAutoEnable"), 0.0f, [](float) {
			AutoEnableTickerHandle.Reset();
			AutoEnableIntegrationPlugins();
			return false;
		});
	}

	void Shutdown()
	{
		if (LoadingPhaseHandle.IsValid())
		{
			IPluginManager::Get().OnLoadingPhaseComplete().Remove(LoadingPhaseHandle);
			LoadingPhaseHandle.Reset();
		}
		if (AutoEnableTickerHandle.IsValid())
		{
			FTSTicker::RemoveTicker(AutoEnableTickerHandle);
			AutoEnableTickerHandle.Reset();
		}
	}

	void AutoEnableIntegrationPlugins()
	{
		AutoEnableIntegrationPlugins(FIntegrationSwitches::FromSettings());
	}

	void AutoEnableIntegrationPlugins(const FIntegrationSwitches& Switches)
	{
		const FString ProjectName = FApp::GetProjectName();
		if (!Switches.bHaveSettings || !Switches.bAutoEnableIntegrationPlugins || IsRunningCommandlet() || ProjectName.IsEmpty() ||
			ProjectName == TEXT("None"))
		{
			return;
		}
		const FProjectDescriptor* Project = IProjectManager::Get().GetCurrentProject();
		if (!Project)
		{
			return;
		}

		TArray<FString> Candidates;
		for (const FTessaronIntegrationSpec& Spec : Integrations)
		{
			if (!IsCompiledIn(Spec.PluginName) || (Spec.Toggle && !(Switches.*Spec.Toggle)))
			{
				continue;
			}
			const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(Spec.PluginName);
			if (!Plugin.IsValid() || Plugin->IsEnabled())
			{
				continue;
			}
			const FPluginReferenceDescriptor* Reference = Project->Plugins.FindByPredicate(
				[&Spec](const FPluginReferenceDescriptor& Entry) { return Entry.Name.Equals(Spec.PluginName, ESearchCase::IgnoreCase); });
			if (Reference && !Reference->bEnabled)
			{
				UE_LOG(LogTessaron, Log, TEXT("Dravik: %s is installed but explicitly disabled in the project; leaving it disabled"), Spec.PluginName);
				continue;
			}
			Candidates.Add(Spec.PluginName);
		}
		if (Candidates.Num() == 0)
		{
			return;
		}

		for (const FString& Name : Candidates)
		{
			FText Reason;
			if (!IProjectManager::Get().SetPluginEnabled(Name, true, Reason))
			{
				UE_LOG(LogTessaron, Warning, TEXT("Dravik: could not enable %s for this project: %s"), *Name, *Reason.ToString());
				return;
			}
		}
		FText SaveReason;
		if (!IProjectManager::Get().SaveCurrentProjectToDisk(SaveReason))
		{
			UE_LOG(LogTessaron, Warning, TEXT("Dravik: could not save %s after enabling %s: %s"), *FPaths::GetProjectFilePath(),
				*FString::Join(Candidates, TEXT(", ")), *SaveReason.ToString());
			return;
		}
		ScopeEnabledPluginsToEditorTarget(Candidates);
		ShowRestartNotification(Candidates);
	}

	void ScopeEnabledPluginsToEditorTarget(const TArray<FString>& PluginNames)
	{
		const FString ProjectFile = FPaths::GetProjectFilePath();
		FProjectDescriptor Descriptor;
		FText Reason;
		if (!Descriptor.Load(ProjectFile, Reason))
		{
			UE_LOG(LogTessaron, Warning, TEXT("Dravik: could not re-read %s to scope enabled plugins to the Editor target: %s"), *ProjectFile, *Reason.ToString());
			return;
		}
		bool bChanged = false;
		for (FPluginReferenceDescriptor& Reference : Descriptor.Plugins)
		{
			const bool bNamed = PluginNames.ContainsByPredicate([&Reference](const FString& Name) { return Name.Equals(Reference.Name, ESearchCase::IgnoreCase); });
			if (bNamed && Reference.TargetAllowList.Num() == 0)
			{
				Reference.TargetAllowList.Add(EBuildTargetType::Editor);
				bChanged = true;
			}
		}
		if (bChanged && !Descriptor.Save(ProjectFile, Reason))
		{
			UE_LOG(LogTessaron, Warning, TEXT("Dravik: could not scope enabled plugins to the Editor target in %s: %s"), *ProjectFile, *Reason.ToString());
		}
	}

	void ShowRestartNotification(const TArray<FString>& PluginNames)
	{
		const FString Joined = FString::Join(PluginNames, TEXT(", "));
		UE_LOG(LogTessaron, Warning, TEXT("Dravik enabled %s in %s. Restart the editor to activate the integration."), *Joined, *FPaths::GetProjectFilePath());

		const bool bCommandletWithoutRendering = IsRunningCommandlet() && !IsAllowCommandletRendering();
		if (bCommandletWithoutRendering || IsRunningDedicatedServer() || IsNullRhi() || !FSlateApplication::IsInitialized())
		{
			return;
		}
		FNotificationInfo Info(FText::Format(
			LOCTEXT("PluginsEnabled", "Dravik enabled {0} for this project.\nRestart the editor to activate the integration."), FText::FromString(Joined)));
		Info.ExpireDuration = 30.0f;
		Info.ButtonDetails.Add(FNotificationButtonInfo(LOCTEXT("RestartEditor", "Restart Editor"),
			LOCTEXT("RestartEditorTooltip", "Restart now to load the newly enabled plugins"),
			FSimpleDelegate::CreateLambda([] { FUnrealEdMisc::Get().RestartEditor(false); }), SNotificationItem::CS_None));
		FSlateNotificationManager::Get().AddNotification(Info);
	}
}

#undef LOCTEXT_NAMESPACE
