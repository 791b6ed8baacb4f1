#include "PropertyEditorModule.h"

#include "Modules/ModuleManager.h"

void FPropertyEditorModule::RegisterCustomClassLayout(FName ClassName, FOnGetDetailCustomizationInstance DetailLayoutDelegate)
{
	ClassLayouts.Add(ClassName, DetailLayoutDelegate);
}

void FPropertyEditorModule::UnregisterCustomClassLayout(FName ClassName)
{
	ClassLayouts.Remove(ClassName);
}

FOnGetDetailCustomizationInstance FPropertyEditorModule::FindCustomClassLayout(FName ClassName) const
{
	const FOnGetDetailCustomizationInstance* Found = ClassLayouts.Find(ClassName);
	return Found ? *Found : FOnGetDetailCustomizationInstance();
}

bool FPropertyEditorModule::HasCustomClassLayout(FName ClassName) const
{
	const FOnGetDetailCustomizationInstance* Found = ClassLayouts.Find(ClassName);
	return Found && Found->IsBound();
}

IMPLEMENT_MODULE(FPropertyEditorModule, PropertyEditor)
