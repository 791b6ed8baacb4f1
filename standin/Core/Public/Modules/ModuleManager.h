// Stand-in for the engine's Modules/ModuleManager.h: FModuleManager and IMPLEMENT_MODULE.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "Delegates/Delegate.h"
#include "Misc/AssertionMacros.h"
#include "Modules/ModuleInterface.h"
#include "UObject/NameTypes.h"

enum class EModuleLoadResult
{
	Success,
	FileNotFound,
	FileIncompatible,
	CouldNotBeLoadedByOS,
	FailedToInitialize,
};

enum class ELoadModuleFlags
{
	None = 0x0,
	LogFailures = 1 << 0,
};

enum class EModuleChangeReason
{
	ModuleLoaded,
	ModuleUnloaded,
	PluginDirectoryChanged,
};

struct FModuleStatus
{
	FString Name;
	FString FilePath;
	bool bIsLoaded = false;
	bool bIsGameModule = false;
};

DECLARE_MULTICAST_DELEGATE_TwoParams(FModulesChangedEvent, FName, EModuleChangeReason);

// Loads modules by name from the table that IMPLEMENT_MODULE fills (the stand-in links every module in;
// there are no DLLs). Thread-safe; a module may load others from its StartupModule.
class FModuleManager
{
public:
	static FModuleManager& Get();

	// Creates the module and runs StartupModule once; later calls return the same instance. Null when no
	// module of that name exists or its factory fails.
	IModuleInterface* LoadModule(const FName InModuleName, ELoadModuleFlags InLoadModuleFlags = ELoadModuleFlags::None);
	IModuleInterface& LoadModuleChecked(const FName InModuleName);
	IModuleInterface* LoadModuleWithFailureReason(const FName InModuleName, EModuleLoadResult& OutFailureReason,
		ELoadModuleFlags InLoadModuleFlags = ELoadModuleFlags::None);

	// Runs ShutdownModule and destroys the module; false when it was not loaded.
	bool UnloadModule(const FName InModuleName, bool bIsShutdown = false, bool bAllowUnloadCode = true);
	// Unloads everything in reverse load order (PreUnloadCallback on all first).
	void UnloadModulesAtShutdown();

	bool IsModuleLoaded(const FName InModuleName) const;
	IModuleInterface* GetModule(const FName InModuleName);
	bool ModuleExists(const TCHAR* ModuleName, FString* OutModuleFilePath = nullptr) const;
	bool QueryModule(const FName InModuleName, FModuleStatus& OutModuleStatus) const;
	void QueryModules(TArray<FModuleStatus>& OutModuleStatuses) const;
	int32 GetModuleCount() const;
	// Names of known modules matching a wildcard ('*' and '?', letter case ignored).
	void FindModules(const TCHAR* WildcardWithoutExtension, TArray<FName>& OutModules) const;

	FModulesChangedEvent& OnModulesChanged() { return ModulesChangedEvent; }

	template <typename TModuleInterface>
	static TModuleInterface& GetModuleChecked(const FName ModuleName)
	{
		IModuleInterface* Module = Get().GetModule(ModuleName);
		checkf(Module, TEXT("Module '%s' is not loaded"), *ModuleName.ToString());
		return static_cast<TModuleInterface&>(*Module);
	}

	template <typename TModuleInterface>
	static TModuleInterface* GetModulePtr(const FName ModuleName)
	{
		return static_cast<TModuleInterface*>(Get().GetModule(ModuleName));
	}

	template <typename TModuleInterface>
	static TModuleInterface& LoadModuleChecked(const FName ModuleName)
	{
		return static_cast<TModuleInterface&>(Get().LoadModuleChecked(ModuleName));
	}

	template <typename TModuleInterface>
	static TModuleInterface* LoadModulePtr(const FName ModuleName)
	{
		return static_cast<TModuleInterface*>(Get().LoadModule(ModuleName));
	}

private:
	FModuleManager() = default;
	FModulesChangedEvent ModulesChangedEvent;
};

// Modules that need no code of their own.
class FDefaultModuleImpl : public IModuleInterface
{
};

class FDefaultGameModuleImpl : public FDefaultModuleImpl
{
public:
	bool IsGameModule() const override { return true; }
};

namespace StandIn
{
	using FModuleFactoryFunction = IModuleInterface* (*)();

	// Adds a module to the table at static initialisation (used by IMPLEMENT_MODULE).
	struct FStaticModuleRegistrar
	{
		FStaticModuleRegistrar(const TCHAR* ModuleName, FModuleFactoryFunction Factory);
	};
}

#define IMPLEMENT_MODULE(ModuleImplClass, ModuleName) \
	static ::StandIn::FStaticModuleRegistrar StandInModuleRegistrar_##ModuleName( \
		TEXT(#ModuleName), []() -> IModuleInterface* { return new ModuleImplClass(); });

#define IMPLEMENT_GAME_MODULE(ModuleImplClass, ModuleName) IMPLEMENT_MODULE(ModuleImplClass, ModuleName)
#define IMPLEMENT_PRIMARY_GAME_MODULE(ModuleImplClass, ModuleName, GameName) IMPLEMENT_MODULE(ModuleImplClass, ModuleName)
