#include "CoreMinimal.h"
#include "Modules/ModuleManager.h"
#include "TessaronLog.h"
#include "TessaronRenderJobTracker.h"
#include "TessaronSequencerActions.h"
#include "TessaronSequencerPrompt.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"

class FTessaronSequencerModule : public IModuleInterface
{
public:
	void StartupModule() override
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		if (Settings && !Settings->bEnableSequencer)
		{
			FTessaronToolRegistry::Get().MarkNamespaceDisabled(FTessaronSequencerActions::Namespace,
				TEXT("sequencer namespace disabled by user \u2014 enable in Project Settings \u2192 Plugins \u2192 Dravik \u2192 Modules \u2192 Enable Sequencer Module."));
			return;
		}
		FTessaronSequencerActions::RegisterActions();
		FTessaronResourceRegistry::Get().Register(TessaronSequencerPrompt::MakeResource());
		FTessaronPromptRegistry::Get().Register(TessaronSequencerPrompt::MakePrompt());
		if (UE_LOG_ACTIVE(LogTessaron, Log))
		{
			UE_LOG(LogTessaron, Log, TEXT("Dravik \u2014 Sequencer module loaded (%d actions)"),
				FTessaronToolRegistry::Get().GetActions(FTessaronSequencerActions::Namespace).Num());
		}
	}

	void ShutdownModule() override
	{
		FTessaronRenderJobTracker::Shutdown();
		FTessaronPromptRegistry::Get().Unregister(TessaronSequencerPrompt::PromptName);
		FTessaronResourceRegistry::Get().Unregister(TessaronSequencerPrompt::ResourceUri);
		FTessaronToolRegistry::Get().UnregisterNamespace(FTessaronSequencerActions::Namespace);
	}
};

IMPLEMENT_MODULE(FTessaronSequencerModule, TessaronSequencer)
