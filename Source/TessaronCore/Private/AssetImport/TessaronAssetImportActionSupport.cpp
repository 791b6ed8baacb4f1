#include "AssetImport/TessaronAssetImportActionSupport.h"

#include "TessaronAssetImportRegistry.h"
#include "Editing/TessaronContentDestination.h"
#include "TessaronPackagePath.h"
#include "TessaronSettings.h"

namespace TessaronAssetImport::ActionSupport
{
	TOptional<FTessaronActionResult> CheckSettings()
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		if (!Settings)
		{
			return FTessaronActionResult::Error(TEXT("Dravik settings not available."), Refused);
		}
		if (!Settings->bAssetImportEnabled)
		{
			return FTessaronActionResult::Error(DisabledMessage, Refused);
		}
		return {};
	}

	TOptional<FTessaronActionResult> CheckPreamble(const TSharedPtr<FJsonObject>& Params)
	{
		if (!Params.IsValid())
		{
			return FTessaronActionResult::Error(TEXT("Missing params object"), InvalidParams);
		}
		return CheckSettings();
	}

	FString StringParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, const FString& Default)
	{
		FString Value;
		return Params->TryGetStringField(Name, Value) ? Value : Default;
	}

	bool BoolParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, bool Default)
	{
		bool Value = Default;
		Params->TryGetBoolField(Name, Value);
		return Value;
	}

	int32 IntParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, int32 Default)
	{
		int32 Value = Default;
		return Params->TryGetNumberField(Name, Value) ? Value : Default;
	}

	TOptional<FTessaronActionResult> ReadRequired(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, FString& OutValue)
	{
		if (!Params->TryGetStringField(Name, OutValue) || OutValue.IsEmpty())
		{
			return FTessaronActionResult::Error(FString(TEXT("Missing or empty required param: ")) + Name, InvalidParams);
		}
		return {};
	}

	FString ContentRoot()
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		return Settings ? Settings->AssetImportContentRoot : FString(TEXT("/Game/Imported"));
	}

	TOptional<FTessaronActionResult> ValidateDestination(FString& InOutDestination)
	{
		const FString Error = Tessaron::ContentDestination::ValidateInPlace(InOutDestination);
		if (!Error.IsEmpty())
		{
			return FTessaronActionResult::Error(TEXT("destination: ") + Error, InvalidParams);
		}
		return {};
	}

	TOptional<FTessaronActionResult> ResolveDestination(const TSharedPtr<FJsonObject>& Params, const FString& Default, FString& OutDestination)
	{
		OutDestination = StringParam(Params, TEXT("destination"), Default);
		return ValidateDestination(OutDestination);
	}

	ITessaronAssetImportProvider* ResolveProvider(const TCHAR* VendorId, const TCHAR* NotRegisteredText, bool bCheckConfigured,
		TOptional<FTessaronActionResult>& OutRefusal)
	{
		ITessaronAssetImportProvider* Provider = FTessaronAssetImportRegistry::Get().ResolveById(VendorId);
		if (!Provider)
		{
			OutRefusal = FTessaronActionResult::Error(NotRegisteredText, Refused);
			return nullptr;
		}
		FString Reason;
		if (bCheckConfigured && !Provider->IsConfigured(Reason))
		{
			OutRefusal = FTessaronActionResult::Error(Reason, Refused);
			return nullptr;
		}
		return Provider;
	}

	FTessaronActionResult Queued(const FString& JobId, const FString& Hint, const TCHAR* Route, const TCHAR* HintKey)
	{
		TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
		Reply->SetStringField(TEXT("job_id"), JobId);
		Reply->SetStringField(TEXT("status"), TEXT("queued"));
		if (Route)
		{
			Reply->SetStringField(TEXT("route"), Route);
		}
		if (HintKey)
		{
			Reply->SetStringField(HintKey, Hint);
		}
		return FTessaronActionResult::Success(Reply);
	}
}
