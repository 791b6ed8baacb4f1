#include "AssetImport/Providers/VRoidHubAuth.h"

#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"
#include "TessaronLogCategories.h"
#include "Instance/TessaronPlatformFiles.h"

namespace TessaronAssetImport::VRoidHubAuth
{
	FString GetPersistedAccountPath()
	{
		return FPaths::ConvertRelativePathToFull(FPaths::ProjectSavedDir() / TEXT("Tessaron") / TEXT("VRoidHub") / TEXT("account.json"));
	}

	bool LoadPersistedAccount(FVRoidHubAccount& Out)
	{
		const FString Path = GetPersistedAccountPath();
		FString Text;
		if (!FFileHelper::LoadFileToString(Text, *Path, FFileHelper::EHashOptions::None, FILEREAD_Silent))
		{
			return false;
		}
		TSharedPtr<FJsonObject> Json;
		if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), Json) || !Json.IsValid())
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
		const FString Path = GetPersistedAccountPath();
		const FString Folder = FPaths::GetPath(Path);
		if (!IFileManager::Get().DirectoryExists(*Folder) && !IFileManager::Get().MakeDirectory(*Folder, true))
		{
			UE_LOG(LogVRoidHubAuth, Error, TEXT("Could not create %s for persisted VRoid Hub account"), *Folder);
			return false;
		}
		TSharedRef<FJsonObject> Json = MakeShared<FJsonObject>();
		Json->SetStringField(TEXT("access_token"), Account.AccessToken);
		Json->SetStringField(TEXT("refresh_token"), Account.RefreshToken);
		Json->SetStringField(TEXT("token_type"), Account.TokenType);
		Json->SetNumberField(TEXT("created_at"), static_cast<double>(Account.CreatedAt));
		Json->SetNumberField(TEXT("expires_in"), static_cast<double>(Account.ExpiresIn));
		Json->SetNumberField(TEXT("expires_at"), static_cast<double>(Account.ExpiresAt));
		Json->SetStringField(TEXT("user_id"), Account.UserId);
		Json->SetStringField(TEXT("user_name"), Account.UserName);
		FString Text;
		if (!FJsonSerializer::Serialize(Json, TJsonWriterFactory<>::Create(&Text)))
		{
			return false;
		}
		// The tokens are as good as a password: a temporary file renamed over the old one, owner-only.
		return TessaronPlatformFiles::SaveOwnerOnlyReplacing(Path, Text);
	}

	void DeletePersistedAccount()
	{
		const FString Path = GetPersistedAccountPath();
		if (IFileManager::Get().FileExists(*Path))
		{
			IFileManager::Get().Delete(*Path, false, true, true);
		}
	}
}
