#pragma once

// The VRoid Hub sign-in: OAuth authorization code with PKCE (S256), in loopback mode (the browser comes back
// to the editor's MCP server) or out-of-band (the user pastes the code). Tokens live in memory and in the
// project's Saved/Tessaron/VRoidHub/account.json; they are never logged nor put in an action result.
// Everything here runs on the game thread, except the pending sign-in table, which the callback route shares.

#include "CoreMinimal.h"
#include "Delegates/DelegateCombinations.h"
#include "Dom/JsonObject.h"
#include "Templates/Function.h"

namespace TessaronAssetImport
{
	struct FVRoidHubAccount
	{
		// Empty means not signed in.
		FString AccessToken;
		FString RefreshToken;
		FString TokenType;
		// Unix seconds.
		int64 CreatedAt = 0;
		int64 ExpiresIn = 0;
		// Unix seconds; 0 means no known expiry.
		int64 ExpiresAt = 0;
		// Never filled by a token reply.
		FString UserId;
		FString UserName;
	};
}

DECLARE_MULTICAST_DELEGATE_ThreeParams(FVRoidHubSignInCompleted, bool /*bSuccess*/, const FString& /*UserName*/, const FString& /*Error*/);

namespace TessaronAssetImport::VRoidHubAuth
{
	struct FSignInRequest
	{
		FString AuthorizeUrl;
		// 43 characters.
		FString CodeVerifier;
		// 22 characters.
		FString State;
	};

	using FCodeExchangeCallback = TFunction<void(bool bOk, const FVRoidHubAccount& Account, const FString& Error)>;
	using FTokenReadyCallback = TFunction<void(bool bOk, const FString& AccessToken, const FVRoidHubAccount& Account, const FString& Error)>;

	inline constexpr const TCHAR* CallbackRouteName = TEXT("tessaron-vroid-callback");
	inline constexpr int32 FallbackPort = 9417;
	inline constexpr int64 PendingSignInSeconds = 600;
	inline constexpr int64 RefreshMarginSeconds = 60;

	// DRAVIK_VROIDHUB_URL (https, or loopback http for the fakes), else the service's own origin. No trailing "/".
	FString GetBaseUrl();

	// The settings override when set, else the plug-in's Config/ value (empty in the source tree).
	FString GetEffectiveClientId();
	FString GetEffectiveClientSecret();
	FString GetEffectiveRedirectUri();
	bool HasClientCredentials();
	// Why a sign-in cannot start when HasClientCredentials is false.
	FString NotConfiguredError();

	FSignInRequest BeginSignIn();
	// OnComplete runs exactly once: at once when the outcome needs no request, else on the game thread.
	void SubmitAuthorizationCode(const FString& Code, const FString& CodeVerifier, FCodeExchangeCallback OnComplete);
	// A token valid for at least another minute, refreshed first when needed. OnReady runs exactly once.
	void EnsureAuthenticated(FTokenReadyCallback OnReady);
	bool IsSignedIn();
	FString GetSignedInUserName();
	void SignOut();
	FVRoidHubSignInCompleted& OnSignInCompleted();

	// Adds "Authorization: Bearer <token>" only when Url lies on the configured VRoid Hub origin; false
	// (headers untouched) for any other host, so a token never leaves for a link a reply pointed at.
	bool AddBearerHeader(const FString& Url, const FString& AccessToken, TMap<FString, FString>& InOutHeaders);

	FString GetPersistedAccountPath();
	bool LoadPersistedAccount(FVRoidHubAccount& Out);
	// Replaces the file in one step, readable by its owner only.
	bool SavePersistedAccount(const FVRoidHubAccount& Account);
	void DeletePersistedAccount();

	// The loopback callback page on the MCP server: mounted at start-up, unmounted (and every pending
	// sign-in forgotten) at shut-down.
	void InitializeWebRoutes();
	void ShutdownWebRoutes();

	// Building blocks, visible for tests.
	// Base64 with "-" and "_", without padding.
	FString EncodeBase64Url(const uint8* Bytes, int32 Count);
	// base64url(SHA-256(UTF-8 of the verifier)).
	FString MakeCodeChallenge(const FString& CodeVerifier);
	// The port the loopback redirect names: the running server's, else ServerPort, else 9417.
	int32 GetRedirectPort();
	// A token reply as an account: false when "access_token" is missing or empty.
	bool ReadTokenResponse(const TSharedPtr<FJsonObject>& Json, int64 NowUnixSeconds, FVRoidHubAccount& OutAccount);
	// Takes (and removes) the pending sign-in of State after purging the expired ones; false when unknown.
	bool TakePendingSignIn(const FString& State, FString& OutCodeVerifier);
	// Whether State names a pending sign-in (after purging the expired ones); it stays pending.
	bool IsPendingSignIn(const FString& State);
	int32 NumPendingSignIns();
	void ForgetPendingSignIns();
	// Forgets the cached account (not the file), so the next call reads the file again.
	void ResetCachedAccount();
}
