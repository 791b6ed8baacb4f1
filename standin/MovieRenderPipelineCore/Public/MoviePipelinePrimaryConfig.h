// Stand-in for the engine's MoviePipelinePrimaryConfig.h: a job's configuration, a list of settings.
#pragma once

#include "CoreMinimal.h"
#include "MoviePipelineSetting.h"
#include "Templates/SubclassOf.h"

UCLASS()
class MOVIERENDERPIPELINECORE_API UMoviePipelineConfigBase : public UObject
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	UMoviePipelineConfigBase() = default;

	// The setting of that class already in the list, else a new one added to it; null for a class that is
	// abstract, no setting, or not valid here.
	UMoviePipelineSetting* FindOrAddSettingByClass(TSubclassOf<UMoviePipelineSetting> InSettingClass, bool bIncludeDisabledSettings = false);
	UMoviePipelineSetting* FindSettingByClass(TSubclassOf<UMoviePipelineSetting> InSettingClass, bool bIncludeDisabledSettings = false) const;

	template <typename T>
	T* FindSetting(bool bIncludeDisabledSettings = false) const
	{
		return static_cast<T*>(FindSettingByClass(T::StaticClass(), bIncludeDisabledSettings));
	}

	// In the order they were added.
	TArray<UMoviePipelineSetting*> GetUserSettings() const { return Settings; }

protected:
	virtual bool CanSettingBeAdded(const UMoviePipelineSetting* InSetting) const { return true; }

private:
	TArray<UMoviePipelineSetting*> Settings;
};

UCLASS()
class MOVIERENDERPIPELINECORE_API UMoviePipelinePrimaryConfig : public UMoviePipelineConfigBase
{
	GENERATED_BODY()

public:
	UMoviePipelinePrimaryConfig() = default;

protected:
	bool CanSettingBeAdded(const UMoviePipelineSetting* InSetting) const override { return InSetting->IsValidOnPrimary(); }
};
