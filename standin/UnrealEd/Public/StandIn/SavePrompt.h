// Stand-in only: the answer the user gives to the editor's "save changes?" prompt (FEditorFileUtils::SaveDirtyPackages
// with bPromptUserToSave), scripted by tests. The prompt only shows when there are dirty packages.
#pragma once

#include "CoreMinimal.h"

namespace StandIn
{
	enum class ESavePromptAnswer : uint8
	{
		Save,
		DontSave,
		Cancel,
	};

	// Save by default.
	void SetSavePromptAnswer(ESavePromptAnswer Answer);
	// How many times the prompt was shown since the last reset.
	int32 GetSavePromptCount();
	void ResetSavePrompt();
}
