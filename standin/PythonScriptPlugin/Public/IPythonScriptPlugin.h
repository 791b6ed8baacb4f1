// Stand-in for the engine's IPythonScriptPlugin.h: the Python plug-in's module interface.
#pragma once

#include "CoreMinimal.h"
#include "Delegates/Delegate.h"
#include "Modules/ModuleInterface.h"
#include "Modules/ModuleManager.h"
#include "PythonScriptTypes.h"

class IPythonScriptPlugin : public IModuleInterface
{
public:
	// The loaded plug-in, or null; never loads it.
	static IPythonScriptPlugin* Get()
	{
		static const FName ModuleName = TEXT("PythonScriptPlugin");
		return FModuleManager::GetModulePtr<IPythonScriptPlugin>(ModuleName);
	}

	virtual bool IsPythonAvailable() const = 0;
	virtual bool IsPythonConfigured() const = 0;
	virtual bool IsPythonInitialized() const = 0;

	// Literal Python, or a file with arguments.
	virtual bool ExecPythonCommand(const TCHAR* InPythonCommand) = 0;
	virtual bool ExecPythonCommandEx(FPythonCommandEx& InOutPythonCommand) = 0;

	virtual FSimpleMulticastDelegate& OnPythonInitialized() = 0;
	virtual FSimpleMulticastDelegate& OnPythonShutdown() = 0;
};
