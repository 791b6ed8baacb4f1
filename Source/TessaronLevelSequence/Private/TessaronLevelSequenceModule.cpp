/*
 * Connects the level sequence feature to the editor: startup registers its actions and, once the
 * engine is up, its indexer. Two separate settings govern these, so indexing can run while the
 * actions are disabled. Shutdown withdraws the delegate and the action namespace.
 */
#include "TessaronLevelSequenceModule.h"

#include "Editor.h"
#include "LevelSequenceIndexer.h"
#include "Misc/CoreDelegates.h"
#include "Modules/ModuleManager.h"
#include "TessaronIndexSubsystem.h"
#include "TessaronLevelSequenceActions.h"
#include "TessaronLevelSequenceLog.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"

void FTessaronLevelSequenceModule::StartupModule()
{
	const UTessaronSettings* Settings = UTessaronSettings::StaticClass()->GetDefaultObject<UTessaronSettings>();
	if (Settings == nullptr)
	{
		return;
	}
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	if (Settings->bEnableLevelSequence)
	{
		FTessaronLevelSequenceActions::RegisterActions(Registry);
		UE_LOG(LogTessaronLevelSequence, Log, TEXT("TessaronLevelSequence: Loaded (%d actions)"), Registry.GetActions(FTessaronLevelSequenceActions::Namespace).Num());
	}
	else
	{
		// Marked with a reason instead of left out, so the registry knows the namespace and how to
		// enable it.
		Registry.MarkNamespaceDisabled(FTessaronLevelSequenceActions::Namespace,
			TEXT("level_sequence namespace disabled by user \u2014 enable in Project Settings \u2192 Plugins \u2192 Dravik \u2192 Modules \u2192 Enable Level Sequence Module."));
	}
	// Only once the engine is up: the index module's subsystem does not exist before.
	if (Settings->bIndexLevelSequences)
	{
		// AddRaw keeps a bare pointer to this module, so the handle is stored for removal at
		// shutdown.
		PostEngineInitHandle = FCoreDelegates::GetOnPostEngineInit().AddRaw(this, &FTessaronLevelSequenceModule::RegisterIndexerWithIndex);
	}
}

void FTessaronLevelSequenceModule::RegisterIndexerWithIndex()
{
	// Without an editor there is no index subsystem to register with, so indexing is skipped
	// quietly.
	if (GEditor == nullptr)
	{
		return;
	}
	UTessaronIndexSubsystem* Index = GEditor->GetEditorSubsystem<UTessaronIndexSubsystem>();
	if (Index == nullptr)
	{
		return;
	}
	TSharedPtr<ITessaronIndexer, ESPMode::ThreadSafe> Indexer = MakeShared<FLevelSequenceIndexer, ESPMode::ThreadSafe>();
	Index->RegisterIndexer(Indexer);
	UE_LOG(LogTessaronLevelSequence, Log, TEXT("TessaronLevelSequence: Registered FLevelSequenceIndexer into TessaronIndex"));
}

void FTessaronLevelSequenceModule::ShutdownModule()
{
	// The handle is valid only if indexing was enabled at startup.
	if (PostEngineInitHandle.IsValid())
	{
		FCoreDelegates::GetOnPostEngineInit().Remove(PostEngineInitHandle);
		PostEngineInitHandle.Reset();
	}
	FTessaronToolRegistry::Get().UnregisterNamespace(FTessaronLevelSequenceActions::Namespace);
}

IMPLEMENT_MODULE(FTessaronLevelSequenceModule, TessaronLevelSequence)
