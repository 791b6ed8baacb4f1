// The import actions that reach the online libraries, each library replaced by a scripted provider under
// its real vendor id; every switch on and the import root at /Game/Imported.
#pragma once

#include "ImportTestSupport.h"
#include "Policies/CondensedJsonPrintPolicy.h"
#include "ScriptedImportProvider.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"
#include "StandIn/GameThread.h"
#include "TessaronAssetImportActions.h"
#include "TessaronAssetImportRegistry.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

class ProviderActionsTest : public ::testing::Test
{
protected:
	static constexpr const TCHAR* VendorIds[] = { TEXT("sketchfab"), TEXT("polyhaven"), TEXT("ambientcg"), TEXT("quaternius"), TEXT("vroidhub"), TEXT("fab") };

	void SetUp() override
	{
		StandIn::BecomeGameThread();
		SetAllSwitches(true);
		GetMutableDefault<UTessaronSettings>()->AssetImportContentRoot = TEXT("/Game/Imported");
		FTessaronAssetImportActions::Register(FTessaronToolRegistry::Get());
		for (const TCHAR* Id : VendorIds)
		{
			Scripts.insert_or_assign(ImportTest::Utf8(Id), ImportTest::InstallScriptedProvider(Id));
		}
	}

	void TearDown() override
	{
		SetAllSwitches(true);
		for (const TCHAR* Id : VendorIds)
		{
			FTessaronAssetImportRegistry::Get().UnregisterProvider(Id);
		}
	}

	static void SetAllSwitches(bool bOn)
	{
		UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
		for (bool UTessaronSettings::* Switch : { &UTessaronSettings::bAssetImportEnabled, &UTessaronSettings::bPolyHavenEnabled, &UTessaronSettings::bAmbientCGEnabled,
				 &UTessaronSettings::bQuaterniusEnabled, &UTessaronSettings::bFabEnabled, &UTessaronSettings::bVRoidHubEnabled })
		{
			Settings->*Switch = bOn;
		}
	}

	ImportTest::FProviderScript& Script(const char* VendorId) { return *Scripts.at(VendorId); }

	static FTessaronActionResult Call(const std::string& Action, const TSharedPtr<FJsonObject>& Params)
	{
		return FTessaronToolRegistry::Get().ExecuteAction(TEXT("import"), ImportTest::Str(Action), Params);
	}

	// A params object from a JSON text.
	static TSharedPtr<FJsonObject> Json(const std::string& Text)
	{
		TSharedPtr<FJsonObject> Object;
		FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(ImportTest::Str(Text)), Object);
		EXPECT_TRUE(Object.IsValid()) << Text;
		return Object;
	}

	// The member names in order; the registry's "warnings" about unknown parameters are left out.
	static std::string Keys(const TSharedPtr<FJsonObject>& Object)
	{
		TArray<FString> Names;
		Object->Values.GetKeys(Names);
		Names.Remove(TEXT("warnings"));
		return ImportTest::Utf8(FString::Join(Names, TEXT(",")));
	}

	static std::string Text(const TSharedPtr<FJsonObject>& Object)
	{
		FString Out;
		FJsonSerializer::Serialize(Object.ToSharedRef(), TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Out));
		return ImportTest::Utf8(Out);
	}

	static FTessaronAsyncJob JobOf(const FTessaronActionResult& Reply)
	{
		FTessaronAsyncJob Job;
		EXPECT_TRUE(Reply.bSuccess) << ImportTest::Utf8(Reply.ErrorMessage);
		if (Reply.bSuccess)
		{
			FTessaronAsyncJobRegistry::Get().GetJob(Reply.Result->GetStringField(TEXT("job_id")), Job);
		}
		return Job;
	}

	static FTessaronAsyncJob Finish(const FTessaronActionResult& Reply)
	{
		EXPECT_TRUE(Reply.bSuccess) << ImportTest::Utf8(Reply.ErrorMessage);
		return Reply.bSuccess ? ImportTest::WaitForJob(Reply.Result->GetStringField(TEXT("job_id"))) : FTessaronAsyncJob();
	}

	std::map<std::string, TSharedRef<ImportTest::FProviderScript>> Scripts;
};
