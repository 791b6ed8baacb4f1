#include "AssetImport/Providers/VRoidHubAuth.h"

#include "AssetImport/ImportAccountFile.h"
#include "Misc/Paths.h"
#include "TessaronLogCategories.h"

namespace TessaronAssetImport::VRoidHubAuth
{
	FString GetPersistedAccountPath()
	{
		return TessaronImportAccountFile::PathFor(TEXT("VRoidHub"));
	}

	bool LoadPersistedAccount(FVRoidHubAccount& Out)
	{
		const FString Path = GetPersistedAccountPath();
		TSharedPtr<FJsonObject> Json;
		const TessaronImportAccountFile::ELoad Loaded = TessaronImportAccountFile::Load(Path, Json);
		if (Loaded == TessaronImportAccountFile::ELoad::Missing)
		{
			return false;
		}
		if (Loaded == TessaronImportAccountFile::ELoad::NotAnObject)
		{
			UE_LOG(LogVRoidHubAuth, Warning, TEXT("Failed to parse persisted VRoid Hub account at %s"), *Path);
			return false;
		}
		FVRoidHubAccount Account;
		Json->TryGetStringField(TEXT("access_token"), Account.AccessToken);
		Json->TryGetStringField(TEXT("refresh_token"), Account.RefreshToken);
		Json->TryGetStringField(TEXT("token_type"), Account.TokenType);
		Json->TryGetNumberField(TEXT("created_at"), Account.CreatedAt);
		Json->TryGetNumberField(TEXT("expires_in"), Account.ExpiresIn);
		Json->TryGetNumberField(TEXT("expires_at"), Account.ExpiresAt);
		Json->TryGetStringField(TEXT("user_id"), Account.UserId);
		Json->TryGetStringField(TEXT("user_name"), Account.UserName);
		if (Account.TokenType.IsEmpty())
		{
			Account.TokenType = TEXT("Bearer");
		}
		Out = Account;
		return !Account.AccessToken.IsEmpty();
	}

	bool SavePersistedAccount(const FVRoidHubAccount& Account)
	{
		TSharedRef<FJsonObject> Json = MakeShared<FJsonObject>();
		Json->SetStringField(TEXT("access_token"), Account.AccessToken);
		Json->SetStringField(TEXT("refresh_token"), Account.RefreshToken);
		Json->SetStringField(TEXT("token_type"), Account.TokenType);
		Json->SetNumberField(TEXT("created_at"), static_cast<double>(Account.CreatedAt));
		Json->SetNumberField(TEXT("expires_in"), static_cast<double>(Account.ExpiresIn));
		Json->SetNumberField(TEXT("expires_at"), static_cast<double>(Account.ExpiresAt));
		Json->SetStringField(TEXT("user_id"), Account.UserId);
		Json->SetStringField(TEXT("user_name"), Account.UserName);
		const FString Path = GetPersistedAccountPath();
		const TessaronImportAccountFile::ESave Saved = TessaronImportAccountFile::Save(Path, Json);
		if (Saved == TessaronImportAccountFile::ESave::NoFolder)
		{
			UE_LOG(LogVRoidHubAuth, Error, TEXT("Could not create %s for persisted VRoid Hub account"), *FPaths::GetPath(Path));
		}
		return Saved == TessaronImportAccountFile::ESave::Saved;
	}

	void DeletePersistedAccount()
	{
		TessaronImportAccountFile::Delete(GetPersistedAccountPath());
	}
}
