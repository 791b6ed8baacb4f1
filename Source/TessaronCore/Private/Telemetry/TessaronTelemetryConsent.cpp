#include "Telemetry/TessaronTelemetryConsent.h"

#include "Dom/JsonObject.h"
#include "Misc/Paths.h"
#include "TessaronInstanceFiles.h"
#include "TessaronJsonUtils.h"
#include "Instance/TessaronSharedFiles.h"

namespace TessaronTelemetryConsent
{
	FString GetConsentFilePath()
	{
		return FPaths::Combine(TessaronInstanceFiles::GetUserDir(), TEXT("telemetry-consent.json"));
	}

	bool IsOptedIn()
	{
		FString Text;
		if (!TessaronSharedFiles::LoadSharedFileToString(Text, GetConsentFilePath()))
		{
			return false;
		}
		const TSharedPtr<FJsonObject> Object = FTessaronJsonUtils::Parse(Text);
		bool bEnabled = false;
		return Object.IsValid() && Object->HasTypedField<EJson::Boolean>(TEXT("enabled")) && Object->TryGetBoolField(TEXT("enabled"), bEnabled) && bEnabled;
	}

	bool SetOptedIn(bool bEnabled)
	{
		const TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
		Object->SetBoolField(TEXT("enabled"), bEnabled);
		return TessaronSharedFiles::SaveStringAtomically(FTessaronJsonUtils::Serialize(Object), GetConsentFilePath());
	}
}
