// Stand-in for the engine's PropertyEditorModule.h: the "PropertyEditor" module and its registry of detail customizations.
#pragma once

#include "CoreMinimal.h"
#include "Modules/ModuleInterface.h"
#include "PropertyEditorDelegates.h"

class FPropertyEditorModule : public IModuleInterface
{
public:
	// Registers the layout factory for a class name ("TessaronSettings"); a later registration replaces it.
	virtual void RegisterCustomClassLayout(FName ClassName, FOnGetDetailCustomizationInstance DetailLayoutDelegate);
	virtual void UnregisterCustomClassLayout(FName ClassName);
	virtual void NotifyCustomizationModuleChanged() {}

	// Stand-in only: the factory registered for a class name (unbound when none).
	FOnGetDetailCustomizationInstance FindCustomClassLayout(FName ClassName) const;
	bool HasCustomClassLayout(FName ClassName) const;

private:
	TMap<FName, FOnGetDetailCustomizationInstance> ClassLayouts;
};
