#include "ISettingsModule.h"
#include "StandIn/SettingsViewer.h"

#include "Engine/DeveloperSettings.h"
#include "Modules/ModuleManager.h"
#include "UObject/Class.h"
#include "UObject/UObjectHash.h"

#include <mutex>

namespace
{
	std::mutex CallsMutex;
	TArray<StandIn::FSettingsViewerCall> Calls;

	class FStandInSettingsSection final : public ISettingsSection
	{
	public:
		FStandInSettingsSection(const FName& InContainer, const FName& InCategory, const FName& InSection, const FText& InDisplayName,
			const FText& InDescription, const TWeakObjectPtr<UObject>& InObject)
			: Container(InContainer)
			, Category(InCategory)
			, Section(InSection)
			, DisplayName(InDisplayName)
			, Description(InDescription)
			, Object(InObject)
		{
		}

		FName GetName() const override { return Section; }
		FName GetCategoryName() const override { return Category; }
		FName GetContainerName() const override { return Container; }
		FText GetDisplayName() const override { return DisplayName; }
		FText GetDescription() const override { return Description; }
		TWeakObjectPtr<UObject> GetSettingsObject() const override { return Object; }
		bool Save() override
		{
			UObject* Settings = Object.Get();
			if (!Settings)
			{
				return false;
			}
			if (Settings->GetClass()->HasAnyClassFlags(CLASS_DefaultConfig))
			{
				return Settings->TryUpdateDefaultConfigFile();
			}
			Settings->SaveConfig();
			return true;
		}

		FName Container;
		FName Category;
		FName Section;
		FText DisplayName;
		FText Description;
		TWeakObjectPtr<UObject> Object;
	};

	std::mutex SectionsMutex;
	TArray<TSharedRef<FStandInSettingsSection>> Sections;

	class FStandInSettingsModule final : public ISettingsModule
	{
	public:
		void StartupModule() override
		{
			// The engine shows every developer-settings object without being asked.
			TArray<UClass*> SettingsClasses;
			GetDerivedClasses(UDeveloperSettings::StaticClass(), SettingsClasses);
			for (UClass* Class : SettingsClasses)
			{
				if (Class->HasAnyClassFlags(CLASS_Abstract))
				{
					continue;
				}
				const UDeveloperSettings* Settings = Cast<UDeveloperSettings>(Class->GetDefaultObject());
				if (Settings && Settings->SupportsAutoRegistration())
				{
					RegisterSettings(Settings->GetContainerName(), Settings->GetCategoryName(), Settings->GetSectionName(), Settings->GetSectionText(),
						Settings->GetSectionDescription(), const_cast<UDeveloperSettings*>(Settings));
				}
			}
		}

		void ShutdownModule() override
		{
			std::lock_guard<std::mutex> Lock(SectionsMutex);
			Sections.Reset();
		}

		void ShowViewer(const FName& ContainerName, const FName& CategoryName, const FName& SectionName) override
		{
			std::lock_guard<std::mutex> Lock(CallsMutex);
			Calls.Add({ContainerName, CategoryName, SectionName});
		}

		ISettingsSectionPtr RegisterSettings(const FName& ContainerName, const FName& CategoryName, const FName& SectionName, const FText& DisplayName,
			const FText& Description, const TWeakObjectPtr<UObject>& SettingsObject) override
		{
			TSharedRef<FStandInSettingsSection> Section =
				MakeShared<FStandInSettingsSection>(ContainerName, CategoryName, SectionName, DisplayName, Description, SettingsObject);
			std::lock_guard<std::mutex> Lock(SectionsMutex);
			Sections.RemoveAll([&](const TSharedRef<FStandInSettingsSection>& Existing) {
				return Existing->Container == ContainerName && Existing->Category == CategoryName && Existing->Section == SectionName;
			});
			Sections.Add(Section);
			return Section;
		}

		void UnregisterSettings(const FName& ContainerName, const FName& CategoryName, const FName& SectionName) override
		{
			std::lock_guard<std::mutex> Lock(SectionsMutex);
			Sections.RemoveAll([&](const TSharedRef<FStandInSettingsSection>& Existing) {
				return Existing->Container == ContainerName && Existing->Category == CategoryName && Existing->Section == SectionName;
			});
		}
	};
}

IMPLEMENT_MODULE(FStandInSettingsModule, Settings)

namespace StandIn
{
	TArray<FSettingsViewerCall> GetSettingsViewerCalls()
	{
		std::lock_guard<std::mutex> Lock(CallsMutex);
		return Calls;
	}

	TArray<FSettingsViewerCall> GetRegisteredSettingsSections()
	{
		std::lock_guard<std::mutex> Lock(SectionsMutex);
		TArray<FSettingsViewerCall> Registered;
		for (const TSharedRef<FStandInSettingsSection>& Section : Sections)
		{
			Registered.Add({Section->Container, Section->Category, Section->Section});
		}
		return Registered;
	}

	TSharedPtr<ISettingsSection> FindSettingsSection(const FName& ContainerName, const FName& CategoryName, const FName& SectionName)
	{
		std::lock_guard<std::mutex> Lock(SectionsMutex);
		for (const TSharedRef<FStandInSettingsSection>& Section : Sections)
		{
			if (Section->Container == ContainerName && Section->Category == CategoryName && Section->Section == SectionName)
			{
				return Section;
			}
		}
		return nullptr;
	}

	void ResetSettingsViewerCalls()
	{
		std::lock_guard<std::mutex> Lock(CallsMutex);
		Calls.Reset();
	}
}
