// Stand-in for the engine's ISourceControlProvider.h: the revision control provider (what the stand-in
// models: whether it is enabled and connected).
#pragma once

#include "CoreMinimal.h"

class ISourceControlProvider
{
public:
	virtual ~ISourceControlProvider() = default;

	virtual const FName& GetName() const = 0;
	virtual FText GetDisplayName() const = 0;
	virtual bool IsEnabled() const = 0;
	// Connected and able to run operations.
	virtual bool IsAvailable() const = 0;
};
