// Stand-in only: records FMessageDialog boxes and answers them from a script, for tests.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "GenericPlatform/GenericPlatformMisc.h"

namespace StandIn
{
	struct FMessageDialogRecord
	{
		EAppMsgType::Type Type;
		FString Message;
		FString Title;
		EAppReturnType::Type Answer;
	};

	// Queues the answer of the next box (answers are used first in, first out).
	void PushMessageDialogAnswer(EAppReturnType::Type Answer);
	// Every box opened since the last reset, oldest first.
	TArray<FMessageDialogRecord> GetMessageDialogs();
	// Forgets the boxes and the queued answers.
	void ResetMessageDialogs();
}
