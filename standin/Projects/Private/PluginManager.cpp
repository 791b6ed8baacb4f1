#include "Interfaces/IPluginManager.h"
#include "StandIn/Plugins.h"

#include "Containers/Map.h"
#include "Dom/JsonObject.h"
#include "Misc/CoreDelegates.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

#include <atomic>
#include <mutex>

namespace
{
	class FStandInPlugin final : public IPlugin
	{
	public:
		explicit FStandInPlugin(const StandIn::FPluginEntry& InEntry)
			: Entry(InEntry)
		{
			FString Base = FPaths::ConvertRelativePathToFull(Entry.BaseDir);
			FPaths::NormalizeDirectoryName(Base);
			while (Base.Len() > 1 && Base.EndsWith(TEXT("/")))
			{
				Base.LeftChopInline(1);
			}
			Entry.BaseDir = Base;
			DescriptorFileName = FPaths::Combine(Entry.BaseDir, Entry.Name + TEXT(".uplugin"));
		}

		const FString& GetName() const override { return Entry.Name; }
		FString GetFriendlyName() const override
		{
			return Entry.Descriptor.FriendlyName.IsEmpty() ? Entry.Name : Entry.Descriptor.FriendlyName;
		}
		const FString& GetDescriptorFileName() const override { return DescriptorFileName; }
		FString GetBaseDir() const override { return Entry.BaseDir; }
		FString GetContentDir() const override { return FPaths::Combine(Entry.BaseDir, TEXT("Content")); }
		bool IsEnabled() const override { return Entry.bEnabled; }
		bool IsEnabledByDefault(bool) const override { return Entry.Descriptor.bEnabledByDefault; }
		bool IsMounted() const override { return Entry.bEnabled && Entry.bMounted; }
		bool CanContainContent() const override { return Entry.Descriptor.bCanContainContent; }
		EPluginType GetType() const override { return Entry.Type; }
		EPluginLoadedFrom GetLoadedFrom() const override { return Entry.LoadedFrom; }
		const FPluginDescriptor& GetDescriptor() const override { return Entry.Descriptor; }

		void SetEnabled(bool bEnabled) { Entry.bEnabled = bEnabled; }

	private:
		StandIn::FPluginEntry Entry;
		FString DescriptorFileName;
	};

	class FStandInPluginManager final : public IPluginManager
	{
	public:
		TSharedPtr<IPlugin> FindPlugin(const FString& Name) override
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			const TSharedPtr<FStandInPlugin>* Found = Plugins.Find(Name);
			return Found ? TSharedPtr<IPlugin>(*Found) : TSharedPtr<IPlugin>();
		}

		TSharedPtr<IPlugin> FindPluginFromPath(const FString& PluginPath) override
		{
			const FString Full = FPaths::ConvertRelativePathToFull(PluginPath);
			std::lock_guard<std::mutex> Guard(Mutex);
			for (const TPair<FString, TSharedPtr<FStandInPlugin>>& Pair : Plugins)
			{
				if (Pair.Value->IsEnabled() && FPaths::IsUnderDirectory(Full, Pair.Value->GetBaseDir()))
				{
					return Pair.Value;
				}
			}
			return nullptr;
		}

		TArray<TSharedRef<IPlugin>> GetEnabledPlugins() override { return Collect(true, false); }
		TArray<TSharedRef<IPlugin>> GetEnabledPluginsWithContent() const override { return Collect(true, true); }
		TArray<TSharedRef<IPlugin>> GetDiscoveredPlugins() override { return Collect(false, false); }

		ELoadingPhase::Type GetLastCompletedLoadingPhase() const override { return LastCompletedPhase.load(); }
		FLoadingModulesForPhaseEvent& OnLoadingPhaseComplete() override { return LoadingPhaseComplete; }

		void SetLastCompletedPhase(ELoadingPhase::Type Phase) { LastCompletedPhase.store(Phase); }

		void CompletePhase(ELoadingPhase::Type Phase)
		{
			LastCompletedPhase.store(Phase);
			// Raised without the lock held: a hook may call back into the manager or remove itself.
			LoadingPhaseComplete.Broadcast(Phase, true);
		}

		void Add(const StandIn::FPluginEntry& Entry)
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			Plugins.Add(Entry.Name, MakeShared<FStandInPlugin>(Entry));
		}

		bool SetEnabled(const FString& Name, bool bEnabled)
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			TSharedPtr<FStandInPlugin>* Found = Plugins.Find(Name);
			if (!Found)
			{
				return false;
			}
			(*Found)->SetEnabled(bEnabled);
			return true;
		}

		void Remove(const FString& Name)
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			Plugins.Remove(Name);
		}

		void Reset()
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			Plugins.Empty();
			LastCompletedPhase.store(DefaultLastCompletedPhase);
		}

	private:
		TArray<TSharedRef<IPlugin>> Collect(bool bEnabledOnly, bool bWithContentOnly) const
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			TArray<TSharedRef<IPlugin>> Out;
			for (const TPair<FString, TSharedPtr<FStandInPlugin>>& Pair : Plugins)
			{
				if ((!bEnabledOnly || Pair.Value->IsEnabled()) && (!bWithContentOnly || Pair.Value->CanContainContent()))
				{
					Out.Add(Pair.Value.ToSharedRef());
				}
			}
			return Out;
		}

		// Code loaded outside an editor start-up (tests, tools) runs after the engine finished starting.
		static constexpr ELoadingPhase::Type DefaultLastCompletedPhase = ELoadingPhase::PostEngineInit;

		std::atomic<ELoadingPhase::Type> LastCompletedPhase{DefaultLastCompletedPhase};
		FLoadingModulesForPhaseEvent LoadingPhaseComplete;
		mutable std::mutex Mutex;
		// Never holds null.
		TMap<FString, TSharedPtr<FStandInPlugin>> Plugins;
	};

	FStandInPluginManager& Manager()
	{
		static FStandInPluginManager Instance;
		return Instance;
	}

	FString ReadString(const TSharedPtr<FJsonObject>& Object, const TCHAR* Field)
	{
		FString Value;
		Object->TryGetStringField(Field, Value);
		return Value;
	}

	bool ReadBool(const TSharedPtr<FJsonObject>& Object, const TCHAR* Field)
	{
		bool bValue = false;
		Object->TryGetBoolField(Field, bValue);
		return bValue;
	}
}

IPluginManager& IPluginManager::Get()
{
	return Manager();
}

namespace StandIn
{
	void AddPlugin(const FPluginEntry& Entry)
	{
		Manager().Add(Entry);
	}

	bool AddPluginFromDescriptor(const FString& UPluginFilePath, bool bEnabled, EPluginLoadedFrom LoadedFrom)
	{
		FString Text;
		if (!FFileHelper::LoadFileToString(Text, *UPluginFilePath))
		{
			return false;
		}
		TSharedPtr<FJsonObject> Json;
		const TSharedRef<TJsonReader<TCHAR>> Reader = TJsonReaderFactory<TCHAR>::Create(Text);
		if (!FJsonSerializer::Deserialize(Reader, Json) || !Json.IsValid())
		{
			return false;
		}

		FPluginEntry Entry;
		Entry.Name = FPaths::GetBaseFilename(UPluginFilePath);
		Entry.BaseDir = FPaths::GetPath(FPaths::ConvertRelativePathToFull(UPluginFilePath));
		Entry.bEnabled = bEnabled;
		Entry.LoadedFrom = LoadedFrom;
		Entry.Type = LoadedFrom == EPluginLoadedFrom::Engine ? EPluginType::Engine : EPluginType::Project;
		Json->TryGetNumberField(TEXT("FileVersion"), Entry.Descriptor.FileVersion);
		Json->TryGetNumberField(TEXT("Version"), Entry.Descriptor.Version);
		Entry.Descriptor.VersionName = ReadString(Json, TEXT("VersionName"));
		Entry.Descriptor.FriendlyName = ReadString(Json, TEXT("FriendlyName"));
		Entry.Descriptor.Description = ReadString(Json, TEXT("Description"));
		Entry.Descriptor.Category = ReadString(Json, TEXT("Category"));
		Entry.Descriptor.CreatedBy = ReadString(Json, TEXT("CreatedBy"));
		Entry.Descriptor.EngineVersion = ReadString(Json, TEXT("EngineVersion"));
		Entry.Descriptor.bCanContainContent = ReadBool(Json, TEXT("CanContainContent"));
		Entry.Descriptor.bEnabledByDefault = ReadBool(Json, TEXT("EnabledByDefault"));
		Entry.Descriptor.bInstalled = ReadBool(Json, TEXT("Installed"));
		const TArray<TSharedPtr<FJsonValue>>* Modules = nullptr;
		if (Json->TryGetArrayField(TEXT("Modules"), Modules))
		{
			for (const TSharedPtr<FJsonValue>& Value : *Modules)
			{
				const TSharedPtr<FJsonObject>* Module = nullptr;
				if (!Value.IsValid() || !Value->TryGetObject(Module) || !Module->IsValid())
				{
					return false;
				}
				FModuleDescriptor& Descriptor = Entry.Descriptor.Modules.AddDefaulted_GetRef();
				Descriptor.Name = FName(*ReadString(*Module, TEXT("Name")));
				FString Phase;
				if ((*Module)->TryGetStringField(TEXT("LoadingPhase"), Phase))
				{
					Descriptor.LoadingPhase = ELoadingPhase::FromString(*Phase);
					if (Descriptor.LoadingPhase == ELoadingPhase::Max)
					{
						return false;
					}
				}
			}
		}
		const TArray<TSharedPtr<FJsonValue>>* References = nullptr;
		if (Json->TryGetArrayField(TEXT("Plugins"), References))
		{
			for (const TSharedPtr<FJsonValue>& Value : *References)
			{
				const TSharedPtr<FJsonObject>* Reference = nullptr;
				if (Value.IsValid() && Value->TryGetObject(Reference) && Reference->IsValid())
				{
					FPluginReferenceDescriptor& Descriptor = Entry.Descriptor.Plugins.AddDefaulted_GetRef();
					Descriptor.Name = ReadString(*Reference, TEXT("Name"));
					Descriptor.bEnabled = ReadBool(*Reference, TEXT("Enabled"));
				}
			}
		}
		AddPlugin(Entry);
		return true;
	}

	bool SetPluginEnabled(const FString& Name, bool bEnabled)
	{
		return Manager().SetEnabled(Name, bEnabled);
	}

	void RemovePlugin(const FString& Name)
	{
		Manager().Remove(Name);
	}

	void ResetPlugins()
	{
		Manager().Reset();
	}

	void SetLastCompletedLoadingPhase(ELoadingPhase::Type Phase)
	{
		Manager().SetLastCompletedPhase(Phase);
	}

	void CompleteLoadingPhase(ELoadingPhase::Type Phase)
	{
		Manager().CompletePhase(Phase);
		// The engine announces the end of its initialisation once the last phase has loaded.
		if (Phase == ELoadingPhase::PostEngineInit)
		{
			FCoreDelegates::GetOnPostEngineInit().Broadcast();
		}
	}
}
