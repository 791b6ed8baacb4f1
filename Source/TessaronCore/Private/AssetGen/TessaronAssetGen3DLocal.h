#pragma once

// What the 3D action files (Meshy and fal generate_3d, mesh processing, motion) share among themselves:
// the parameter readers, the project-folder rule for local inputs, and the steps one file starts in another.

#include "AssetGen/TessaronAssetGenParams.h"
#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronActionTypes.h"

namespace TessaronAssetGen3DLocal
{
	using TessaronAssetGenParams::InvalidParams;
	using TessaronAssetGenParams::IsAssetGenEnabled;
	using TessaronAssetGenParams::Refused;
	inline const TCHAR* const DisabledMessage = TessaronAssetGenParams::DisabledMessage();
	// Characters an asset name cannot hold.
	inline const TCHAR* const InvalidNameCharacters = TEXT("\"' ,/.:|&!~\n\r\t@#(){}[]=;^%$`*?<>\\");

	inline FString StringParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, const FString& Default = FString())
	{
		return TessaronAssetGenParams::String(Params, Name, Default);
	}

	inline int32 IntParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, int32 Default)
	{
		return TessaronAssetGenParams::Int(Params, Name, Default);
	}

	inline bool BoolParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, bool Default)
	{
		return TessaronAssetGenParams::Bool(Params, Name, Default);
	}

	bool IsRemote(const FString& Input);
	// Local files sent to a service must lie inside the project folder (after ".."; the user's linked folders on the way
	// are followed, a link at the file's own name is not).
	bool ResolveLocalFile(const FString& Path, FString& OutFullPath, FString& OutError);
	FTessaronActionResult Fail(const FString& Message, int32 Code);
	TArray<TSharedPtr<FJsonValue>> StringValues(const TArray<FString>& Strings);

	// generate_3d's fal branch (the Meshy branch and the shared checks come first).
	FTessaronActionResult StartFal3D(const TSharedPtr<FJsonObject>& Params, const TArray<FString>& Images);
	// The asset at a package or object path; null when the path is not one or nothing loads there.
	UObject* LoadAssetAt(const FString& Path);
}
