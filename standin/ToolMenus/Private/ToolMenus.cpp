#include "ToolMenus.h"

#include "Modules/ModuleManager.h"
#include "StandIn/RecordedToolMenus.h"

#include <memory>
#include <mutex>
#include <vector>

namespace
{
	struct FToolMenusState
	{
		std::recursive_mutex Mutex;
		bool bReady = false;
		TArray<TPair<FDelegateHandle, FSimpleMulticastDelegate::FDelegate>> PendingStartup;
		std::vector<std::unique_ptr<UToolMenu>> Menus;
		FToolMenuOwner CurrentOwner;
		std::unique_ptr<UToolMenu> OpenedSubMenu;
	};

	FToolMenusState& ToolMenusState()
	{
		static FToolMenusState* Instance = new FToolMenusState();
		return *Instance;
	}

	UToolMenus GToolMenusObject;
}

FToolMenuEntry& FToolMenuSection::AddMenuEntry(const FName InName, const TAttribute<FText>& InLabel, const TAttribute<FText>& InToolTip,
	const TAttribute<FSlateIcon>& InIcon, const FUIAction& InAction)
{
	FToolMenuEntry& Entry = Blocks.AddDefaulted_GetRef();
	Entry.Name = InName;
	Entry.Owner = ToolMenusState().CurrentOwner;
	Entry.Label = InLabel;
	Entry.ToolTip = InToolTip;
	Entry.Icon = InIcon;
	Entry.Action = InAction;
	return Entry;
}

FToolMenuEntry& FToolMenuSection::AddSubMenu(const FName InName, const TAttribute<FText>& InLabel, const TAttribute<FText>& InToolTip,
	const FNewToolMenuDelegate& InMakeMenu, bool bInOpenSubMenuOnClick, const TAttribute<FSlateIcon>& InIcon,
	const bool bShouldCloseWindowAfterMenuSelection)
{
	FToolMenuEntry& Entry = AddMenuEntry(InName, InLabel, InToolTip, InIcon, FUIAction());
	Entry.SubMenuData.bIsSubMenu = true;
	Entry.SubMenuData.bOpenSubMenuOnClick = bInOpenSubMenuOnClick;
	Entry.SubMenuData.ConstructMenu = InMakeMenu;
	Entry.bShouldCloseWindowAfterMenuSelection = bShouldCloseWindowAfterMenuSelection;
	return Entry;
}

FToolMenuEntry* FToolMenuSection::FindEntry(const FName InName)
{
	for (FToolMenuEntry& Entry : Blocks)
	{
		if (Entry.Name == InName)
		{
			return &Entry;
		}
	}
	return nullptr;
}

FToolMenuSection* UToolMenu::FindSection(const FName SectionName)
{
	for (FToolMenuSection& Section : Sections)
	{
		if (Section.Name == SectionName)
		{
			return &Section;
		}
	}
	return nullptr;
}

FToolMenuSection& UToolMenu::FindOrAddSection(const FName SectionName, const TAttribute<FText>& InLabel)
{
	if (FToolMenuSection* Existing = FindSection(SectionName))
	{
		// A later label fills one that was missing, as the engine's does.
		if (!Existing->Label.IsSet() && InLabel.IsSet())
		{
			Existing->Label = InLabel;
		}
		return *Existing;
	}
	return AddSection(SectionName, InLabel);
}

FToolMenuSection& UToolMenu::AddSection(const FName SectionName, const TAttribute<FText>& InLabel)
{
	FToolMenuSection& Section = Sections.AddDefaulted_GetRef();
	Section.Name = SectionName;
	Section.Label = InLabel;
	Section.Owner = ToolMenusState().CurrentOwner;
	return Section;
}

UToolMenus* UToolMenus::Get()
{
	return TryGet();
}

UToolMenus* UToolMenus::TryGet()
{
	FToolMenusState& S = ToolMenusState();
	std::lock_guard<std::recursive_mutex> Lock(S.Mutex);
	return S.bReady ? &GToolMenusObject : nullptr;
}

bool UToolMenus::IsToolMenuUIEnabled()
{
	return TryGet() != nullptr;
}

FDelegateHandle UToolMenus::RegisterStartupCallback(const FSimpleMulticastDelegate::FDelegate& InDelegate)
{
	FToolMenusState& S = ToolMenusState();
	{
		std::lock_guard<std::recursive_mutex> Lock(S.Mutex);
		if (!S.bReady)
		{
			FDelegateHandle Handle(FDelegateHandle::GenerateNewHandle);
			S.PendingStartup.Add(TPair<FDelegateHandle, FSimpleMulticastDelegate::FDelegate>(Handle, InDelegate));
			return Handle;
		}
	}
	InDelegate.ExecuteIfBound();
	return FDelegateHandle();
}

void UToolMenus::UnRegisterStartupCallback(FDelegateHandle InHandle)
{
	FToolMenusState& S = ToolMenusState();
	std::lock_guard<std::recursive_mutex> Lock(S.Mutex);
	S.PendingStartup.RemoveAll([&](const TPair<FDelegateHandle, FSimpleMulticastDelegate::FDelegate>& Pending) { return Pending.Key == InHandle; });
}

void UToolMenus::UnRegisterStartupCallback(const void* UserPointer)
{
	FToolMenusState& S = ToolMenusState();
	std::lock_guard<std::recursive_mutex> Lock(S.Mutex);
	S.PendingStartup.RemoveAll([&](const TPair<FDelegateHandle, FSimpleMulticastDelegate::FDelegate>& Pending) {
		return UserPointer && Pending.Value.IsBoundToObject(UserPointer);
	});
}

UToolMenu* UToolMenus::FindMenu(const FName Name)
{
	FToolMenusState& S = ToolMenusState();
	std::lock_guard<std::recursive_mutex> Lock(S.Mutex);
	for (const std::unique_ptr<UToolMenu>& Menu : S.Menus)
	{
		if (Menu->MenuName == Name)
		{
			return Menu.get();
		}
	}
	return nullptr;
}

UToolMenu* UToolMenus::ExtendMenu(const FName Name)
{
	if (UToolMenu* Existing = FindMenu(Name))
	{
		return Existing;
	}
	FToolMenusState& S = ToolMenusState();
	std::lock_guard<std::recursive_mutex> Lock(S.Mutex);
	S.Menus.push_back(std::make_unique<UToolMenu>(Name));
	return S.Menus.back().get();
}

void UToolMenus::UnregisterOwner(FToolMenuOwner InOwner)
{
	FToolMenusState& S = ToolMenusState();
	std::lock_guard<std::recursive_mutex> Lock(S.Mutex);
	for (const std::unique_ptr<UToolMenu>& Menu : S.Menus)
	{
		for (FToolMenuSection& Section : Menu->Sections)
		{
			Section.Blocks.RemoveAll([&](const FToolMenuEntry& Entry) { return Entry.Owner == InOwner; });
		}
		// A section goes with its owner only once nobody else has entries in it.
		Menu->Sections.RemoveAll([&](const FToolMenuSection& Section) { return Section.Owner == InOwner && Section.Blocks.Num() == 0; });
	}
}

FToolMenuOwnerScoped::FToolMenuOwnerScoped(const FToolMenuOwner InOwner)
	: Owner(InOwner)
{
	FToolMenusState& S = ToolMenusState();
	std::lock_guard<std::recursive_mutex> Lock(S.Mutex);
	Previous = S.CurrentOwner;
	S.CurrentOwner = InOwner;
}

FToolMenuOwnerScoped::~FToolMenuOwnerScoped()
{
	FToolMenusState& S = ToolMenusState();
	std::lock_guard<std::recursive_mutex> Lock(S.Mutex);
	S.CurrentOwner = Previous;
}

namespace StandIn
{
	UToolMenu* OpenToolSubMenu(const FToolMenuEntry& Entry)
	{
		if (!Entry.SubMenuData.bIsSubMenu)
		{
			return nullptr;
		}
		FToolMenusState& S = ToolMenusState();
		S.OpenedSubMenu = std::make_unique<UToolMenu>(Entry.Name);
		Entry.SubMenuData.ConstructMenu.ExecuteIfBound(S.OpenedSubMenu.get());
		return S.OpenedSubMenu.get();
	}

	bool ClickToolMenuEntry(const FToolMenuEntry& Entry)
	{
		return Entry.Action.Execute();
	}

	int32 GetPendingToolMenuStartupCallbacks()
	{
		FToolMenusState& S = ToolMenusState();
		std::lock_guard<std::recursive_mutex> Lock(S.Mutex);
		return S.PendingStartup.Num();
	}
}

class FToolMenusModule : public IModuleInterface
{
public:
	void StartupModule() override
	{
		TArray<TPair<FDelegateHandle, FSimpleMulticastDelegate::FDelegate>> Pending;
		{
			FToolMenusState& S = ToolMenusState();
			std::lock_guard<std::recursive_mutex> Lock(S.Mutex);
			S.bReady = true;
			Pending = MoveTemp(S.PendingStartup);
			S.PendingStartup.Reset();
		}
		for (const TPair<FDelegateHandle, FSimpleMulticastDelegate::FDelegate>& Callback : Pending)
		{
			Callback.Value.ExecuteIfBound();
		}
	}

	void ShutdownModule() override
	{
		FToolMenusState& S = ToolMenusState();
		std::lock_guard<std::recursive_mutex> Lock(S.Mutex);
		S.bReady = false;
		S.Menus.clear();
		S.OpenedSubMenu.reset();
	}
};

IMPLEMENT_MODULE(FToolMenusModule, ToolMenus)
