#pragma once

// Stop-gap for the update subsystem until the issue that builds it replaces this file. No update code is
// in this build: nothing creates the editor subsystem, so lookups find none and nothing asks the release
// server. The class exists so that its callers compile against the shape the real one will have.

#include "CoreMinimal.h"
#include "EditorSubsystem.h"
#include "Misc/DateTime.h"
#include "TessaronUpdateSeam.generated.h"

// The update state the subsystem keeps in its version.json.
struct FTessaronVersionInfo
{
	FString CurrentVersion;
	FString PendingVersion;
	bool bStaging = false;
	FDateTime LastCheckUtc;
	FDateTime SwapLaunchedUtc;
};

UCLASS()
class UTessaronUpdateSubsystem : public UEditorSubsystem
{
	GENERATED_BODY()

public:
	UTessaronUpdateSubsystem() = default;

	// The editor's update subsystem; null without an editor or when the editor has none.
	static UTessaronUpdateSubsystem* Get();

	FTessaronVersionInfo& GetVersionInfo() { return VersionInfo; }

	// Asks the release server for a newer build; a user-initiated check ignores the interval and the switch.
	void CheckForUpdate(bool bUserInitiated);

	static FString GetPlatformToken();
	static FString GetEngineVersionToken();
	// Empty: this build has no update server.
	static FString BuildReleasesUrl();

private:
	FTessaronVersionInfo VersionInfo;
};
