// Stand-in for the engine's ISourceControlModule.h: the SourceControl module and its current provider.
#pragma once

#include "CoreMinimal.h"
#include "ISourceControlProvider.h"
#include "Modules/ModuleInterface.h"
#include "Modules/ModuleManager.h"

#ifndef SOURCECONTROL_API
#define SOURCECONTROL_API
#endif

class SOURCECONTROL_API ISourceControlModule : public IModuleInterface
{
public:
	// Loads the module when needed.
	static ISourceControlModule& Get();

	// Whether a provider other than "None" is chosen.
	virtual bool IsEnabled() const = 0;
	virtual ISourceControlProvider& GetProvider() const = 0;
};
