/*
 * Declares the prompt and the resource offered for the sequencer namespace. For each, a Make
 * function returns the record to register and a second function produces the content on request.
 */
#pragma once

#include "CoreMinimal.h"
#include "TessaronPromptRegistry.h"
#include "TessaronResourceRegistry.h"

// The MCP prompt and resource of the `sequencer` namespace.
namespace TessaronSequencerPrompt
{
	inline const TCHAR* const PromptName = TEXT("cinematic_shot_authoring");
	// Used both in the registered record and in the content returned, so the two carry the same
	// address.
	inline const TCHAR* const ResourceUri = TEXT("unreal://sequencer/current");

	TESSARONSEQUENCER_API FTessaronPromptInfo MakePrompt();
	TESSARONSEQUENCER_API FTessaronPromptResult RenderPrompt(const TSharedPtr<FJsonObject>& Arguments);
	TESSARONSEQUENCER_API FTessaronResourceInfo MakeResource();
	TESSARONSEQUENCER_API FTessaronResourceContent ReadCurrentSequence();
}
