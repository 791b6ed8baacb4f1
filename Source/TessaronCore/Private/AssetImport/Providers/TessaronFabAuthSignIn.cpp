#include "AssetImport/Providers/TessaronFabAuth.h"

#include "AssetImport/OAuthClientConfig.h"
#include "AssetImport/Providers/FabApi.h"
#include "AssetImportHttp.h"
#include "Async/Future.h"
#include "Misc/Base64.h"
#include "TessaronSettings.h"
#include "UObject/UObjectGlobals.h"

namespace TessaronFabAuthSignInLocal
{
	// Tokens younger than this are refreshed before use.
	constexpr double RefreshMarginSeconds = 300.0;
	const TCHAR* const NotSignedIn = TEXT("Not signed in to Epic/Fab. Run import.fab_login (call it with no args first for the login URL).");
	const TCHAR* const RefreshMissingAccess = TEXT("Refresh response missing access_token. The session may have been revoked — sign in again with import.fab_login.");

	bool ReadsAsNonEmptyString(const FJsonObject& Reply, const TCHAR* Field)
	{
		FString Value;
		return Reply.TryGetStringField(Field, Value) && !Value.IsEmpty();
	}
}

namespace TessaronFabAuth
{
	using namespace TessaronFabAuthSignInLocal;

	bool GetClientCredentials(FString& OutClientId, FString& OutClientSecret, FString& OutError)
	{
		const UTessaronSettings* Settings = GetDefault<UTessaronSettings>();
		OutClientId = TessaronOAuthClients::Effective(Settings != nullptr ? Settings->FabEpicClientIdOverride : FString(), TessaronOAuthClients::EpicClientIdKey);
		OutClientSecret = TessaronOAuthClients::Effective(Settings != nullptr ? Settings->FabEpicClientSecretOverride : FString(), TessaronOAuthClients::EpicClientSecretKey);
		if (OutClientId.IsEmpty() || OutClientSecret.IsEmpty())
		{
			OutError = FString::Printf(TEXT("Epic sign-in is not configured: no Epic OAuth client %s. Set Project Settings → Plugins → Dravik → Asset Import → Epic OAuth Client ID (override) and Client Secret (override), or [OAuthClients] EpicClientId and EpicClientSecret in the plug-in's Config/DefaultDravik.ini."),
				OutClientId.IsEmpty() ? TEXT("id") : TEXT("secret"));
			return false;
		}
		return true;
	}

	FString MakeBasicAuthorization(const FString& ClientId, const FString& ClientSecret)
	{
		const FString Joined = ClientId + TEXT(":") + ClientSecret;
		const FTCHARToUTF8 Utf8(*Joined, Joined.Len());
		TArray<uint8> Bytes;
		Bytes.Append(reinterpret_cast<const uint8*>(Utf8.Get()), Utf8.Length());
		return FString::Printf(TEXT("Basic %s"), *FBase64::Encode(Bytes));
	}

	FString GetLoginUrl()
	{
		FString ClientId;
		FString ClientSecret;
		FString Error;
		if (!GetClientCredentials(ClientId, ClientSecret, Error))
		{
			return FString();
		}
		const FString Web = FabEndpoints::EpicWeb();
		const FString CodePage = FString::Printf(TEXT("%s/id/api/redirect?clientId=%s&responseType=code"), *Web, *AssetImportHttp::PercentEncode(ClientId));
		return FString::Printf(TEXT("%s/id/login?redirectUrl=%s"), *Web, *AssetImportHttp::PercentEncode(CodePage));
	}

	bool PostTokenRequest(const FString& GrantType, const FString& CredentialField, const FString& Credential, TSharedPtr<FJsonObject>& OutReply, FString& OutError)
	{
		OutReply.Reset();
		FString ClientId;
		FString ClientSecret;
		if (!GetClientCredentials(ClientId, ClientSecret, OutError))
		{
			return false;
		}
		// The reply comes on the game thread: waiting there would never end.
		if (IsInGameThread())
		{
			OutError = TEXT("The Epic token request cannot wait on the game thread; it runs on a background worker.");
			return false;
		}
		TMap<FString, FString> Headers;
		Headers.Add(TEXT("Authorization"), MakeBasicAuthorization(ClientId, ClientSecret));
		TMap<FString, FString> Fields;
		Fields.Add(TEXT("grant_type"), GrantType);
		Fields.Add(CredentialField, Credential);
		Fields.Add(TEXT("token_type"), TEXT("eg1"));

		struct FTokenReply
		{
			bool bOk = false;
			TSharedPtr<FJsonObject> Json;
			FString Error;
		};
		TSharedRef<TPromise<FTokenReply>, ESPMode::ThreadSafe> Promise = MakeShared<TPromise<FTokenReply>, ESPMode::ThreadSafe>();
		TFuture<FTokenReply> Future = Promise->GetFuture();
		AssetImportHttp::PostForm(FabEndpoints::EpicAccount() + TEXT("/account/api/oauth/token"), Headers, Fields,
			[Promise](bool bOk, const TSharedPtr<FJsonObject>& Json, const FString& Error) { Promise->SetValue(FTokenReply { bOk, Json, Error }); });
		FTokenReply Reply = Future.Get();
		OutReply = Reply.Json;
		OutError = Reply.Error;
		return Reply.bOk;
	}

	void ApplyTokenReply(const FJsonObject& Reply, FFabAccount& InOutAccount)
	{
		Reply.TryGetStringField(TEXT("access_token"), InOutAccount.AccessToken);
		Reply.TryGetStringField(TEXT("refresh_token"), InOutAccount.RefreshToken);
		Reply.TryGetStringField(TEXT("account_id"), InOutAccount.AccountId);
		Reply.TryGetStringField(TEXT("displayName"), InOutAccount.DisplayName);
		FString ExpiresAt;
		if (Reply.TryGetStringField(TEXT("expires_at"), ExpiresAt) && !ExpiresAt.IsEmpty())
		{
			// An unreadable date leaves the expiry alone; "expires_in" is not a fallback for it.
			FDateTime Parsed;
			if (FDateTime::ParseIso8601(*ExpiresAt, Parsed))
			{
				InOutAccount.AccessExpiresUtc = Parsed;
			}
			return;
		}
		double ExpiresIn = 0.0;
		if (Reply.TryGetNumberField(TEXT("expires_in"), ExpiresIn) && ExpiresIn > 0.0)
		{
			InOutAccount.AccessExpiresUtc = FDateTime::UtcNow() + FTimespan(static_cast<int64>(FMath::FloorToDouble(ExpiresIn * 10000000.0 + 0.5)));
		}
	}

	bool ExchangeAuthCode(const FString& AuthorizationCode, FFabAccount& InOutAccount, FString& OutError)
	{
		if (AuthorizationCode.IsEmpty())
		{
			OutError = TEXT("Empty authorization_code.");
			return false;
		}
		TSharedPtr<FJsonObject> Reply;
		FString RequestError;
		if (!PostTokenRequest(TEXT("authorization_code"), TEXT("code"), AuthorizationCode, Reply, RequestError))
		{
			OutError = RequestError.IsEmpty() ? FString(TEXT("Token exchange failed.")) : RequestError;
			return false;
		}
		ApplyTokenReply(*Reply, InOutAccount);
		if (InOutAccount.RefreshToken.IsEmpty() || InOutAccount.AccessToken.IsEmpty())
		{
			OutError = TEXT("Token response missing access_token/refresh_token (authorization_code may be expired — codes are single-use and short-lived; fetch a fresh one).");
			return false;
		}
		if (!SaveAccount(InOutAccount))
		{
			OutError = FString::Printf(TEXT("Authenticated but failed to persist account to %s."), *AccountFilePath());
			return false;
		}
		return true;
	}

	bool Refresh(FFabAccount& InOutAccount, FString& OutError)
	{
		if (InOutAccount.RefreshToken.IsEmpty())
		{
			OutError = TEXT("No refresh token — sign in with import.fab_login first.");
			return false;
		}
		TSharedPtr<FJsonObject> Reply;
		FString RequestError;
		if (!PostTokenRequest(TEXT("refresh_token"), TEXT("refresh_token"), InOutAccount.RefreshToken, Reply, RequestError))
		{
			OutError = RequestError.IsEmpty() ? FString(TEXT("Token refresh failed.")) : RequestError;
			return false;
		}
		// A reply without a new access token must not pass as a refresh of the old one.
		if (!ReadsAsNonEmptyString(*Reply, TEXT("access_token")))
		{
			OutError = RefreshMissingAccess;
			return false;
		}
		ApplyTokenReply(*Reply, InOutAccount);
		// The new tokens are in the caller's record even when the file cannot be written.
		SaveAccount(InOutAccount);
		return true;
	}

	bool EnsureValidToken(FString& OutAccessToken, FFabAccount& OutAccount, FString& OutError)
	{
		OutAccount = FFabAccount();
		if (!LoadAccount(OutAccount))
		{
			OutError = NotSignedIn;
			return false;
		}
		const bool bFresh = !OutAccount.AccessToken.IsEmpty()
			&& FDateTime::UtcNow() + FTimespan::FromSeconds(RefreshMarginSeconds) < OutAccount.AccessExpiresUtc;
		if (!bFresh && !Refresh(OutAccount, OutError))
		{
			return false;
		}
		OutAccessToken = OutAccount.AccessToken;
		return !OutAccessToken.IsEmpty();
	}
}
