#pragma once

#include "CoreMinimal.h"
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
}
