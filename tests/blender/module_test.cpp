// The module's start-up and shut-down: the namespace, the Tools menu as a user opens it, and what happens to
// running Blenders when the editor closes.
#include "blender_test_fixture.h"

#include "BlenderDownloader.h"
#include "HAL/PlatformProcess.h"
#include "Modules/ModuleManager.h"
#include "StandIn/Clock.h"
#include "StandIn/GameThread.h"
#include "StandIn/Notifications.h"
#include "StandIn/RecordedToolMenus.h"
#include "TessaronToolRegistry.h"
#include "ToolMenus.h"

namespace
{
	using namespace BlenderTest;

	// Each test loads the TessaronBlender module itself, after arranging what its start-up should
	// find. The fixture supplies the menu system and an empty notification record, and afterwards
	// takes down sessions, module and menus in that order.
	class FBlenderModuleTest : public FBlenderTest
	{
	protected:
		// The notification record outlives a single test, and the tests below compare exact counts
		// and indices, so it is emptied here. ToolMenus is loaded before the Blender module so
		// that the menu is there as soon as that module has started.
		void SetUp() override
		{
			FBlenderTest::SetUp();
			StandIn::ResetNotifications();
			FModuleManager::Get().LoadModule(TEXT("ToolMenus"));
		}

		void TearDown() override
		{
			// Unloading only disconnects an interactive Blender: end the test's own first.
			FBlenderSessionManager::Get().Stop(TEXT("all"), true);
			// The Blender module goes while the menu system is still loaded, since its shut-down
			// takes its entry out of the shared section. The shut-down test has already unloaded
			// it by this point, so a repeated unload has to be harmless.
			FModuleManager::Get().UnloadModule(TEXT("TessaronBlender"));
			FModuleManager::Get().UnloadModule(TEXT("ToolMenus"));
			StandIn::ResetNotifications();
			FBlenderTest::TearDown();
		}

		// Walks from menu to section to entry and gives null at the first one missing, so a test
		// can use it to show that the entry is absent. Look the entry up again after a module is
		// loaded or unloaded instead of keeping the pointer.
		static FToolMenuEntry* BlenderSubMenu()
		{
			UToolMenu* Tools = UToolMenus::Get()->FindMenu(TEXT("LevelEditor.MainMenu.Tools"));
			FToolMenuSection* Section = Tools ? Tools->FindSection(TEXT("TessaronAssetImport")) : nullptr;
			return Section ? Section->FindEntry(TEXT("DravikBlender")) : nullptr;
		}
	};

	TEST_F(FBlenderModuleTest, StartUpRegistersTheNamespaceAndTheMenu)
	{
		ASSERT_TRUE(FModuleManager::Get().LoadModule(TEXT("TessaronBlender")));
		TArray<FString> Actions;
		TArray<FString> Categories;
		for (const FTessaronActionInfo& Info : FTessaronToolRegistry::Get().GetActions(TEXT("blender")))
		{
			Actions.Add(Info.Action);
			// A category is added only when it differs from the one before it, not when it is new
			// to the list. This keeps the grouping visible: Scene appears twice in the expected
			// text because its actions are registered in two separate runs.
			if (Categories.Num() == 0 || Categories.Last() != Info.Category)
			{
				Categories.Add(Info.Category);
			}
		}
		EXPECT_EQ(Actions.Num(), 55);
		// Joining the names checks their order along with their presence. A new action therefore
		// changes both this text and the count above, and the category list too if it starts a new
		// run.
		EXPECT_EQ(U8(FString::Join(Actions, TEXT(","))), "status,detect,install,set_path,launch,stop,install_addon,"
													  "get_addon_status,disable_telemetry,get_scene_info,get_object_info,get_world_state_snapshot,"
													  "get_viewport_screenshot,export_scene,execute_blender_code,describe_node_type,bpy_api_lookup,"
													  "get_polyhaven_status,get_polyhaven_categories,search_polyhaven_assets,get_polyhaven_asset_preview,"
													  "download_polyhaven_asset,set_texture,get_sketchfab_status,search_sketchfab_models,"
													  "get_sketchfab_model_preview,download_sketchfab_model,get_polypizza_status,search_polypizza_models,"
													  "download_polypizza_model,get_hyper3d_status,generate_hyper3d_model_via_text,"
													  "generate_hyper3d_model_via_images,poll_rodin_job_status,import_generated_asset,get_hunyuan3d_status,"
													  "generate_hunyuan3d_model,poll_hunyuan_job_status,import_generated_asset_hunyuan,open_blend,save_blend,"
													  "analyze_mesh,cleanup_mesh,remesh,decimate,uv_unwrap,bake_maps,auto_rig,convert,split_blend,geometry_nodes,"
													  "render_preview,run_script,send_to_blender,pull_from_blender");
		// Runs of one category, in registration order.
		EXPECT_EQ(U8(FString::Join(Categories, TEXT(","))), "Lifecycle,Scene,Code & API,Poly Haven,Sketchfab,Poly Pizza,Hyper3D Rodin,Hunyuan3D,Scene,"
														 "Pipeline,Round trip");
		// The annotations are asked for by namespace alone, so one set of hints covers every
		// blender action, those that only read included.
		const FTessaronDispatcherAnnotations Annotations = FTessaronToolRegistry::Get().GetDispatcherAnnotations(TEXT("blender"));
		EXPECT_TRUE(Annotations.bDestructiveHint);
		EXPECT_FALSE(Annotations.bReadOnlyHint);
		EXPECT_EQ(U8(Annotations.Title), "Blender");

		UToolMenu* Tools = UToolMenus::Get()->FindMenu(TEXT("LevelEditor.MainMenu.Tools"));
		ASSERT_NE(Tools, nullptr);
		// The section is found by its internal name, while the user sees the label Dravik.
		EXPECT_EQ(U8(Tools->FindSection(TEXT("TessaronAssetImport"))->Label.Get().ToString()), "Dravik");
		FToolMenuEntry* SubMenu = BlenderSubMenu();
		ASSERT_NE(SubMenu, nullptr);
		EXPECT_EQ(U8(SubMenu->Label.Get().ToString()), "Blender");
		EXPECT_EQ(U8(SubMenu->ToolTip.Get().ToString()), "Blender for Dravik: launch it, or download the pinned LTS if none is installed.");
		EXPECT_FALSE(SubMenu->SubMenuData.bOpenSubMenuOnClick) << "opens on hover";
		EXPECT_FALSE(SubMenu->Icon.Get().IsSet());

		// The entry does not hold its contents: opening it builds a separate menu, and the
		// sections and entries are read from that one.
		UToolMenu* Opened = StandIn::OpenToolSubMenu(*SubMenu);
		ASSERT_NE(Opened, nullptr);
		ASSERT_EQ(Opened->Sections.Num(), 1);
		const FToolMenuSection& Actions2 = Opened->Sections[0];
		EXPECT_EQ(U8(Actions2.Name.ToString()), "DravikBlenderActions");
		EXPECT_EQ(U8(Actions2.Label.Get().ToString()), "Blender");
		// Asserted because the two entries are then read by index, which also fixes their order:
		// launching first, downloading second.
		ASSERT_EQ(Actions2.Blocks.Num(), 2);
		EXPECT_EQ(U8(Actions2.Blocks[0].Label.Get().ToString()), "Launch Blender");
		EXPECT_EQ(U8(Actions2.Blocks[0].Icon.Get().GetStyleName().ToString()), "Icons.Play");
		EXPECT_EQ(U8(Actions2.Blocks[1].Label.Get().ToString()), "Download Blender LTS\u2026");
		EXPECT_EQ(U8(Actions2.Blocks[1].ToolTip.Get().ToString()),
			"Download the pinned Blender LTS from download.blender.org into Dravik's per-user cache (sha256-verified, portable, no admin rights).");
	}

	TEST_F(FBlenderModuleTest, MenuEntriesReportInASixSecondNotification)
	{
		const std::string Fake = PutFake("Blender/blender.exe");
		// Set before the module is loaded and before any click, so that the launch below finds the
		// fake and not a Blender installed on the machine.
		FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(Fake));
		ASSERT_TRUE(FModuleManager::Get().LoadModule(TEXT("TessaronBlender")));
		UToolMenu* Opened = StandIn::OpenToolSubMenu(*BlenderSubMenu());
		ASSERT_NE(Opened, nullptr);
		// With the virtual clock the six seconds pass at once and the moment of expiry can be
		// checked exactly.
		StandIn::UseVirtualClock();
		// True means that the entry was clicked, not that a download began. The refusal reaches
		// the user only through the notification.
		EXPECT_TRUE(StandIn::ClickToolMenuEntry(*Opened->Sections[0].FindEntry(TEXT("DravikBlenderDownload"))));
		TArray<StandIn::FRecordedNotification> Shown = StandIn::GetNotifications();
		ASSERT_EQ(Shown.Num(), 1);
		EXPECT_EQ(U8(Shown[0].GetText()),
			"No verified SHA-256 digest is pinned for Blender 5.2.2 (windows-x64), and nothing is downloaded without one. Install Blender manually and call blender.set_path, or name a manifest with the archive's digest in DRAVIK_BLENDER_DOWNLOAD_MANIFEST.");
		// The record was taken before the clock moved, yet its expiry follows the clock: after 5.9
		// s it still shows, and at 5.9 + 0.1 = 6 s it is gone.
		StandIn::AdvanceClock(5.9);
		EXPECT_FALSE(Shown[0].IsExpired());
		StandIn::AdvanceClock(0.1);
		EXPECT_TRUE(Shown[0].IsExpired());
		// The launch below starts a real process, so time has to run by itself again.
		StandIn::UseRealClock();

		// The click is answered at once while Blender starts in the background; the outcome follows on the editor's
		// thread.
		EXPECT_TRUE(StandIn::ClickToolMenuEntry(*Opened->Sections[0].FindEntry(TEXT("DravikBlenderLaunch"))));
		Shown = StandIn::GetNotifications();
		// An expired notification stays in the record, so the refused download keeps index 0 and
		// the launch message comes at index 1.
		ASSERT_EQ(Shown.Num(), 2);
		EXPECT_EQ(U8(Shown[1].GetText()), "Starting Blender for Dravik\u2026");
		EXPECT_FLOAT_EQ(Shown[1].Info.ExpireDuration, 6.0f);
		// The outcome is delivered on the game thread, which nothing else runs during a test.
		// Without the pump in this loop the third notification would not arrive.
		EXPECT_TRUE(WaitUntil([]() {
			StandIn::PumpGameThread();
			return StandIn::GetNotifications().Num() == 3;
		})) << "no word of the start";
		Shown = StandIn::GetNotifications();
		FString Error;
		// The port is chosen when Blender starts, so the expected text is built from the session.
		// The lookup also proves that the launch left a session behind.
		TSharedPtr<FBlenderSession> Gui = FBlenderSessionManager::Get().GetGuiSession(false, Error);
		ASSERT_TRUE(Gui.IsValid()) << U8(Shown.Last().GetText());
		EXPECT_EQ(U8(Shown[2].GetText()), "Blender connected to Dravik (port " + std::to_string(Gui->Port) + ")");
		EXPECT_FLOAT_EQ(Shown[2].Info.ExpireDuration, 6.0f);
		// Clicked again with the window up: connected at once.
		EXPECT_TRUE(StandIn::ClickToolMenuEntry(*Opened->Sections[0].FindEntry(TEXT("DravikBlenderLaunch"))));
		Shown = StandIn::GetNotifications();
		// One more notification and no pumping: with a session up, the click skips the "Starting"
		// message and answers straight away with the port.
		ASSERT_EQ(Shown.Num(), 4);
		EXPECT_EQ(U8(Shown[3].GetText()), "Blender connected to Dravik (port " + std::to_string(Gui->Port) + ")");
	}

	// A translation is looked up by namespace and key: one key carrying two texts would show one of them in both
	// places.
	TEST_F(FBlenderModuleTest, MenuAndDownloadConfirmationKeepOneTextPerLocalisationKey)
	{
		ASSERT_TRUE(FModuleManager::Get().LoadModule(TEXT("TessaronBlender")));
		UToolMenu* Opened = StandIn::OpenToolSubMenu(*BlenderSubMenu());
		ASSERT_NE(Opened, nullptr);
		TArray<FText> Texts;
		for (const FToolMenuEntry& Entry : Opened->Sections[0].Blocks)
		{
			Texts.Add(Entry.Label.Get());
		}

		// A confirmation waiting for the user (nothing is fetched before the click).
		const FString SavedManifest = FPlatformMisc::GetEnvironmentVariable(FBlenderDownloader::ManifestVariable);
		const std::string Manifest = Temp.Path("manifest.json");
		// The digest only has to be well formed, 64 hexadecimal digits for 32 bytes. It is never
		// compared with an archive, because the install is withdrawn before anyone confirms it.
		OsTest::WriteBytes(Manifest, "{\"url\": \"http://127.0.0.1:9/b.zip\", \"sha256\": \"" + std::string(64, 'a') +
										 "\", \"size_bytes\": 5, \"version\": \"5.2.2\", \"executable_rel_path\": \"b/blender.exe\"}");
		FPlatformMisc::SetEnvironmentVar(FBlenderDownloader::ManifestVariable, *F(Manifest));
		TSharedPtr<FJsonObject> Reply;
		FString Error;
		// Nothing is asserted between here and the restored variable: the outcome and the
		// notifications go into locals first. An assertion that failed earlier would return with
		// the install still pending and the manifest still set for later tests.
		const bool bStarted = FBlenderDownloader::Get().StartInstall(false, Reply, Error);
		TArray<StandIn::FRecordedNotification> Shown = StandIn::GetNotifications();
		FString Withdrawn;
		FBlenderDownloader::Get().CancelInstall(Withdrawn);
		FPlatformMisc::SetEnvironmentVar(FBlenderDownloader::ManifestVariable, *SavedManifest);
		ASSERT_TRUE(bStarted) << U8(Error);
		ASSERT_EQ(Shown.Num(), 1);
		for (const FNotificationButtonInfo& Button : Shown[0].Info.ButtonDetails)
		{
			Texts.Add(Button.Text);
		}

		// Two menu labels and two buttons of the confirmation.
		ASSERT_EQ(Texts.Num(), 4);
		// Compares every pair once, six pairs for four texts. Only a pair that shares both
		// namespace and key has to have the same wording; texts with different keys may say what
		// they like.
		for (int32 First = 0; First < Texts.Num(); ++First)
		{
			EXPECT_EQ(U8(Texts[First].GetNamespace()), "TessaronBlender") << U8(Texts[First].ToString());
			for (int32 Second = First + 1; Second < Texts.Num(); ++Second)
			{
				if (Texts[First].GetNamespace() == Texts[Second].GetNamespace() && Texts[First].GetKey() == Texts[Second].GetKey())
				{
					EXPECT_EQ(U8(Texts[First].ToString()), U8(Texts[Second].ToString())) << "key " << U8(Texts[First].GetKey());
				}
			}
		}
	}

	TEST_F(FBlenderModuleTest, ShutDownKillsTheWorkerKeepsTheWindowAndTakesEverythingOut)
	{
		const std::string Fake = PutFake("Blender/blender.exe");
		FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER"), *F(Fake));
		ASSERT_TRUE(FModuleManager::Get().LoadModule(TEXT("TessaronBlender")));
		FString Error;
		// The two sessions differ in what the shut-down does to them: the headless worker is
		// ended, the window is only disconnected. Both pointers are held here so that they can
		// still be used once the manager has dropped its sessions.
		TSharedPtr<FBlenderSession> Worker = FBlenderSessionManager::Get().GetWorker(true, Error);
		ASSERT_TRUE(Worker.IsValid()) << U8(Error);
		TSharedPtr<FBlenderSession> Gui = FBlenderSessionManager::Get().LaunchGui(FBlenderLaunchOptions(), Error);
		ASSERT_TRUE(Gui.IsValid()) << U8(Error);
		// The test needs a process handle of its own, because after the unload the manager no
		// longer knows the window and cannot be asked about it.
		FProcHandle GuiProcess = FPlatformProcess::OpenProcess(Gui->Pid);

		// The core module's asset-import entry shares the section.
		{
			// Entries added while this object lives belong to TessaronCore. The braces end that
			// ownership before the Blender module is unloaded, so its clean-up must leave this
			// entry alone and with it the section.
			FToolMenuOwnerScoped CoreOwner(TEXT("TessaronCore"));
			UToolMenus::Get()->ExtendMenu(TEXT("LevelEditor.MainMenu.Tools"))->FindOrAddSection(TEXT("TessaronAssetImport"))
				.AddMenuEntry(TEXT("DravikImport"), FText::FromString(TEXT("Import")), FText::GetEmpty(), FSlateIcon(), FUIAction());
		}

		FModuleManager::Get().UnloadModule(TEXT("TessaronBlender"));
		EXPECT_FALSE(Worker->IsAlive());
		EXPECT_TRUE(FPlatformProcess::IsProcRunning(GuiProcess)) << "the Blender window stays open";
		EXPECT_EQ(FBlenderSessionManager::Get().GetSessionsJson()->GetArrayField(TEXT("sessions")).Num(), 0);
		EXPECT_EQ(BlenderSubMenu(), nullptr);
		FToolMenuSection* Shared = UToolMenus::Get()->FindMenu(TEXT("LevelEditor.MainMenu.Tools"))->FindSection(TEXT("TessaronAssetImport"));
		ASSERT_NE(Shared, nullptr) << "the shared section stays for the other module's entry";
		EXPECT_NE(Shared->FindEntry(TEXT("DravikImport")), nullptr);
		EXPECT_FALSE(FTessaronToolRegistry::Get().HasAction(TEXT("blender"), TEXT("status")));
		// With no session left in the manager, the Stop in TearDown cannot reach this process, so
		// the test ends it here. The handle is closed last, since the wait still needs it.
		FPlatformProcess::TerminateProc(GuiProcess, true);
		FPlatformProcess::WaitForProc(GuiProcess);
		FPlatformProcess::CloseProc(GuiProcess);
	}

	TEST_F(FBlenderModuleTest, DisabledModuleRegistersNothing)
	{
		// Changed before the module is loaded, so that its start-up already sees the setting.
		Settings().bEnableBlender = false;
		ASSERT_TRUE(FModuleManager::Get().LoadModule(TEXT("TessaronBlender")));
		// The namespace still answers when it is switched off: the call fails with the place of
		// the setting instead of running the action.
		const FTessaronActionResult Result = FTessaronToolRegistry::Get().ExecuteAction(TEXT("blender"), TEXT("status"), MakeShared<FJsonObject>());
		EXPECT_FALSE(Result.bSuccess);
		EXPECT_EQ(U8(Result.ErrorMessage),
			"blender namespace disabled by user \u2014 enable in Project Settings \u2192 Plugins \u2192 Dravik \u2192 Blender \u2192 Enable Blender Module.");
		EXPECT_EQ(BlenderSubMenu(), nullptr);
	}

	TEST_F(FBlenderModuleTest, MenusWaitForTheMenuSystem)
	{
		// Undoes the load made by SetUp, so the Blender module starts before there is a menu
		// system to extend.
		FModuleManager::Get().UnloadModule(TEXT("ToolMenus"));
		ASSERT_TRUE(FModuleManager::Get().LoadModule(TEXT("TessaronBlender")));
		// The menu work is queued as a single callback. Loading ToolMenus runs it, which makes the
		// entry appear, and uses it up, so that the count is back to zero below.
		EXPECT_EQ(StandIn::GetPendingToolMenuStartupCallbacks(), 1);
		FModuleManager::Get().LoadModule(TEXT("ToolMenus"));
		EXPECT_NE(BlenderSubMenu(), nullptr);
		EXPECT_EQ(StandIn::GetPendingToolMenuStartupCallbacks(), 0);
	}
}
