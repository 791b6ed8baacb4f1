#include "Interfaces/IProjectManager.h"
#include "StandIn/ProjectManager.h"

#include "Containers/Map.h"
#include "Misc/Paths.h"
#include "Templates/UniquePtr.h"

#include <mutex>

namespace
{
	class FStandInProjectManager final : public IProjectManager
	{
	public:
		const FProjectDescriptor* GetCurrentProject() const override
		{
			std::lock_guard<std::recursive_mutex> Guard(Mutex);
			return Current.Get();
		}

		bool LoadProjectFile(const FString& ProjectFile) override
		{
			TUniquePtr<FProjectDescriptor> Descriptor = MakeUnique<FProjectDescriptor>();
			FText Reason;
			if (!Descriptor->Load(ProjectFile, Reason))
			{
				return false;
			}
			std::lock_guard<std::recursive_mutex> Guard(Mutex);
			Current = MoveTemp(Descriptor);
			bDirty = false;
			return true;
		}

		bool SetPluginEnabled(const FString& PluginName, bool bEnabled, FText& OutFailReason) override
		{
			std::lock_guard<std::recursive_mutex> Guard(Mutex);
			if (const FText* Failure = EnableFailures.Find(PluginName))
			{
				OutFailReason = *Failure;
				return false;
			}
			if (!Current.IsValid())
			{
				OutFailReason = FText::FromString(TEXT("No project is loaded"));
				return false;
			}
			FPluginReferenceDescriptor* Reference = Current->Plugins.FindByPredicate(
				[&PluginName](const FPluginReferenceDescriptor& Entry) { return Entry.Name.Equals(PluginName, ESearchCase::IgnoreCase); });
			if (!Reference)
			{
				Reference = &Current->Plugins.Add_GetRef(FPluginReferenceDescriptor(PluginName, bEnabled));
				bDirty = true;
			}
			else if (Reference->bEnabled != bEnabled)
			{
				Reference->bEnabled = bEnabled;
				bDirty = true;
			}
			return true;
		}

		bool SaveCurrentProjectToDisk(FText& OutFailReason) override
		{
			std::lock_guard<std::recursive_mutex> Guard(Mutex);
			if (!SaveFailure.IsEmpty())
			{
				OutFailReason = SaveFailure;
				return false;
			}
			if (!Current.IsValid())
			{
				OutFailReason = FText::FromString(TEXT("No project is loaded"));
				return false;
			}
			if (!Current->Save(FPaths::GetProjectFilePath(), OutFailReason))
			{
				return false;
			}
			bDirty = false;
			++SaveCount;
			return true;
		}

		bool IsCurrentProjectDirty() const override
		{
			std::lock_guard<std::recursive_mutex> Guard(Mutex);
			return bDirty;
		}

		void Reset()
		{
			std::lock_guard<std::recursive_mutex> Guard(Mutex);
			Current.Reset();
			bDirty = false;
			EnableFailures.Reset();
			SaveFailure = FText::GetEmpty();
			SaveCount = 0;
		}

		mutable std::recursive_mutex Mutex;
		TUniquePtr<FProjectDescriptor> Current;
		bool bDirty = false;
		TMap<FString, FText> EnableFailures;
		FText SaveFailure;
		int32 SaveCount = 0;
	};

	FStandInProjectManager& Manager()
	{
		static FStandInProjectManager Instance;
		return Instance;
	}
}

IProjectManager& IProjectManager::Get()
{
	return Manager();
}

namespace StandIn
{
	void ResetProjectManager()
	{
		Manager().Reset();
	}

	void FailSetPluginEnabled(const FString& PluginName, const FText& Reason)
	{
		std::lock_guard<std::recursive_mutex> Guard(Manager().Mutex);
		Manager().EnableFailures.Add(PluginName, Reason);
	}

	void FailSaveCurrentProject(const FText& Reason)
	{
		std::lock_guard<std::recursive_mutex> Guard(Manager().Mutex);
		Manager().SaveFailure = Reason;
	}

	int32 GetProjectSaveCount()
	{
		std::lock_guard<std::recursive_mutex> Guard(Manager().Mutex);
		return Manager().SaveCount;
	}
}
