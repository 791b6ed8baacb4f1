#include "Modules/ModuleManager.h"

#include "OsText.h"
#include "StandIn/Modules.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace StandIn::Os;

namespace
{
	std::u16string KeyOf(std::u16string_view Name)
	{
		std::u16string Key(Name);
		for (char16_t& C : Key)
		{
			C = ToLowerAscii(C);
		}
		return Key;
	}

	std::u16string KeyOf(const FName& Name)
	{
		const FString Text = Name.ToString();
		return KeyOf(View(Text));
	}

	struct FKnownModule
	{
		std::u16string Name;
		StandIn::FModuleFactoryFunction StaticFactory = nullptr;
		TFunction<IModuleInterface*()> RuntimeFactory;
		bool bHasRuntimeFactory = false;
	};

	struct FLoadedModule
	{
		std::u16string Name;
		std::unique_ptr<IModuleInterface> Instance;
		bool bReady = false;
		bool bUnloading = false;
	};

	struct FModuleTable
	{
		std::recursive_mutex Mutex;
		std::map<std::u16string, FKnownModule> Known;
		std::map<std::u16string, FLoadedModule> Loaded;
		std::vector<std::u16string> LoadOrder;
	};

	// Filled during static initialisation, so it is built on first use and never destroyed.
	FModuleTable& Table()
	{
		static FModuleTable* Instance = new FModuleTable();
		return *Instance;
	}
}

namespace StandIn
{
	FStaticModuleRegistrar::FStaticModuleRegistrar(const TCHAR* ModuleName, FModuleFactoryFunction Factory)
	{
		FModuleTable& T = Table();
		std::lock_guard<std::recursive_mutex> Lock(T.Mutex);
		FKnownModule& Module = T.Known[KeyOf(View(ModuleName))];
		Module.Name = View(ModuleName);
		Module.StaticFactory = Factory;
	}

	void RegisterModuleFactory(const TCHAR* ModuleName, TFunction<IModuleInterface*()> Factory)
	{
		FModuleTable& T = Table();
		std::lock_guard<std::recursive_mutex> Lock(T.Mutex);
		FKnownModule& Module = T.Known[KeyOf(View(ModuleName))];
		Module.Name = View(ModuleName);
		Module.RuntimeFactory = MoveTemp(Factory);
		Module.bHasRuntimeFactory = true;
	}

	void UnregisterModuleFactory(const TCHAR* ModuleName)
	{
		FModuleTable& T = Table();
		std::lock_guard<std::recursive_mutex> Lock(T.Mutex);
		auto It = T.Known.find(KeyOf(View(ModuleName)));
		if (It == T.Known.end())
		{
			return;
		}
		It->second.RuntimeFactory = nullptr;
		It->second.bHasRuntimeFactory = false;
		if (!It->second.StaticFactory)
		{
			T.Known.erase(It);
		}
	}

	void UnloadAllModules()
	{
		FModuleManager::Get().UnloadModulesAtShutdown();
	}
}

FModuleManager& FModuleManager::Get()
{
	static FModuleManager* Instance = new FModuleManager();
	return *Instance;
}

IModuleInterface* FModuleManager::LoadModule(const FName InModuleName, ELoadModuleFlags InLoadModuleFlags)
{
	EModuleLoadResult Result = EModuleLoadResult::Success;
	return LoadModuleWithFailureReason(InModuleName, Result, InLoadModuleFlags);
}

IModuleInterface& FModuleManager::LoadModuleChecked(const FName InModuleName)
{
	IModuleInterface* Module = LoadModule(InModuleName);
	checkf(Module, TEXT("Module '%s' could not be loaded"), *InModuleName.ToString());
	return *Module;
}

IModuleInterface* FModuleManager::LoadModuleWithFailureReason(const FName InModuleName, EModuleLoadResult& OutFailureReason, ELoadModuleFlags InLoadModuleFlags)
{
	const std::u16string Key = KeyOf(InModuleName);
	FModuleTable& T = Table();
	IModuleInterface* Module = nullptr;
	{
		std::lock_guard<std::recursive_mutex> Lock(T.Mutex);
		auto LoadedIt = T.Loaded.find(Key);
		if (LoadedIt != T.Loaded.end())
		{
			// Also answers a module that asks for itself (or a cycle) while it starts.
			OutFailureReason = EModuleLoadResult::Success;
			return LoadedIt->second.Instance.get();
		}
		auto KnownIt = T.Known.find(Key);
		if (KnownIt == T.Known.end())
		{
			OutFailureReason = EModuleLoadResult::FileNotFound;
			if (InLoadModuleFlags == ELoadModuleFlags::LogFailures)
			{
				std::fprintf(stderr, "ModuleManager: Warning: no module named '%s'\n", Utf16ToUtf8(View(InModuleName.ToString())).c_str());
			}
			return nullptr;
		}
		const FKnownModule& Known = KnownIt->second;
		IModuleInterface* Created = Known.bHasRuntimeFactory ? (Known.RuntimeFactory ? Known.RuntimeFactory() : nullptr)
															 : (Known.StaticFactory ? Known.StaticFactory() : nullptr);
		if (!Created)
		{
			OutFailureReason = EModuleLoadResult::FailedToInitialize;
			return nullptr;
		}
		FLoadedModule& Entry = T.Loaded[Key];
		Entry.Name = Known.Name;
		Entry.Instance.reset(Created);
		Created->StartupModule();
		// Looked up again: StartupModule may have loaded (or unloaded) modules.
		auto Started = T.Loaded.find(Key);
		if (Started == T.Loaded.end() || Started->second.Instance.get() != Created)
		{
			OutFailureReason = EModuleLoadResult::FailedToInitialize;
			return nullptr;
		}
		Started->second.bReady = true;
		T.LoadOrder.push_back(Key);
		Module = Created;
	}
	OutFailureReason = EModuleLoadResult::Success;
	ModulesChangedEvent.Broadcast(InModuleName, EModuleChangeReason::ModuleLoaded);
	return Module;
}

bool FModuleManager::UnloadModule(const FName InModuleName, bool bIsShutdown, bool bAllowUnloadCode)
{
	const std::u16string Key = KeyOf(InModuleName);
	FModuleTable& T = Table();
	{
		std::lock_guard<std::recursive_mutex> Lock(T.Mutex);
		auto It = T.Loaded.find(Key);
		if (It == T.Loaded.end() || It->second.bUnloading)
		{
			return false;
		}
		It->second.bUnloading = true;
		IModuleInterface* Instance = It->second.Instance.get();
		Instance->ShutdownModule();
		// ShutdownModule may have unloaded other modules; find the entry again before erasing it.
		auto Done = T.Loaded.find(Key);
		std::unique_ptr<IModuleInterface> Doomed = std::move(Done->second.Instance);
		T.Loaded.erase(Done);
		T.LoadOrder.erase(std::remove(T.LoadOrder.begin(), T.LoadOrder.end(), Key), T.LoadOrder.end());
		Doomed.reset();
	}
	ModulesChangedEvent.Broadcast(InModuleName, EModuleChangeReason::ModuleUnloaded);
	return true;
}

void FModuleManager::UnloadModulesAtShutdown()
{
	FModuleTable& T = Table();
	std::vector<std::u16string> Order;
	{
		std::lock_guard<std::recursive_mutex> Lock(T.Mutex);
		Order.assign(T.LoadOrder.rbegin(), T.LoadOrder.rend());
		for (const std::u16string& Key : Order)
		{
			auto It = T.Loaded.find(Key);
			if (It != T.Loaded.end() && It->second.Instance)
			{
				It->second.Instance->PreUnloadCallback();
			}
		}
	}
	for (const std::u16string& Key : Order)
	{
		std::u16string Name;
		{
			std::lock_guard<std::recursive_mutex> Lock(T.Mutex);
			auto It = T.Loaded.find(Key);
			if (It == T.Loaded.end())
			{
				continue;
			}
			Name = It->second.Name;
		}
		UnloadModule(FName(Name.c_str()), true);
	}
}

bool FModuleManager::IsModuleLoaded(const FName InModuleName) const
{
	FModuleTable& T = Table();
	std::lock_guard<std::recursive_mutex> Lock(T.Mutex);
	auto It = T.Loaded.find(KeyOf(InModuleName));
	return It != T.Loaded.end() && It->second.bReady && !It->second.bUnloading;
}

IModuleInterface* FModuleManager::GetModule(const FName InModuleName)
{
	FModuleTable& T = Table();
	std::lock_guard<std::recursive_mutex> Lock(T.Mutex);
	auto It = T.Loaded.find(KeyOf(InModuleName));
	return It == T.Loaded.end() ? nullptr : It->second.Instance.get();
}

bool FModuleManager::ModuleExists(const TCHAR* ModuleName, FString* OutModuleFilePath) const
{
	FModuleTable& T = Table();
	std::lock_guard<std::recursive_mutex> Lock(T.Mutex);
	const bool bExists = T.Known.count(KeyOf(View(ModuleName))) != 0;
	if (OutModuleFilePath)
	{
		*OutModuleFilePath = FString();
	}
	return bExists;
}

bool FModuleManager::QueryModule(const FName InModuleName, FModuleStatus& OutModuleStatus) const
{
	FModuleTable& T = Table();
	std::lock_guard<std::recursive_mutex> Lock(T.Mutex);
	const std::u16string Key = KeyOf(InModuleName);
	auto KnownIt = T.Known.find(Key);
	if (KnownIt == T.Known.end())
	{
		return false;
	}
	auto LoadedIt = T.Loaded.find(Key);
	OutModuleStatus.Name = ToFString(KnownIt->second.Name);
	OutModuleStatus.FilePath = FString();
	OutModuleStatus.bIsLoaded = LoadedIt != T.Loaded.end() && LoadedIt->second.bReady;
	OutModuleStatus.bIsGameModule = OutModuleStatus.bIsLoaded && LoadedIt->second.Instance->IsGameModule();
	return true;
}

void FModuleManager::QueryModules(TArray<FModuleStatus>& OutModuleStatuses) const
{
	OutModuleStatuses.Empty();
	std::vector<std::u16string> Names;
	{
		FModuleTable& T = Table();
		std::lock_guard<std::recursive_mutex> Lock(T.Mutex);
		for (const auto& [Key, Known] : T.Known)
		{
			Names.push_back(Known.Name);
		}
	}
	for (const std::u16string& Name : Names)
	{
		FModuleStatus Status;
		if (QueryModule(FName(Name.c_str()), Status))
		{
			OutModuleStatuses.Add(Status);
		}
	}
}

int32 FModuleManager::GetModuleCount() const
{
	FModuleTable& T = Table();
	std::lock_guard<std::recursive_mutex> Lock(T.Mutex);
	return static_cast<int32>(T.Loaded.size());
}

void FModuleManager::FindModules(const TCHAR* WildcardWithoutExtension, TArray<FName>& OutModules) const
{
	const std::u16string_view Pattern = View(WildcardWithoutExtension);
	FModuleTable& T = Table();
	std::lock_guard<std::recursive_mutex> Lock(T.Mutex);
	for (const auto& [Key, Known] : T.Known)
	{
		if (MatchesWildcard(Known.Name, Pattern))
		{
			OutModules.Add(FName(Known.Name.c_str()));
		}
	}
}
