// Stand-in for the engine's ToolMenus.h: the editor's extensible menus, kept as data so tests can open
// menus, read their entries and choose them.
#pragma once

#include "CoreMinimal.h"
#include "Delegates/Delegate.h"
#include "Framework/Commands/UIAction.h"
#include "Misc/Attribute.h"
#include "Textures/SlateIcon.h"

class UToolMenu;

DECLARE_DELEGATE_OneParam(FNewToolMenuDelegate, UToolMenu*);

// Who added an entry; entries are removed by owner.
struct FToolMenuOwner
{
	FToolMenuOwner() = default;
	FToolMenuOwner(const FName InName) : Name(InName) {}
	FToolMenuOwner(const TCHAR* InName) : Name(InName) {}

	bool operator==(const FToolMenuOwner& Other) const { return Name == Other.Name; }
	bool IsSet() const { return !Name.IsNone(); }
	FName TryGetName() const { return Name; }

	FName Name;
};

struct FToolMenuEntry
{
	FName Name;
	FToolMenuOwner Owner;
	TAttribute<FText> Label;
	TAttribute<FText> ToolTip;
	TAttribute<FSlateIcon> Icon;
	FUIAction Action;

	struct FSubMenuData
	{
		bool bIsSubMenu = false;
		bool bOpenSubMenuOnClick = false;
		FNewToolMenuDelegate ConstructMenu;
	} SubMenuData;

	bool bShouldCloseWindowAfterMenuSelection = true;
};

struct FToolMenuSection
{
	FToolMenuEntry& AddMenuEntry(const FName InName, const TAttribute<FText>& InLabel, const TAttribute<FText>& InToolTip,
		const TAttribute<FSlateIcon>& InIcon, const FUIAction& InAction);
	FToolMenuEntry& AddSubMenu(const FName InName, const TAttribute<FText>& InLabel, const TAttribute<FText>& InToolTip,
		const FNewToolMenuDelegate& InMakeMenu, bool bInOpenSubMenuOnClick = false, const TAttribute<FSlateIcon>& InIcon = FSlateIcon(),
		const bool bShouldCloseWindowAfterMenuSelection = true);

	// Null when the section has no entry of that name.
	FToolMenuEntry* FindEntry(const FName InName);

	FName Name;
	FToolMenuOwner Owner;
	TAttribute<FText> Label;
	TArray<FToolMenuEntry> Blocks;
};

class UToolMenu
{
public:
	explicit UToolMenu(const FName InMenuName) : MenuName(InMenuName) {}

	FToolMenuSection& FindOrAddSection(const FName SectionName, const TAttribute<FText>& InLabel = TAttribute<FText>());
	FToolMenuSection& AddSection(const FName SectionName, const TAttribute<FText>& InLabel = TAttribute<FText>());
	FToolMenuSection* FindSection(const FName SectionName);

	FName GetMenuName() const { return MenuName; }

	FName MenuName;
	TArray<FToolMenuSection> Sections;
};

class UToolMenus
{
public:
	// The menu system; exists from the ToolMenus module's start-up until its shut-down.
	static UToolMenus* Get();
	static UToolMenus* TryGet();
	static bool IsToolMenuUIEnabled();

	// Runs the callback once the menu system is ready (at once when it already is).
	static FDelegateHandle RegisterStartupCallback(const FSimpleMulticastDelegate::FDelegate& InDelegate);
	static void UnRegisterStartupCallback(FDelegateHandle InHandle);
	static void UnRegisterStartupCallback(const void* UserPointer);

	UToolMenu* ExtendMenu(const FName Name);
	UToolMenu* FindMenu(const FName Name);
	// Removes every entry and section the owner added, from every menu.
	void UnregisterOwner(FToolMenuOwner InOwner);
};

// Entries and sections added while it lives belong to its owner.
class FToolMenuOwnerScoped
{
public:
	explicit FToolMenuOwnerScoped(const FToolMenuOwner InOwner);
	~FToolMenuOwnerScoped();

	FToolMenuOwner GetOwner() const { return Owner; }

private:
	FToolMenuOwner Owner;
	FToolMenuOwner Previous;
};
