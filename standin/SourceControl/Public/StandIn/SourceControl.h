// Stand-in only: scripting revision control for tests and reading back what was asked of it.
#pragma once

#include "CoreMinimal.h"

#ifndef SOURCECONTROL_API
#define SOURCECONTROL_API
#endif

namespace StandIn::SourceControl
{
	// One call of USourceControlHelpers.
	struct FCall
	{
		// "CheckOut", "CheckOutOrAdd", "MarkForAdd", "MarkForDelete", "Revert", "CheckIn".
		FString Operation;
		FString File;
		bool bSilent = false;
	};

	// How the operations answer.
	struct FScript
	{
		// A provider is chosen ("Perforce" …); off means "None".
		bool bEnabled = false;
		FString ProviderName = TEXT("Stand-in");
		bool bAvailable = true;
		// Whether operations succeed; a failure reports ErrorMessage (which may be empty).
		bool bSucceeds = true;
		FString ErrorMessage;
		// Whether a successful checkout makes the file writable (a provider can report success and leave it read-only).
		bool bCheckOutMakesWritable = true;
	};

	SOURCECONTROL_API void SetScript(const FScript& Script);
	SOURCECONTROL_API FScript GetScript();
	SOURCECONTROL_API TArray<FCall> GetCalls();
	// Back to revision control off, with no calls recorded.
	SOURCECONTROL_API void Reset();
}
