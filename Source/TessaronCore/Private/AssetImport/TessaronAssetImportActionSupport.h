#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Misc/Optional.h"
#include "TessaronActionTypes.h"

class ITessaronAssetImportProvider;

// What every `import` handler shares: the checks at its top, parameter reading, the destination rule, the
// provider look-up and the queued reply.
namespace TessaronAssetImport::ActionSupport
{
	inline constexpr int32 InvalidParams = -32602;
	inline constexpr int32 Refused = -32603;
	inline const TCHAR* const Namespace = TEXT("import");
	inline const TCHAR* const DisabledMessage = TEXT("Asset import is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import.");
	inline const TCHAR* const SearchPollHint = TEXT("Call dravik_get_async_job(job_id) every 1–2s until status=completed.");
	inline const TCHAR* const DownloadPollHint = TEXT("Call dravik_get_async_job(job_id) every 2–5s until status=completed.");

	// Settings present and asset import switched on; an empty result lets the call go on.
	TOptional<FTessaronActionResult> CheckSettings();
	// The params object first, then CheckSettings.
	TOptional<FTessaronActionResult> CheckPreamble(const TSharedPtr<FJsonObject>& Params);

	// The typed getters: absent or unreadable as the type leaves the default.
	FString StringParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, const FString& Default);
	bool BoolParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, bool Default);
	int32 IntParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, int32 Default);
	// A string that must be present and not empty.
	TOptional<FTessaronActionResult> ReadRequired(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, FString& OutValue);

	// AssetImportContentRoot, or "/Game/Imported" without settings.
	FString ContentRoot();
	// `destination` over Default, validated and normalised in place.
	TOptional<FTessaronActionResult> ResolveDestination(const TSharedPtr<FJsonObject>& Params, const FString& Default, FString& OutDestination);
	TOptional<FTessaronActionResult> ValidateDestination(FString& InOutDestination);

	// The registered provider, asked IsConfigured unless told not to; null with OutRefusal set otherwise.
	ITessaronAssetImportProvider* ResolveProvider(const TCHAR* VendorId, const TCHAR* NotRegisteredText, bool bCheckConfigured,
		TOptional<FTessaronActionResult>& OutRefusal);

	// job_id, status "queued", then route when given, then the hint under HintKey unless HintKey is null.
	FTessaronActionResult Queued(const FString& JobId, const FString& Hint, const TCHAR* Route = nullptr, const TCHAR* HintKey = TEXT("poll_hint"));
}
