// The JSON form of package files, shared by the saver, the loader and the summary reader.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "StandIn/PackageFiles.h"
#include "UObject/ObjectMacros.h"

class UObject;
class UClass;

namespace StandIn::Private::PackageFormat
{
	inline const TCHAR* const FormatName = TEXT("dravik-standin-package");
	// Version 2: the document is followed by bulk payloads (a package without them is still written as 1).
	inline constexpr int32 Version = 2;
	inline constexpr int32 VersionWithoutPayloads = 1;

	// The object flags a package file keeps, by name.
	struct FFlagName
	{
		EObjectFlags Flag;
		const TCHAR* Name;
	};
	inline constexpr FFlagName SavedFlags[] = {
		{RF_Public, TEXT("Public")},
		{RF_Standalone, TEXT("Standalone")},
		{RF_Transactional, TEXT("Transactional")},
		{RF_DefaultSubObject, TEXT("DefaultSubObject")},
	};

	// Reads and checks a whole package document; false with a reason (the file is named by the caller).
	bool ParseDocument(const FString& Text, TSharedPtr<FJsonObject>& OutDocument, FString& OutError);

	// A package file's document, without reading its payloads; OutPayloadStart and OutFile as
	// StandIn::ReadTextBeforePayloads gives them. False with a reason naming the file.
	bool ReadDocument(const FString& Filename, TSharedPtr<FJsonObject>& OutDocument, int64& OutPayloadStart,
		TSharedPtr<FPayloadFile, ESPMode::ThreadSafe>& OutFile, FString& OutError);

	// The data handlers registered for a class or its nearest registered super class, else null.
	const FObjectDataHandlers* FindObjectData(const UClass* Class);
}
