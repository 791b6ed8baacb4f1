// Stand-in for the engine's Interfaces/IPluginManager.h: IPlugin and IPluginManager.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "Delegates/Delegate.h"
#include "ModuleDescriptor.h"
#include "PluginReferenceDescriptor.h"
#include "Templates/SharedPointer.h"

enum class EPluginLoadedFrom
{
	Engine,
	Project,
};

enum class EPluginType
{
	Engine,
	Enterprise,
	Project,
	External,
	Mod,
};

// The members of a .uplugin descriptor that callers read.
struct FPluginDescriptor
{
	int32 FileVersion = 3;
	int32 Version = 0;
	FString VersionName;
	FString FriendlyName;
	FString Description;
	FString Category;
	FString CreatedBy;
	FString EngineVersion;
	bool bCanContainContent = false;
	bool bEnabledByDefault = false;
	bool bInstalled = false;
	// The descriptor's "Modules" list, in its order.
	TArray<FModuleDescriptor> Modules;
	// The descriptor's "Plugins" list: the plug-ins this one needs (name and enabled flag are read).
	TArray<FPluginReferenceDescriptor> Plugins;
};

// One plug-in the plug-in manager knows of, enabled or not.
class IPlugin : public TSharedFromThis<IPlugin>
{
public:
	virtual ~IPlugin() = default;

	virtual const FString& GetName() const = 0;
	virtual FString GetFriendlyName() const = 0;
	// Full path of the .uplugin file.
	virtual const FString& GetDescriptorFileName() const = 0;
	// The folder holding the .uplugin file (no trailing slash, as the engine gives it).
	virtual FString GetBaseDir() const = 0;
	virtual FString GetContentDir() const = 0;
	virtual bool IsEnabled() const = 0;
	virtual bool IsEnabledByDefault(bool bAllowEnginePluginsEnabledByDefault) const = 0;
	virtual bool IsMounted() const = 0;
	virtual bool CanContainContent() const = 0;
	virtual EPluginType GetType() const = 0;
	virtual EPluginLoadedFrom GetLoadedFrom() const = 0;
	virtual const FPluginDescriptor& GetDescriptor() const = 0;
};

// Finds plug-ins by name. In the stand-in the list is filled through StandIn/Plugins.h.
class IPluginManager
{
public:
	virtual ~IPluginManager() = default;

	static IPluginManager& Get();

	// The plug-in of that name (letter case ignored), enabled or not; null when unknown.
	virtual TSharedPtr<IPlugin> FindPlugin(const FString& Name) = 0;
	// The enabled plug-in whose base folder holds Path; null when none does.
	virtual TSharedPtr<IPlugin> FindPluginFromPath(const FString& PluginPath) = 0;
	virtual TArray<TSharedRef<IPlugin>> GetEnabledPlugins() = 0;
	virtual TArray<TSharedRef<IPlugin>> GetEnabledPluginsWithContent() const = 0;
	virtual TArray<TSharedRef<IPlugin>> GetDiscoveredPlugins() = 0;

	// The highest loading phase whose plug-in modules have all been loaded; None before the first.
	virtual ELoadingPhase::Type GetLastCompletedLoadingPhase() const = 0;

	// Raised after the modules of enabled plug-ins for one loading phase have been loaded.
	DECLARE_EVENT_TwoParams(IPluginManager, FLoadingModulesForPhaseEvent, ELoadingPhase::Type /*LoadingPhase*/, bool /*bSuccess*/);
	virtual FLoadingModulesForPhaseEvent& OnLoadingPhaseComplete() = 0;
};
