#include "TessaronBlenderModule.h"

#include "BlenderDownloader.h"
#include "BlenderLifecycleActions.h"
#include "BlenderLocator.h"
#include "BlenderPipelineActions.h"
#include "BlenderSceneActions.h"
#include "BlenderSession.h"
#include "Modules/ModuleManager.h"
#include "Styling/AppStyle.h"
#include "TessaronLog.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"
#include "ToolMenus.h"

#define LOCTEXT_NAMESPACE "TessaronBlender"

const TCHAR* FTessaronBlenderModule::Namespace = TEXT("blender");
const TCHAR* FTessaronBlenderModule::MenuOwner = TEXT("TessaronBlender");

void FTessaronBlenderModule::StartupModule()
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	if (!Settings || !Settings->bEnableBlender)
	{
		Registry.MarkNamespaceDisabled(Namespace,
			TEXT("blender namespace disabled by user \u2014 enable in Project Settings \u2192 Plugins \u2192 Dravik \u2192 Blender \u2192 Enable Blender Module."));
		return;
	}
	FBlenderLifecycleActions::RegisterActions(Registry);
	FTessaronBlenderSceneActions::RegisterActions(Registry);
	RegisterBlenderPipelineActions(Registry);

	FTessaronDispatcherAnnotations Annotations;
	Annotations.bReadOnlyHint = false;
	Annotations.bDestructiveHint = true;
	Annotations.bIdempotentHint = false;
	Annotations.Title = TEXT("Blender");
	Registry.SetDispatcherAnnotations(Namespace, Annotations);

	FBlenderSessionManager::Get().StartIdleTicker();
	UToolMenus::RegisterStartupCallback(FSimpleMulticastDelegate::FDelegate::CreateRaw(this, &FTessaronBlenderModule::RegisterMenus));
	bRegistered = true;
	UE_LOG(LogTessaron, Log, TEXT("Dravik \u2014 Blender module loaded (%d actions)"), Registry.GetActions(Namespace).Num());
}

void FTessaronBlenderModule::ShutdownModule()
{
	if (!bRegistered)
	{
		return;
	}
	FBlenderDownloader::Shutdown();
	FBlenderSessionManager::Get().ShutdownAll();
	if (FModuleManager::Get().IsModuleLoaded(TEXT("ToolMenus")) && UToolMenus::TryGet())
	{
		UToolMenus::UnRegisterStartupCallback(this);
		UToolMenus::Get()->UnregisterOwner(MenuOwner);
	}
	else
	{
		UToolMenus::UnRegisterStartupCallback(this);
	}
	FTessaronToolRegistry::Get().UnregisterNamespace(Namespace);
	FBlenderLocator::ResetAll();
	bRegistered = false;
}

void FTessaronBlenderModule::RegisterMenus()
{
	FToolMenuOwnerScoped OwnerScoped(MenuOwner);
	UToolMenus* Menus = UToolMenus::Get();
	UToolMenu* Tools = Menus ? Menus->ExtendMenu(TEXT("LevelEditor.MainMenu.Tools")) : nullptr;
	if (!Tools)
	{
		return;
	}
	FToolMenuSection& Section = Tools->FindOrAddSection(TEXT("TessaronAssetImport"), LOCTEXT("DravikSection", "Dravik"));
	Section.AddSubMenu(TEXT("DravikBlender"), LOCTEXT("BlenderMenu", "Blender"),
		LOCTEXT("BlenderMenuTip", "Blender for Dravik: launch it, or download the pinned LTS if none is installed."),
		FNewToolMenuDelegate::CreateRaw(this, &FTessaronBlenderModule::FillBlenderMenu), false, FSlateIcon(), true);
}

void FTessaronBlenderModule::FillBlenderMenu(UToolMenu* Menu)
{
	if (!Menu)
	{
		return;
	}
	FToolMenuOwnerScoped OwnerScoped(MenuOwner);
	FToolMenuSection& Section = Menu->AddSection(TEXT("DravikBlenderActions"), LOCTEXT("BlenderActions", "Blender"));
	Section.AddMenuEntry(TEXT("DravikBlenderLaunch"), LOCTEXT("Launch", "Launch Blender"),
		LOCTEXT("LaunchTip", "Start Blender connected to Dravik (blender.launch)."), FSlateIcon(FAppStyle::GetAppStyleSetName(), TEXT("Icons.Play")),
		FUIAction(FExecuteAction::CreateStatic(&FBlenderLifecycleActions::OnMenuLaunchBlender)));
	Section.AddMenuEntry(TEXT("DravikBlenderDownload"), LOCTEXT("Download", "Download Blender LTS\u2026"),
		FText::Format(LOCTEXT("DownloadTip", "Download the pinned Blender LTS from {0} into Dravik's per-user cache (sha256-verified, portable, no admin rights)."),
			FText::FromString(FBlenderDownloader::GetDownloadHost())),
		FSlateIcon(FAppStyle::GetAppStyleSetName(), TEXT("Icons.Download")),
		FUIAction(FExecuteAction::CreateStatic(&FBlenderLifecycleActions::OnMenuDownloadBlender)));
}

IMPLEMENT_MODULE(FTessaronBlenderModule, TessaronBlender)

#undef LOCTEXT_NAMESPACE
