#include "AssetImport/Providers/TessaronFabAuth.h"

#include "AssetImport/ImportAccountFile.h"

namespace TessaronFabAuth
{
	FString AccountFilePath()
	{
		return TessaronImportAccountFile::PathFor(TEXT("Fab"));
	}

	namespace
	{
		bool ReadAccountJson(const TSharedPtr<FJsonObject>& Json, FFabAccount& InOutAccount)
		{
			if (!Json.IsValid())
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
	}

	bool ReadAccountText(const FString& Text, FFabAccount& InOutAccount)
	{
		return ReadAccountJson(TessaronImportAccountFile::ParseObject(Text), InOutAccount);
	}

	bool LoadAccount(FFabAccount& OutAccount)
	{
		TSharedPtr<FJsonObject> Json;
		TessaronImportAccountFile::Load(AccountFilePath(), Json);
		return ReadAccountJson(Json, OutAccount);
	}

	bool SaveAccount(const FFabAccount& Account)
	{
		TSharedRef<FJsonObject> Json = MakeShared<FJsonObject>();
		Json->SetStringField(TEXT("access_token"), Account.AccessToken);
		Json->SetStringField(TEXT("refresh_token"), Account.RefreshToken);
		Json->SetStringField(TEXT("account_id"), Account.AccountId);
		Json->SetStringField(TEXT("display_name"), Account.DisplayName);
		Json->SetStringField(TEXT("access_expires_utc"), Account.AccessExpiresUtc.ToIso8601());
		return TessaronImportAccountFile::Save(AccountFilePath(), Json) == TessaronImportAccountFile::ESave::Saved;
	}

	void ClearAccount()
	{
		TessaronImportAccountFile::Delete(AccountFilePath());
	}

	bool IsLoggedIn()
	{
		FFabAccount Account;
		return LoadAccount(Account) && !Account.RefreshToken.IsEmpty();
	}
}
