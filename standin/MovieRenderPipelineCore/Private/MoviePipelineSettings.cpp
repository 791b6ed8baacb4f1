// Movie-pipeline settings: the configuration's list, and the settings the core module defines.
#include "HAL/IConsoleManager.h"
#include "MoviePipelineAntiAliasingSetting.h"
#include "MoviePipelineConsoleVariableSetting.h"
#include "MoviePipelineOutputBase.h"
#include "MoviePipelineOutputSetting.h"
#include "MoviePipelinePrimaryConfig.h"
#include "StandIn/Reflection.h"
#include "UObject/UObjectGlobals.h"

// Registers the setting and configuration classes and gives them their behaviour. A configuration
// looks its settings up by class and creates a missing one on request, with itself as outer, once
// CanSettingBeAdded agrees. The console variable setting gathers name and value pairs beforehand,
// applies them at set-up and restores the saved values at tear-down, so the two calls have to come
// in pairs. The functions at the end report plain pointer members to the garbage collector.
STANDIN_BEGIN_CLASS(UMoviePipelineSetting, UObject, "/Script/MovieRenderPipelineCore")
	static_cast<void>(sizeof(ThisType));
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMoviePipelineConfigBase, UObject, "/Script/MovieRenderPipelineCore")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMoviePipelinePrimaryConfig, UMoviePipelineConfigBase, "/Script/MovieRenderPipelineCore")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMoviePipelineOutputBase, UMoviePipelineSetting, "/Script/MovieRenderPipelineCore")
	static_cast<void>(sizeof(ThisType));
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMoviePipelineOutputSetting, UMoviePipelineSetting, "/Script/MovieRenderPipelineCore")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMoviePipelineAntiAliasingSetting, UMoviePipelineSetting, "/Script/MovieRenderPipelineCore")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMoviePipelineConsoleVariableSetting, UMoviePipelineSetting, "/Script/MovieRenderPipelineCore")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

DEFINE_LOG_CATEGORY_STATIC(LogMovieRenderPipeline, Log, All);

UMoviePipelineOutputSetting::UMoviePipelineOutputSetting() = default;

// Matches with IsA, so a base class finds its subclasses too, and the first match in list order
// wins. A null class gives null.
UMoviePipelineSetting* UMoviePipelineConfigBase::FindSettingByClass(TSubclassOf<UMoviePipelineSetting> InSettingClass, bool bIncludeDisabledSettings) const
{
	UClass* Class = InSettingClass.Get();
	if (!Class)
	{
		return nullptr;
	}
	for (UMoviePipelineSetting* Setting : Settings)
	{
		if (Setting->IsA(Class) && (bIncludeDisabledSettings || Setting->IsEnabled()))
		{
			return Setting;
		}
	}
	return nullptr;
}

// A disabled setting counts as existing only when bIncludeDisabledSettings is true; otherwise a
// new one is added beside it.
UMoviePipelineSetting* UMoviePipelineConfigBase::FindOrAddSettingByClass(TSubclassOf<UMoviePipelineSetting> InSettingClass, bool bIncludeDisabledSettings)
{
	if (UMoviePipelineSetting* Existing = FindSettingByClass(InSettingClass, bIncludeDisabledSettings))
	{
		return Existing;
	}
	UClass* Class = InSettingClass.Get();
	// Checked after the lookup because an abstract class can still match a concrete setting in the
	// list, but cannot be instantiated itself.
	if (!Class || Class->HasAnyClassFlags(CLASS_Abstract))
	{
		return nullptr;
	}
	UMoviePipelineSetting* Setting = static_cast<UMoviePipelineSetting*>(StaticConstructObject(Class, this));
	if (!Setting || !CanSettingBeAdded(Setting))
	{
		UE_LOG(LogMovieRenderPipeline, Warning, TEXT("Setting %s cannot be added to %s"), *Class->GetName(), *GetName());
		return nullptr;
	}
	Settings.Add(Setting);
	return Setting;
}

// The first spelling of a name is kept: adding "r.A" with 1 and then "R.a" with 2 leaves the
// single entry "r.A" with 2, and the second call returns false.
bool UMoviePipelineConsoleVariableSetting::AddOrUpdateConsoleVariable(const FString& Name, const float Value)
{
	for (TPair<FString, float>& Entry : Variables)
	{
		if (Entry.Key.Equals(Name, ESearchCase::IgnoreCase))
		{
			Entry.Value = Value;
			return false;
		}
	}
	Variables.Add({Name, Value});
	return true;
}

void UMoviePipelineConsoleVariableSetting::SetupForPipelineImpl(UMoviePipeline* InPipeline)
{
	Previous.Reset();
	for (const TPair<FString, float>& Entry : Variables)
	{
		IConsoleVariable* Variable = IConsoleManager::Get().FindConsoleVariable(*Entry.Key);
		if (!Variable)
		{
			UE_LOG(LogMovieRenderPipeline, Warning, TEXT("Failed to apply console variable %s: not found"), *Entry.Key);
			continue;
		}
		// The old value has to be read before Set overwrites it. Unknown variables were skipped
		// above, so tear-down touches only what was really changed.
		Previous.Add({Entry.Key, Variable->GetString()});
		Variable->Set(*FString::SanitizeFloat(Entry.Value), ECVF_SetByConsole);
	}
}

void UMoviePipelineConsoleVariableSetting::TeardownForPipelineImpl(UMoviePipeline* InPipeline)
{
	// Undoes the changes last to first. Each variable is looked up again and passed over if it no
	// longer exists.
	for (int32 Index = Previous.Num() - 1; Index >= 0; --Index)
	{
		if (IConsoleVariable* Variable = IConsoleManager::Get().FindConsoleVariable(*Previous[Index].Key))
		{
			// Uses the same priority as set-up, because a console variable ignores a set of lower
			// priority than its last one.
			Variable->Set(*Previous[Index].Value, ECVF_SetByConsole);
		}
	}
	Previous.Reset();
}

void UMoviePipelineConfigBase::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	UMoviePipelineConfigBase* This = static_cast<UMoviePipelineConfigBase*>(InThis);
	// Settings is no UPROPERTY, so without this call the collector could destroy settings still in
	// the list.
	Collector.AddReferencedObjects(This->Settings, This);
	UObject::AddReferencedObjects(InThis, Collector);
}

void UMoviePipelineSetting::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	UMoviePipelineSetting* This = static_cast<UMoviePipelineSetting*>(InThis);
	Collector.AddReferencedObject(This->CachedPipeline, This);
	UObject::AddReferencedObjects(InThis, Collector);
}
