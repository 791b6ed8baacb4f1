// Stand-in for the engine's SourceControlHelpers.h: USourceControlHelpers, one-call revision control
// operations on files. Here every call is recorded and answered as the test scripts it
// (StandIn/SourceControl.h); by default revision control is off.
#pragma once

#include "CoreMinimal.h"
#include "Kismet/BlueprintFunctionLibrary.h"

#ifndef SOURCECONTROL_API
#define SOURCECONTROL_API
#endif

UCLASS()
class SOURCECONTROL_API USourceControlHelpers : public UBlueprintFunctionLibrary
{
	GENERATED_BODY()

public:
	// "None" when revision control is off.
	static FString CurrentProvider();
	static bool IsEnabled();
	static bool IsAvailable();
	// The message of the last failed operation (empty after a success).
	static FText LastErrorMsg();

	// A checkout makes the file writable. bSilent keeps failures out of the message log.
	static bool CheckOutFile(const FString& InFile, bool bSilent = false);
	static bool CheckOutFiles(const TArray<FString>& InFiles, bool bSilent = false);
	static bool CheckOutOrAddFile(const FString& InFile, bool bSilent = false);
	static bool MarkFileForAdd(const FString& InFile, bool bSilent = false);
	static bool MarkFileForDelete(const FString& InFile, bool bSilent = false);
	static bool RevertFile(const FString& InFile, bool bSilent = false);
	static bool CheckInFile(const FString& InFile, const FString& InDescription, bool bSilent = false, bool bKeepCheckedOut = false);
};
