#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Misc/DateTime.h"

// The stored Epic sign-in that the Fab library needs. Signed in means a non-empty refresh token.
struct FFabAccount
{
	FString AccessToken;
	FString RefreshToken;
	// UTC; zero when never set.
	FDateTime AccessExpiresUtc;
	FString AccountId;
	FString DisplayName;
};

namespace TessaronFabAuth
{
	// <project>/Saved/Tessaron/Fab/account.json, absolute.
	FString AccountFilePath();
	// Fills what the account file holds (absent members leave fields as they were); true when the file is a
	// JSON object and the account then has a refresh token. No network.
	bool LoadAccount(FFabAccount& OutAccount);
	// The same reading, from text already loaded.
	bool ReadAccountText(const FString& Text, FFabAccount& InOutAccount);
	// Writes the account file (owner-only, replaced in one step), creating its folder.
	bool SaveAccount(const FFabAccount& Account);
	// Deletes the account file; nothing happens when there is none.
	void ClearAccount();
	bool IsLoggedIn();

	// The sign-in with Epic itself: the login page, the code exchange and the token refresh. All but
	// GetLoginUrl block on the account service and run on background workers only.
	FString GetLoginUrl();
	bool ExchangeAuthCode(const FString& AuthorizationCode, FFabAccount& InOutAccount, FString& OutError);
	bool Refresh(FFabAccount& InOutAccount, FString& OutError);
	bool EnsureValidToken(FString& OutAccessToken, FFabAccount& OutAccount, FString& OutError);

	// The Epic client: the settings' overrides, else the plug-in's Config/DefaultDravik.ini ([OAuthClients]
	// EpicClientId, EpicClientSecret), which ships empty. False with a "not configured" text when either
	// is missing.
	bool GetClientCredentials(FString& OutClientId, FString& OutClientSecret, FString& OutError);
	// "Basic " and the Base64 of "<id>:<secret>" in UTF-8.
	FString MakeBasicAuthorization(const FString& ClientId, const FString& ClientSecret);
	// One blocking form POST to the token endpoint (grant_type, the grant's credential, token_type=eg1). The
	// reply object is kept also on an HTTP error whose body was JSON. Refuses the game thread.
	bool PostTokenRequest(const FString& GrantType, const FString& CredentialField, const FString& Credential, TSharedPtr<FJsonObject>& OutReply, FString& OutError);
	// A token reply's members over the account: present strings replace fields; "expires_at", else
	// "expires_in" seconds from now, set the expiry.
	void ApplyTokenReply(const FJsonObject& Reply, FFabAccount& InOutAccount);
}
