// Stand-in for the engine's Interfaces/IBuildInstaller.h: one running build installation.
#pragma once

#include "CoreMinimal.h"
#include "Delegates/DelegateCombinations.h"
#include "Internationalization/Text.h"
#include "Templates/SharedPointer.h"

class IBuildInstaller
{
public:
	virtual ~IBuildInstaller() = default;

	// Begins the installation; false when it was already started.
	virtual bool StartInstallation() = 0;
	// Asks the installation to stop; it then completes as failed (a user cancel).
	virtual void CancelInstall() = 0;
	virtual bool IsComplete() const = 0;
	virtual bool IsCanceled() const = 0;
	virtual bool CompletedSuccessfully() const = 0;
	virtual bool HasError() const = 0;
	// A short code naming the failure (empty on success).
	virtual FString GetErrorCode() const = 0;
	virtual FText GetErrorText() const = 0;
	// Fraction of the chunk data received so far.
	virtual float GetUpdateProgress() const = 0;
};

typedef TSharedPtr<IBuildInstaller, ESPMode::ThreadSafe> IBuildInstallerPtr;
typedef TSharedRef<IBuildInstaller, ESPMode::ThreadSafe> IBuildInstallerRef;

// Called on the game thread once the installer has completed, whether or not it succeeded.
DECLARE_DELEGATE_OneParam(FBuildPatchInstallerDelegate, const IBuildInstallerRef&);
