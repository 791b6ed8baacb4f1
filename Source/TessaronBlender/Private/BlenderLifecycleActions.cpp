/*
 * Turns agent requests and two editor menu clicks into calls on the locator, downloader, add-on
 * installer and session manager. RegisterActions binds a static handler to each action; a handler
 * reads its parameters, refuses bad input, and returns JSON or an error. A launch or an add-on
 * install gets a job in the async registry: the reply carries its id at once, and the outcome
 * arrives later from a callback, a notification button or a timer. The locator is asked through
 * its Try calls, so a version probe still running is reported, not waited for. The menu functions
 * answer with notifications instead of JSON.
 */
#include "BlenderLifecycleActions.h"

#include "BlenderActionUtils.h"
#include "BlenderAddonInstaller.h"
#include "BlenderDownloader.h"
#include "BlenderLocator.h"
#include "BlenderSession.h"
#include "Containers/Ticker.h"
#include "Framework/Application/SlateApplication.h"
#include "Framework/Notifications/NotificationManager.h"
#include "HAL/FileManager.h"
#include "Misc/App.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronParamSchema.h"
#include "TessaronSettings.h"
#include "TessaronSettingsFile.h"
#include "TessaronToolRegistry.h"
#include "UObject/UObjectGlobals.h"
#include "Widgets/Notifications/SNotificationList.h"

#define LOCTEXT_NAMESPACE "TessaronBlender"

// Both the prefix the actions are registered under and the owner name given to the jobs created
// here, so the two stay in step.
const TCHAR* FBlenderLifecycleActions::Namespace = TEXT("blender");

namespace BlenderLifecycleImpl
{
	constexpr float MenuNotificationSeconds = 6.0f;

	// Default survives when Params is null or has no such string. A key that is present but empty
	// replaces it: "which" left out reads as "all", while "which" set to "" reads as "" and
	// HandleStop refuses it.
	FString ReadString(const TSharedPtr<FJsonObject>& Params, const TCHAR* Key, const FString& Default = FString())
	{
		FString Value = Default;
		if (Params.IsValid())
		{
			Params->TryGetStringField(Key, Value);
		}
		return Value;
	}

	// Null Params, a missing key and a value that is not a boolean all read as false, so each
	// switch has to be named such that false is the ordinary behaviour.
	bool ReadBool(const TSharedPtr<FJsonObject>& Params, const TCHAR* Key)
	{
		bool bValue = false;
		if (Params.IsValid())
		{
			Params->TryGetBoolField(Key, bValue);
		}
		return bValue;
	}

	// The fallback for absent settings is the same 4.2 that BlenderLauncher::Start puts in its
	// error; change the two together, or the messages disagree.
	FString MinVersionText()
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		return Settings ? Settings->MinBlenderVersion : FString(TEXT("4.2"));
	}

	TArray<TSharedPtr<FJsonValue>> InstallsToJson(const TArray<FBlenderInstall>& Installs)
	{
		TArray<TSharedPtr<FJsonValue>> Values;
		for (const FBlenderInstall& Install : Installs)
		{
			Values.Add(MakeShared<FJsonValueObject>(Install.ToJson()));
		}
		return Values;
	}

	// Touches Slate, so it has to run on the editor's thread; a caller on another thread goes
	// through the ticker, as OnMenuLaunchBlender does. The notification expires by itself and no
	// handle to it is kept.
	void ShowMenuMessage(const FString& Message)
	{
		FNotificationInfo Info(FText::FromString(Message));
		Info.ExpireDuration = MenuNotificationSeconds;
		Info.bFireAndForget = true;
		FSlateNotificationManager::Get().AddNotification(Info);
	}

	FString ConnectedMessage(const FBlenderSession& Session) { return FString::Printf(TEXT("Blender connected to Dravik (port %d)"), Session.Port); }

	// A launch that found a window of the bridge it may use (this project's, left open by the editor before a restart,
	// or one the user started) uses it: the agent is told which, and what of its request a running Blender cannot do.
	void SayAlreadyRunning(FJsonObject& Result, const FBlenderSession& Session, const FBlenderLaunchOptions& Options)
	{
		// This project's window is quit by a stop, as before the editor's restart; the user's Blender is only let go of.
		FString Note = FString::Printf(TEXT("A Blender with Dravik's bridge and its window was already running on port %d: it is used, and no other Blender was started. %s"),
			Session.Port,
			Session.IsWindowLeftToThisProject() ? TEXT("It is this project's window: blender.stop quits it (save_blend first to keep its scene).")
								   : TEXT("blender.stop only disconnects it."));
		// Options.BlendFile is just tested for being set: the running Blender was not started with
		// these options, so neither the file nor factory startup took effect in it.
		if (!Options.BlendFile.IsEmpty())
		{
			Note += TEXT(" The file in `open` was not opened in it: call open_blend with it.");
		}
		if (Options.bFactoryStartup)
		{
			Note += TEXT(" factory_startup applies only to a Blender that is started.");
		}
		Result.SetBoolField(TEXT("already_running"), true);
		Result.SetStringField(TEXT("note"), Note);
	}

	// ExpireAndFadeout first waits out the item's expire duration, so that is set to zero to begin
	// the fade at once. A null item is accepted, and calling it again for an item already
	// dismissed is expected: the timeout does so after a click.
	void Dismiss(const TSharedPtr<SNotificationItem>& Item)
	{
		if (Item.IsValid())
		{
			Item->SetExpireDuration(0.0f);
			Item->ExpireAndFadeout();
		}
	}

	// Asks the user and returns without waiting. Three things can answer: the confirm button, the
	// Cancel button and the timeout. Whichever comes first sets bHandled and decides the job; the
	// others then do no more than dismiss the notification. All three run on the editor's thread,
	// which is why a plain shared bool is enough without a lock.
	void RunConfirmationFlow(const FString& JobId, const FBlenderInstall& Install, bool bUninstall)
	{
		FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, -1.0f, TEXT("awaiting_user_confirmation"));
		TSharedRef<bool> bHandled = MakeShared<bool>(false);
		// The button delegates are made before the notification exists, so they cannot capture the
		// item itself. They capture this shared holder, which is filled once AddNotification
		// returns.
		TSharedRef<TSharedPtr<SNotificationItem>> ItemHolder = MakeShared<TSharedPtr<SNotificationItem>>();

		FNotificationInfo Info(bUninstall ? LOCTEXT("UninstallAddonTitle", "Remove the Dravik add-on from Blender?")
										  : LOCTEXT("InstallAddonTitle", "Install the Dravik add-on into Blender?"));
		Info.SubText = FText::Format(LOCTEXT("InstallAddonBody",
										 "An AI agent asked to {0} Blender {1}'s add-ons ({2}) and update its preferences, so a Blender you start yourself connects to Dravik."),
			FText::FromString(bUninstall ? TEXT("remove dravik_bridge from") : TEXT("add dravik_bridge to")), FText::FromString(Install.Version),
			FText::FromString(FBlenderAddonInstaller::GetUserAddonsDir(Install)));
		Info.WidthOverride = 480.0f;
		// Not fire-and-forget: the notification must stay until a button or the timeout dismisses
		// it, or the user could lose the chance to answer while the job still waits.
		Info.bFireAndForget = false;
		// JobId and Install are captured by value because the click comes long after this function
		// and its caller's locals are gone.
		Info.ButtonDetails.Add(FNotificationButtonInfo(bUninstall ? LOCTEXT("Remove", "Remove") : LOCTEXT("Install", "Install"), FText::GetEmpty(),
			FSimpleDelegate::CreateLambda([bHandled, ItemHolder, JobId, Install, bUninstall]() {
				Dismiss(*ItemHolder);
				// The item can still be on screen while it fades, so a second click may arrive;
				// without this test it would start the installer twice, or start it for a job
				// already failed as declined.
				if (!*bHandled)
				{
					*bHandled = true;
					FBlenderAddonInstaller::StartOnThread(JobId, Install, bUninstall);
				}
			}),
			SNotificationItem::CS_None));
		Info.ButtonDetails.Add(FNotificationButtonInfo(LOCTEXT("CancelAddon", "Cancel"), FText::GetEmpty(),
			FSimpleDelegate::CreateLambda([bHandled, ItemHolder, JobId]() {
				Dismiss(*ItemHolder);
				if (!*bHandled)
				{
					*bHandled = true;
					FTessaronAsyncJobRegistry::Get().FailJob(JobId, TEXT("user_declined"));
				}
			}),
			SNotificationItem::CS_None));
		*ItemHolder = FSlateNotificationManager::Get().AddNotification(Info);
		// This timer is not cancelled by a click. After an answer it still fires once, finds
		// bHandled set and leaves the job alone, so a long add-on install is not failed by it.
		FTSTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateLambda([bHandled, ItemHolder, JobId](float) {
			Dismiss(*ItemHolder);
			if (!*bHandled)
			{
				*bHandled = true;
				FTessaronAsyncJobRegistry::Get().FailJob(JobId, TEXT("confirmation_timeout"));
			}
			// False removes the ticker after this one call; true would run it again after each
			// further timeout interval.
			return false;
		}), FBlenderLifecycleActions::ConfirmationTimeoutSeconds);
	}
}

// Marks the parameter with the DiskPath kind besides its string type, which sets it apart from
// ordinary text in the schema. Use it for parameters that name a file on this machine.
void FBlenderLifecycleActions::AddDiskPathParam(TSharedPtr<FJsonObject>& Schema, const FString& Name, const FString& Description)
{
	Tessaron::AddSchemaParam(Schema, Name, TEXT("string"), Description, false, FString(), false, {}, ETessaronParamKind::DiskPath);
}

// Each action's schema is built first and then registered with its handler. The names given to
// AddSchemaParam must match the keys the handler reads: a mismatch raises no error, the handler
// simply sees the default.
void FBlenderLifecycleActions::RegisterActions(FTessaronToolRegistry& Registry)
{
	// Registry is captured by reference, which holds because the lambda is used within this call
	// and not stored. Handlers are plain static functions, so registering them binds no object
	// whose lifetime would matter.
	auto Register = [&Registry](const TCHAR* Action, const TCHAR* Description, FTessaronActionResult (*Handler)(const TSharedPtr<FJsonObject>&),
						const TSharedPtr<FJsonObject>& Schema) {
		Registry.RegisterAction(Namespace, Action, Description, FTessaronActionHandler::CreateStatic(Handler), Schema, TEXT("Lifecycle"));
	};
	// MakeShared gives a TSharedRef, while the schema helpers take a TSharedPtr by reference,
	// hence the conversion.
	auto NewSchema = []() { return MakeShared<FJsonObject>().ToSharedPtr(); };

	TSharedPtr<FJsonObject> Status = NewSchema();
	Tessaron::AddSchemaParam(Status, TEXT("rescan"), TEXT("boolean"), TEXT("Re-run install detection instead of using the cached result"), false, TEXT("false"), true);
	Register(TEXT("status"),
		TEXT("Where Blender is (setting/env/cache/detected), its version, running sessions (worker/gui/external), and what blender.install would download. Cheap; starts nothing. Call first."),
		&HandleStatus, Status);

	Register(TEXT("detect"),
		TEXT("Re-scan every standard Blender install location on this OS (+ Dravik's download cache) and list all candidates with versions, plus rejected ones and why."),
		&HandleDetect, NewSchema());

	TSharedPtr<FJsonObject> Install = NewSchema();
	Tessaron::AddSchemaParam(Install, TEXT("cancel"), TEXT("boolean"), TEXT("Withdraw a pending or running install instead"), false, TEXT("false"), true);
	Register(TEXT("install"),
		TEXT("Download the pinned Blender LTS (~350-400 MB, sha256-verified, portable, per-user cache). NEVER downloads by itself: returns a job in awaiting_user_confirmation and shows an editor notification \u2014 the USER must click Download. Ask the user in chat before calling. Poll dravik_get_async_job; user_declined / confirmation_timeout are final."),
		&HandleInstall, Install);

	TSharedPtr<FJsonObject> SetPath = NewSchema();
	AddDiskPathParam(SetPath, TEXT("path"), TEXT("Blender executable or .app; empty = clear"));
	Register(TEXT("set_path"),
		TEXT("Validate and persist an explicit Blender executable (Project Settings \u2192 Dravik \u2192 Blender). Empty path clears it (back to auto-detect). macOS accepts the .app bundle."),
		&HandleSetPath, SetPath);

	TSharedPtr<FJsonObject> Launch = NewSchema();
	AddDiskPathParam(Launch, TEXT("open"), TEXT(".blend file to open"));
	Tessaron::AddSchemaParam(Launch, TEXT("factory_startup"), TEXT("boolean"), TEXT("Ignore the user's Blender prefs/add-ons"), false, TEXT("false"), true);
	Register(TEXT("launch"),
		TEXT("Start an interactive Blender with Dravik's bridge (no add-on install needed). Interactive actions auto-launch too; use this to open a .blend or force a clean --factory-startup session."),
		&HandleLaunch, Launch);

	TSharedPtr<FJsonObject> Stop = NewSchema();
	Tessaron::AddSchemaParam(Stop, TEXT("which"), TEXT("string"), TEXT("gui | worker | all"), false, TEXT("all"), true);
	Tessaron::AddSchemaParam(Stop, TEXT("force"), TEXT("boolean"), TEXT("Kill instead of asking Blender to quit"), false, TEXT("false"), true);
	Register(TEXT("stop"),
		TEXT("Quit Dravik-owned Blender sessions: gui (unsaved Blender changes are lost \u2014 save_blend first), worker, or all. A Blender the user started is only disconnected, never quit."),
		&HandleStop, Stop);

	TSharedPtr<FJsonObject> InstallAddon = NewSchema();
	Tessaron::AddSchemaParam(InstallAddon, TEXT("uninstall"), TEXT("boolean"), TEXT("Remove the add-on instead"), false, TEXT("false"), true);
	Register(TEXT("install_addon"),
		TEXT("Optional: install (or uninstall) Dravik's bridge as a persistent add-on in the user's own Blender so a Blender they start from the Dock/Start menu connects automatically. Writes into the user's Blender profile, so the user must click Install in an editor notification. Poll the returned job."),
		&HandleInstallAddon, InstallAddon);
}

// Answers from what the locator knows now, with three outcomes: an install was found, a probe is
// still running, or the search ended with nothing. The download, session and directory fields are
// added in each case, so the reply has the same frame whether or not Blender was found.
FTessaronActionResult FBlenderLifecycleActions::HandleStatus(const TSharedPtr<FJsonObject>& Params)
{
	TOptional<FBlenderInstall> Install;
	FString Error;
	// What is known now: a Blender whose version is still being learnt is said to be probed, not waited for.
	const EBlenderCheck Check = FBlenderLocator::TryFindBlender(Install, Error, BlenderLifecycleImpl::ReadBool(Params, TEXT("rescan")));
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetBoolField(TEXT("found"), Install.IsSet());
	if (Install.IsSet())
	{
		Result->SetObjectField(TEXT("blender"), Install->ToJson());
	}
	else if (Check == EBlenderCheck::StillChecking)
	{
		// No next_step goes with this outcome: an install may still turn up when the probe ends,
		// so it is too early to send the agent to ask for a download.
		Result->SetBoolField(TEXT("probing"), true);
		Result->SetStringField(TEXT("error"), Error);
	}
	else
	{
		Result->SetStringField(TEXT("error"), Error);
		Result->SetStringField(TEXT("next_step"),
			TEXT("Ask the user whether Dravik may download Blender (size/version under `download`). If yes, call blender.install and tell them to click Download in the Unreal Editor notification. Or call blender.set_path with an existing install."));
	}
	Result->SetObjectField(TEXT("download"), FBlenderDownloader::Get().GetDownloadInfo());
	// The inner field is lifted out of the manager's object; setting the whole object here would
	// nest it as sessions.sessions.
	Result->SetField(TEXT("sessions"), FBlenderSessionManager::Get().GetSessionsJson()->TryGetField(TEXT("sessions")));
	Result->SetStringField(TEXT("bridge_dir"), GetBlenderResourcesDir());
	Result->SetStringField(TEXT("work_dir"), GetBlenderWorkDir());
	Result->SetStringField(TEXT("python_on_host"), TEXT("not needed: all Blender-side code runs in Blender's bundled Python"));
	return FTessaronActionResult::Success(Result);
}

// Works in two passes: list the candidates with their versions, then run the search that picks
// one. If either pass names an executable still being probed, the reply lists it under "probing"
// and gives an error instead of a selection.
FTessaronActionResult FBlenderLifecycleActions::HandleDetect(const TSharedPtr<FJsonObject>& Params)
{
	TArray<FBlenderInstall> Candidates;
	TArray<FString> Rejected;
	TArray<FString> Checking;
	// Every candidate's version probe runs in the background; what is known is listed now, the rest on a later call.
	const bool bListed = FBlenderLocator::TryListCandidates(Candidates, Rejected, Checking) == EBlenderCheck::Known;
	if (bListed)
	{
		// Dropped once the full list is known, so the search below chooses from fresh results.
		// While probes are still running the cache is left as it is.
		FBlenderLocator::InvalidateCache();
	}
	TOptional<FBlenderInstall> Selected;
	FString Error;
	// The search looks beyond the candidates too (the environment's and the chosen Blender): one of those still
	// being probed is said as such, for the caller to ask again.
	TArray<FString> SearchChecking;
	// One of the two search calls runs per request: the first when the list is complete, the
	// second when it is not. In the second case the outcome is not needed, because Checking
	// already holds the names from the listing pass.
	if (bListed && FBlenderLocator::TryFindBlender(Selected, Error, true, &SearchChecking) == EBlenderCheck::StillChecking)
	{
		Checking = SearchChecking;
	}
	else if (!bListed)
	{
		FBlenderLocator::TryFindBlender(Selected, Error, true);
	}
	const bool bKnown = Checking.Num() == 0;
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetArrayField(TEXT("candidates"), BlenderLifecycleImpl::InstallsToJson(Candidates));
	TArray<TSharedPtr<FJsonValue>> RejectedValues;
	for (const FString& Reason : Rejected)
	{
		RejectedValues.Add(MakeShared<FJsonValueString>(Reason));
	}
	Result->SetArrayField(TEXT("rejected"), RejectedValues);
	if (!bKnown)
	{
		TArray<TSharedPtr<FJsonValue>> CheckingValues;
		for (const FString& Executable : Checking)
		{
			CheckingValues.Add(MakeShared<FJsonValueString>(Executable));
		}
		Result->SetArrayField(TEXT("probing"), CheckingValues);
		// A choice made while a probe is outstanding is not final, so it is withheld and the error
		// explains the wait. Checking[0] is valid here because bKnown is false exactly when the
		// array has an entry.
		Selected.Reset();
		Error = FBlenderLocator::StillCheckingMessage(Checking[0]);
	}
	if (Selected.IsSet())
	{
		Result->SetObjectField(TEXT("selected"), Selected->ToJson());
	}
	else
	{
		Result->SetStringField(TEXT("error"), Error);
	}
	Result->SetStringField(TEXT("min_version"), BlenderLifecycleImpl::MinVersionText());
	return FTessaronActionResult::Success(Result);
}

// Covers both starting and withdrawing. Withdrawing replies with success even when CancelInstall
// returns false; the caller tells the two apart by "cancelled", and gets a job_id when one was
// filled in.
FTessaronActionResult FBlenderLifecycleActions::HandleInstall(const TSharedPtr<FJsonObject>& Params)
{
	FBlenderDownloader& Downloader = FBlenderDownloader::Get();
	if (BlenderLifecycleImpl::ReadBool(Params, TEXT("cancel")))
	{
		FString JobId;
		TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
		Result->SetBoolField(TEXT("cancelled"), Downloader.CancelInstall(JobId));
		if (!JobId.IsEmpty())
		{
			Result->SetStringField(TEXT("job_id"), JobId);
		}
		return FTessaronActionResult::Success(Result);
	}
	TSharedPtr<FJsonObject> Reply;
	FString Error;
	if (!Downloader.StartInstall(false, Reply, Error))
	{
		// Across these handlers -32602 goes with a parameter the caller has to change, and -32603
		// with a state or failure that the same call may not meet later.
		return FTessaronActionResult::Error(Error, -32603);
	}
	return FTessaronActionResult::Success(Reply);
}

// Validates first, changes the setting in memory, saves it, and puts the old value back if saving
// fails. Memory and file therefore agree on both ways out. An empty path skips validation and
// clears the setting.
FTessaronActionResult FBlenderLifecycleActions::HandleSetPath(const TSharedPtr<FJsonObject>& Params)
{
	const FString Path = BlenderLifecycleImpl::ReadString(Params, TEXT("path"));
	UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
	if (!Settings)
	{
		return FTessaronActionResult::Error(TEXT("Dravik settings are not available"), -32603);
	}
	// The settings object is the class default shared by the whole editor, so the change below is
	// visible at once; this copy is what makes it reversible.
	const FString Previous = Settings->BlenderExecutablePath;
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	if (!Path.IsEmpty())
	{
		// Only Blender itself: a launcher or any other program would be started with Blender's arguments.
		if (!FBlenderLocator::IsExecutableFileName(Path))
		{
			return FTessaronActionResult::Error(FString::Printf(TEXT("not a working Blender: the file must be named %s: %s"),
				FBlenderLocator::ExecutableName, *Path), -32602);
		}
		FBlenderInstall Install;
		FString Error;
		bool bWorks = false;
		// Its version probe runs in the background: the same call a few seconds later finds the outcome.
		if (FBlenderLocator::TryProbeBlender(Path, bWorks, Install, Error) == EBlenderCheck::StillChecking)
		{
			// A probe still running says nothing against the path, so this is not reported as a
			// bad parameter: the caller repeats the call unchanged.
			return FTessaronActionResult::Error(Error, -32603);
		}
		if (!bWorks)
		{
			return FTessaronActionResult::Error(TEXT("not a working Blender: ") + Error, -32602);
		}
		if (!Install.MeetsMinimum())
		{
			return FTessaronActionResult::Error(FString::Printf(TEXT("Blender %s is older than the minimum %s"), *Install.Version,
				*BlenderLifecycleImpl::MinVersionText()), -32602);
		}
		// Takes the executable reported by the probe, not the text that was passed in, so the
		// setting names the program whose version was checked.
		Settings->BlenderExecutablePath = Install.Executable;
		Install.Source = TEXT("setting");
		Result->SetObjectField(TEXT("blender"), Install.ToJson());
	}
	else
	{
		Settings->BlenderExecutablePath.Reset();
	}
	FString SaveError;
	// The setting is saved by property name, so this string has to follow if BlenderExecutablePath
	// is renamed.
	if (!TessaronSettingsFile::SaveStringSetting(Settings, TEXT("BlenderExecutablePath"), SaveError))
	{
		// Refused rather than kept for this session: a path that lasts only until the next start would leave Blender
		// "not found" then, with nothing left to say why.
		Settings->BlenderExecutablePath = Previous;
		const FString Kept = Previous.IsEmpty() ? FString(TEXT("stays empty, so Blender is found automatically"))
												: FString::Printf(TEXT("stays %s"), *Previous);
		return FTessaronActionResult::Error(
			FString::Printf(TEXT("the Blender path was not %s: %s. The setting is unchanged (BlenderExecutablePath %s); call blender.set_path again once the file can be written."),
				Path.IsEmpty() ? TEXT("cleared") : TEXT("saved"), *SaveError, *Kept),
			-32603);
	}
	// Done after the save has succeeded: a cached search result would otherwise keep pointing at
	// the install chosen under the old path.
	FBlenderLocator::InvalidateCache();
	Result->SetStringField(TEXT("blender_executable_path"), Settings->BlenderExecutablePath);
	Result->SetStringField(TEXT("note"), TEXT("Running sessions keep their Blender; blender.stop to switch."));
	return FTessaronActionResult::Success(Result);
}

// All checks on the file come before the job is created, so a refused path leaves no job behind.
// After that the reply holds just the job id, and the callback completes or fails the job with the
// session's outcome.
FTessaronActionResult FBlenderLifecycleActions::HandleLaunch(const TSharedPtr<FJsonObject>& Params)
{
	FBlenderLaunchOptions Options;
	Options.BlendFile = BlenderLifecycleImpl::ReadString(Params, TEXT("open"));
	Options.bFactoryStartup = BlenderLifecycleImpl::ReadBool(Params, TEXT("factory_startup"));
	if (!Options.BlendFile.IsEmpty())
	{
		// The path is pasted between double quotes into Blender's command line.
		if (Options.BlendFile.Contains(TEXT("\"")) || Options.BlendFile.Contains(TEXT("\n")) || Options.BlendFile.Contains(TEXT("\r")))
		{
			return FTessaronActionResult::Error(TEXT("open: the path may not contain double quotes or line breaks"), -32602);
		}
		// The same rule as open_blend: the file Blender opens (and a later save_blend {} writes) is the project's.
		FString Confined;
		FString ConfineError;
		if (!BlenderActionUtils::ConfineToProject(Options.BlendFile, Tessaron::OutputPath::EClientUse::ReadFile, Confined, ConfineError))
		{
			return FTessaronActionResult::Error(TEXT("open: ") + ConfineError, -32602);
		}
		// Tests the confined path, the one Blender will be given, while the message repeats the
		// path as the caller wrote it, so it can be matched to the request.
		if (!IFileManager::Get().FileExists(*Confined))
		{
			return FTessaronActionResult::Error(TEXT("open: file not found: ") + Options.BlendFile, -32602);
		}
		Options.BlendFile = Confined;
	}
	// Blender takes seconds to start (minutes on a loaded machine, for ever when it hangs): the editor's thread does
	// not wait for it. The start runs in the background and ends the job.
	// An adopted Blender that has quit is said once, here: in the reply, and in the job's error when no Blender comes
	// of the launch.
	FTessaronAsyncJobRegistry& Jobs = FTessaronAsyncJobRegistry::Get();
	// Created before the start is begun, because the callback needs the id to report under.
	const FString JobId = Jobs.CreateJob(Namespace, TEXT("launch"));
	FString Error;
	FString Gone;
	const bool bBegun = FBlenderSessionManager::Get().LaunchGuiInBackground(Options,
		[JobId, Options](const TSharedPtr<FBlenderSession>& Session, const FString& StartError) {
			// A null session means the start failed or was stopped, with the reason in StartError.
			// The callback uses its own copies of JobId and Options, as HandleLaunch has normally
			// returned by then.
			if (!Session.IsValid())
			{
				FTessaronAsyncJobRegistry::Get().FailJob(JobId, StartError);
				return;
			}
			TSharedRef<FJsonObject> Result = Session->ToJson();
			// External means an already running Blender was taken over, so the launch options were
			// not applied to it and the note says which. Otherwise the session was started by the
			// launcher, which has filled in Install, and version and executable can be read from
			// it.
			if (Session->Kind == EBlenderSessionKind::External)
			{
				BlenderLifecycleImpl::SayAlreadyRunning(*Result, *Session, Options);
			}
			else
			{
				Result->SetStringField(TEXT("blender_version"), Session->Install.Version);
				Result->SetStringField(TEXT("executable"), Session->Install.Executable);
			}
			FTessaronAsyncJobRegistry::Get().CompleteJob(JobId, Result);
		},
		Error, &Gone);
	if (!bBegun)
	{
		// The caller gets the error directly, but the job already exists and would stay open in
		// the registry if it were not ended too.
		Jobs.FailJob(JobId, Error);
		return FTessaronActionResult::Error(Error, -32603);
	}
	TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
	Reply->SetStringField(TEXT("job_id"), JobId);
	Reply->SetStringField(TEXT("status"), TEXT("queued"));
	Reply->SetStringField(TEXT("poll_hint"),
		TEXT("dravik_get_async_job(job_id) every 1-3 s; the result is the session once Blender's window is up (blender.status lists it as starting meanwhile)"));
	if (!Gone.IsEmpty())
	{
		Reply->SetStringField(TEXT("note"), Gone);
	}
	return FTessaronActionResult::Success(Reply);
}

// Which is checked here without regard to case and then passed on as typed, so "GUI" reaches the
// manager as "GUI". A missing value means all sessions, and a missing force means asking Blender
// to quit instead of killing it.
FTessaronActionResult FBlenderLifecycleActions::HandleStop(const TSharedPtr<FJsonObject>& Params)
{
	const FString Which = BlenderLifecycleImpl::ReadString(Params, TEXT("which"), TEXT("all"));
	if (!Which.Equals(TEXT("gui"), ESearchCase::IgnoreCase) && !Which.Equals(TEXT("worker"), ESearchCase::IgnoreCase)
		&& !Which.Equals(TEXT("all"), ESearchCase::IgnoreCase))
	{
		return FTessaronActionResult::Error(TEXT("which must be gui | worker | all"), -32602);
	}
	return FTessaronActionResult::Success(FBlenderSessionManager::Get().Stop(Which, BlenderLifecycleImpl::ReadBool(Params, TEXT("force"))));
}

FTessaronActionResult FBlenderLifecycleActions::HandleInstallAddon(const TSharedPtr<FJsonObject>& Params)
{
	const bool bUninstall = BlenderLifecycleImpl::ReadBool(Params, TEXT("uninstall"));
	TOptional<FBlenderInstall> Install;
	FString Error;
	// The returned check state is not needed: with a probe still running no install is set, and
	// Error carries the text for the caller.
	FBlenderLocator::TryFindBlender(Install, Error, false);
	if (!Install.IsSet())
	{
		return FTessaronActionResult::Error(Error, -32603);
	}
	FBlenderSessionManager::Get().GetToken();
	FTessaronAsyncJobRegistry& Jobs = FTessaronAsyncJobRegistry::Get();
	const FString JobId = Jobs.CreateJob(Namespace, TEXT("install_addon"));
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetStringField(TEXT("job_id"), JobId);
	Result->SetStringField(TEXT("addon_dir"), FPaths::Combine(FBlenderAddonInstaller::GetUserAddonsDir(*Install), FBlenderAddonInstaller::AddonName));
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	// Tested before the unattended check below, so with this setting on the job runs without a
	// notification, in an unattended editor as well.
	if (Settings && Settings->bBlenderAutoApproveDownload)
	{
		FBlenderAddonInstaller::StartOnThread(JobId, *Install, bUninstall);
		Result->SetStringField(TEXT("status"), TEXT("running"));
		return FTessaronActionResult::Success(Result);
	}
	// Nobody could click in an unattended editor, and without Slate there is nothing to show a
	// notification in. The job is ended at once instead of waiting for a timeout that cannot be
	// avoided.
	if (FApp::IsUnattended() || !FSlateApplication::IsInitialized())
	{
		Jobs.FailJob(JobId, TEXT("needs user confirmation in the editor, but the editor is unattended"));
		return FTessaronActionResult::Error(
			TEXT("blender.install_addon writes into the user's Blender config and needs a click in the Unreal Editor; this editor is unattended."), -32603);
	}
	// Returns at once with the notification on screen; from here the user's click or the timeout
	// decides what becomes of the job.
	BlenderLifecycleImpl::RunConfirmationFlow(JobId, *Install, bUninstall);
	Result->SetStringField(TEXT("status"), TEXT("awaiting_user_confirmation"));
	Result->SetStringField(TEXT("message"), TEXT("Ask the user to click Install in the Unreal Editor notification, then poll the job."));
	return FTessaronActionResult::Success(Result);
}

// Passes true to StartInstall where the agent's HandleInstall passes false: here the user has
// already acted by choosing the menu entry. Whatever comes of it, one notification is shown.
void FBlenderLifecycleActions::OnMenuDownloadBlender()
{
	TSharedPtr<FJsonObject> Reply;
	FString Error;
	FString Message;
	if (FBlenderDownloader::Get().StartInstall(true, Reply, Error))
	{
		bool bAlready = false;
		FString Version;
		Reply->TryGetStringField(TEXT("version"), Version);
		double SizeMb = 0;
		Reply->TryGetNumberField(TEXT("size_mb"), SizeMb);
		// A missing field and a false one both mean a download was begun.
		if (Reply->TryGetBoolField(TEXT("already_installed"), bAlready) && bAlready)
		{
			Message = FString::Printf(TEXT("Blender %s is already installed for Dravik."), *Version);
		}
		else
		{
			// The cast drops the fraction: a size_mb of 367.9 is shown as ~367 MB.
			Message = FString::Printf(TEXT("Downloading Blender %s (~%d MB)\u2026"), *Version, static_cast<int32>(SizeMb));
		}
	}
	else
	{
		Message = Error;
	}
	BlenderLifecycleImpl::ShowMenuMessage(Message);
}

void FBlenderLifecycleActions::OnMenuLaunchBlender()
{
	using namespace BlenderLifecycleImpl;
	// The click is answered at once; the outcome of a start follows in a second notification.
	FString Error;
	FBlenderSessionManager::FAwaitSession UnderWay;
	// There are three outcomes: a session that is ready now, no session but UnderWay set because a
	// start is running, or neither, with the reason in Error. The callback reports the end of a
	// start.
	TSharedPtr<FBlenderSession> Session = FBlenderSessionManager::Get().GetGuiSession(true, Error, &UnderWay,
		[](const TSharedPtr<FBlenderSession>& Started, const FString& StartError) {
			// The text is built here, while Started is at hand, and just the finished string
			// travels to the editor's thread, so the ticker does not touch the session.
			const FString Message = Started.IsValid() ? ConnectedMessage(*Started) : TEXT("Blender: ") + StartError;
			// Notifications belong to the editor's thread.
			FTSTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateLambda([Message](float) {
				ShowMenuMessage(Message);
				return false;
			}), 0.0f);
		});
	if (Session.IsValid())
	{
		ShowMenuMessage(ConnectedMessage(*Session));
	}
	else
	{
		// UnderWay is tested before Error is used, so a start in progress is not shown as a
		// failure.
		ShowMenuMessage(UnderWay ? FString(TEXT("Starting Blender for Dravik\u2026")) : TEXT("Blender: ") + Error);
	}
}

#undef LOCTEXT_NAMESPACE
