#include "AssetImport/Providers/TessaronFabAuth.h"

#include "Dom/JsonObject.h"
#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Policies/CondensedJsonPrintPolicy.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"
#include "Instance/TessaronPlatformFiles.h"

namespace TessaronFabAuth
{
	FString AccountFilePath()
	{
		return FPaths::ConvertRelativePathToFull(FPaths::ProjectSavedDir() / TEXT("Tessaron") / TEXT("Fab") / TEXT("account.json"));
	}

	bool ReadAccountText(const FString& Text, FFabAccount& InOutAccount)
	{
		TSharedPtr<FJsonObject> Json;
		if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), Json) || !Json.IsValid())
		{
			return false;
		}
		Json->TryGetStringField(TEXT("access_token"), InOutAccount.AccessToken);
		Json->TryGetStringField(TEXT("refresh_token"), InOutAccount.RefreshToken);
		Json->TryGetStringField(TEXT("account_id"), InOutAccount.AccountId);
		Json->TryGetStringField(TEXT("display_name"), InOutAccount.DisplayName);
		FString Expiry;
		FDateTime Parsed;
		if (Json->TryGetStringField(TEXT("access_expires_utc"), Expiry) && !Expiry.IsEmpty() && FDateTime::ParseIso8601(*Expiry, Parsed))
		{
			InOutAccount.AccessExpiresUtc = Parsed;
		}
		// A file without a refresh token cannot sign anyone in.
		return !InOutAccount.RefreshToken.IsEmpty();
	}

	bool LoadAccount(FFabAccount& OutAccount)
	{
		FString Text;
		if (!FFileHelper::LoadFileToString(Text, *AccountFilePath(), FFileHelper::EHashOptions::None, FILEREAD_Silent))
		{
			return false;
		}
		return ReadAccountText(Text, OutAccount);
	}

	bool SaveAccount(const FFabAccount& Account)
	{
		TSharedRef<FJsonObject> Json = MakeShared<FJsonObject>();
		Json->SetStringField(TEXT("access_token"), Account.AccessToken);
		Json->SetStringField(TEXT("refresh_token"), Account.RefreshToken);
		Json->SetStringField(TEXT("account_id"), Account.AccountId);
		Json->SetStringField(TEXT("display_name"), Account.DisplayName);
		Json->SetStringField(TEXT("access_expires_utc"), Account.AccessExpiresUtc.ToIso8601());
		FString Text;
		if (!FJsonSerializer::Serialize(Json, TJsonWriterFactory<>::Create(&Text)))
		{
			return false;
		}
		const FString Path = AccountFilePath();
		IFileManager::Get().MakeDirectory(*FPaths::GetPath(Path), true);
		return TessaronPlatformFiles::SaveOwnerOnlyReplacing(Path, Text);
	}

	void ClearAccount()
	{
		const FString Path = AccountFilePath();
		if (IFileManager::Get().FileExists(*Path))
		{
			IFileManager::Get().Delete(*Path, false, true, true);
		}
	}

	bool IsLoggedIn()
	{
		FFabAccount Account;
		return LoadAccount(Account) && !Account.RefreshToken.IsEmpty();
	}
}
