#include "Settings/TessaronUserConsent.h"

#include "Dom/JsonObject.h"
#include "Misc/Paths.h"
#include "TessaronInstanceFiles.h"
#include "TessaronJsonUtils.h"
#include "Instance/TessaronSharedFiles.h"

namespace TessaronUserConsent
{
	FString GetFilePath(const TCHAR* FileName)
	{
		return FPaths::Combine(TessaronInstanceFiles::GetUserDir(), FileName);
	}

	bool IsGiven(const TCHAR* FileName)
	{
		FString Text;
		if (!TessaronSharedFiles::LoadSharedFileToString(Text, GetFilePath(FileName)))
		{
			return false;
		}
		const TSharedPtr<FJsonObject> Object = FTessaronJsonUtils::Parse(Text);
		bool bEnabled = false;
		return Object.IsValid() && Object->HasTypedField<EJson::Boolean>(TEXT("enabled")) && Object->TryGetBoolField(TEXT("enabled"), bEnabled) && bEnabled;
	}

	bool Store(const TCHAR* FileName, bool bGiven)
	{
		const TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
		Object->SetBoolField(TEXT("enabled"), bGiven);
		return TessaronSharedFiles::SaveStringAtomically(FTessaronJsonUtils::Serialize(Object), GetFilePath(FileName));
	}
}
