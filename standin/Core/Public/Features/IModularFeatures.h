// Stand-in for the engine's Features/IModularFeatures.h: the registry of optional features that modules
// provide to each other by name.
#pragma once

#include "CoreMinimal.h"
#include "Features/IModularFeature.h"

class IModularFeatures
{
public:
	static IModularFeatures& Get();

	virtual ~IModularFeatures() = default;

	// Implementations of one feature, in the order they were registered.
	virtual int32 GetModularFeatureImplementationCount(const FName Type) = 0;
	virtual IModularFeature* GetModularFeatureImplementation(const FName Type, const int32 Index) = 0;
	virtual void RegisterModularFeature(const FName Type, IModularFeature* ModularFeature) = 0;
	virtual void UnregisterModularFeature(const FName Type, IModularFeature* ModularFeature) = 0;

	bool IsModularFeatureAvailable(const FName Type)
	{
		return GetModularFeatureImplementationCount(Type) > 0;
	}

	// The first implementation; the feature must be available.
	template <typename TModularFeature>
	TModularFeature& GetModularFeature(const FName Type)
	{
		IModularFeature* Feature = GetModularFeatureImplementation(Type, 0);
		check(Feature);
		return *static_cast<TModularFeature*>(Feature);
	}

	template <typename TModularFeature>
	TArray<TModularFeature*> GetModularFeatureImplementations(const FName Type)
	{
		TArray<TModularFeature*> Result;
		const int32 Count = GetModularFeatureImplementationCount(Type);
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Result.Add(static_cast<TModularFeature*>(GetModularFeatureImplementation(Type, Index)));
		}
		return Result;
	}
};
