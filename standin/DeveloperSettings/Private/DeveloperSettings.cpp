#include "Engine/DeveloperSettings.h"

#include "StandIn/Reflection.h"

UDeveloperSettings::UDeveloperSettings() = default;

FName UDeveloperSettings::GetContainerName() const
{
	static const FName Project(TEXT("Project"));
	static const FName Editor(TEXT("Editor"));
	const UClass* Class = GetClass();
	const bool bPerUser = Class && (Class->ClassConfigName == FName(TEXT("EditorPerProjectUserSettings")) || Class->ClassConfigName == FName(TEXT("EditorSettings")));
	return bPerUser ? Editor : Project;
}

FName UDeveloperSettings::GetCategoryName() const
{
	static const FName Game(TEXT("Game"));
	return CategoryName.IsNone() ? Game : CategoryName;
}

FName UDeveloperSettings::GetSectionName() const
{
	if (!SectionName.IsNone())
	{
		return SectionName;
	}
	const UClass* Class = GetClass();
	return Class ? Class->GetFName() : NAME_None;
}

#if WITH_EDITOR
FText UDeveloperSettings::GetSectionText() const
{
	const UClass* Class = GetClass();
	return Class ? Class->GetDisplayNameText() : FText::GetEmpty();
}

FText UDeveloperSettings::GetSectionDescription() const
{
	const UClass* Class = GetClass();
	return Class ? Class->GetToolTipText() : FText::GetEmpty();
}
#endif

STANDIN_BEGIN_CLASS(UDeveloperSettings, UObject, "/Script/DeveloperSettings")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()
