/*
 * Signs the user in to VRoid Hub and hands out access tokens. BeginSignIn makes the verifier, the
 * state and the browser address, and in loopback mode parks the verifier under its state. The
 * callback route takes it back and gives it with the code to SubmitAuthorizationCode, which trades
 * both for an account. EnsureAuthenticated then serves the cached token, reading the account file
 * or refreshing first when needed. All of this shares one FState, in which a lock guards the
 * pending table alone and AccountGeneration tells a late refresh reply that the account has
 * changed.
 */
#include "AssetImport/Providers/VRoidHubAuth.h"

#include "AssetImport/AssetImportOrigins.h"
#include "AssetImport/OAuthClientConfig.h"
#include "AssetImportHttp.h"
#include "HAL/CriticalSection.h"
#include "Misc/Base64.h"
#include "Misc/DateTime.h"
#include "Misc/Guid.h"
#include "Misc/ScopeLock.h"
#include "Modules/ModuleManager.h"
#include "TessaronCoreModule.h"
#include "TessaronHttpServer.h"
#include "TessaronLogCategories.h"
#include "TessaronPortChoice.h"
#include "TessaronSettings.h"
#include "Instance/TessaronSharedFiles.h"

#include <openssl/evp.h>

namespace TessaronAssetImport::VRoidHubAuth
{
	namespace VRoidHubAuthState
	{
		const TCHAR* const DefaultBaseUrl = TEXT("https://hub.vroid.com");
		const TCHAR* const OutOfBandRedirectUri = TEXT("urn:ietf:wg:oauth:2.0:oob");
		const TCHAR* const Scope = TEXT("default");
		const TCHAR* const NotSignedInError = TEXT("not signed in — use Tools > Dravik > VRoid Hub > Sign in");

		// One started loopback sign-in, stored under its state. The browser address carries only
		// the hash of the verifier, so the verifier itself has to wait here until the redirect
		// comes back.
		struct FPendingSignIn
		{
			FString CodeVerifier;
			FDateTime ExpiresUtc;
		};

		// PendingLock covers Pending and nothing else. The other fields have no lock and must be
		// touched on the game thread only.
		struct FState
		{
			// Counts only while bLoaded is true. SignOut and ResetCachedAccount clear both
			// together.
			FVRoidHubAccount Account;
			bool bLoaded = false;
			// Callers waiting on a refresh already in flight: the service rotates refresh tokens, so a second
			// refresh with the old one would sign the user out.
			TArray<FTokenReadyCallback> RefreshWaiters;
			// True from the sending of a refresh request until FinishRefresh. While it is set,
			// Refresh queues its caller and sends nothing.
			bool bRefreshing = false;
			// Bumped by SignOut and by each new sign-in, so a refresh that answers afterwards neither signs the
			// user back in nor puts the old account's tokens over the new one.
			uint64 AccountGeneration = 0;
			FVRoidHubSignInCompleted SignInCompleted;

			FCriticalSection PendingLock;
			TMap<FString, FPendingSignIn> Pending;
		};

		// A function-local static is built on first use, and the language makes that construction
		// thread-safe, so the callback route and the game thread can both come here first.
		FState& State()
		{
			static FState Instance;
			return Instance;
		}

		FTessaronHttpServer* CoreHttpServer()
		{
			// Also answers while the core module starts or shuts down.
			FTessaronCoreModule* Core = FModuleManager::GetModulePtr<FTessaronCoreModule>(TEXT("TessaronCore"));
			return Core ? Core->GetHttpServer() : nullptr;
		}

		// Returns 0 when no server is running, which callers use as "no port".
		int32 BoundServerPort()
		{
			const FTessaronHttpServer* Server = CoreHttpServer();
			return Server && Server->IsRunning() && Server->GetPort() > 0 ? Server->GetPort() : 0;
		}

		// Loopback is also the mode when the settings object is not available.
		bool UsesLoopback()
		{
			const UTessaronSettings* Settings = UTessaronSettings::Get();
			return !Settings || Settings->bVRoidHubUseLoopback;
		}

		int64 NowUnixSeconds()
		{
			return FDateTime::UtcNow().ToUnixTimestamp();
		}

		// Under the lock: drops every pending sign-in whose expiry is at or before Now.
		void PurgeExpired(const FDateTime& Now)
		{
			for (auto It = State().Pending.CreateIterator(); It; ++It)
			{
				if (It->Value.ExpiresUtc <= Now)
				{
					// Removing through the iterator keeps the walk valid; removing by key inside
					// this loop would change the map under it.
					It.RemoveCurrent();
				}
			}
		}

		// Each GUID gives 16 bytes. Two give 32 bytes and so 43 characters, the shortest verifier
		// PKCE allows; one gives 22 characters, used for the state.
		FString NewGuidBytesBase64Url(int32 GuidCount)
		{
			TArray<uint8> Bytes;
			for (int32 Index = 0; Index < GuidCount; ++Index)
			{
				const FGuid Guid = FGuid::NewGuid();
				for (const uint32 Part : { Guid.A, Guid.B, Guid.C, Guid.D })
				{
					// The GUID's memory as the engine lays it out: four little-endian words.
					for (int32 Shift = 0; Shift < 32; Shift += 8)
					{
						// Lowest byte first: 0x11223344 is added as 44, 33, 22, 11.
						Bytes.Add(static_cast<uint8>((Part >> Shift) & 0xFF));
					}
				}
			}
			return EncodeBase64Url(Bytes.GetData(), Bytes.Num());
		}

		TMap<FString, FString> ApiVersionHeader()
		{
			TMap<FString, FString> Headers;
			Headers.Add(TEXT("X-Api-Version"), TEXT("11"));
			return Headers;
		}

		// The fields every token request starts with, in the order the service documents.
		TMap<FString, FString> TokenForm(const TCHAR* GrantType)
		{
			TMap<FString, FString> Form;
			Form.Add(TEXT("client_id"), GetEffectiveClientId());
			Form.Add(TEXT("client_secret"), GetEffectiveClientSecret());
			// OAuth compares this with the redirect URI of the authorize request, so both are
			// built by the same function.
			Form.Add(TEXT("redirect_uri"), GetEffectiveRedirectUri());
			Form.Add(TEXT("grant_type"), GrantType);
			return Form;
		}

		void PostTokenForm(const TMap<FString, FString>& Form, AssetImportHttp::FJsonCallback OnReply)
		{
			AssetImportHttp::PostForm(GetBaseUrl() + TEXT("/oauth/token"), ApiVersionHeader(), Form, MoveTemp(OnReply));
		}

		// Ends a refresh for everyone who waited on it. The list is moved out and the flag cleared
		// before the first call, because a waiter may ask for a token again and so start a new
		// refresh or add to the list while this loop runs.
		void FinishRefresh(bool bOk, const FVRoidHubAccount& Account, const FString& Error)
		{
			TArray<FTokenReadyCallback> Waiters = MoveTemp(State().RefreshWaiters);
			State().RefreshWaiters.Reset();
			State().bRefreshing = false;
			for (FTokenReadyCallback& Waiter : Waiters)
			{
				Waiter(bOk, bOk ? Account.AccessToken : FString(), bOk ? Account : FVRoidHubAccount(), bOk ? FString() : Error);
			}
		}

		// Joins the refresh in flight or starts one. If three callers arrive while the token is
		// stale, one request is sent and all three are answered by the same FinishRefresh.
		void Refresh(FTokenReadyCallback OnReady)
		{
			FState& S = State();
			if (S.Account.RefreshToken.IsEmpty())
			{
				OnReady(false, FString(), FVRoidHubAccount(), TEXT("token expired and no refresh_token is available — sign in again"));
				return;
			}
			// Queued before the flag is tested, so the caller that starts the request is answered
			// in the same way as those that join it.
			S.RefreshWaiters.Add(MoveTemp(OnReady));
			if (S.bRefreshing)
			{
				return;
			}
			S.bRefreshing = true;
			// Copied, because the cached account may be replaced or cleared before the reply
			// arrives, and the reply still needs the old refresh token and user fields.
			const FVRoidHubAccount Previous = S.Account;
			const uint64 GenerationBefore = S.AccountGeneration;
			TMap<FString, FString> Form = TokenForm(TEXT("refresh_token"));
			Form.Add(TEXT("refresh_token"), Previous.RefreshToken);
			PostTokenForm(Form, [Previous, GenerationBefore](bool bSuccess, const TSharedPtr<FJsonObject>& Json, const FString& Error)
			{
				// Tested before bSuccess, since even a failed refresh of the old account says
				// nothing about the new one. After a sign-out the waiters fail as not signed in;
				// after a new sign-in they get its token. The reply's own tokens are dropped in
				// both cases.
				if (State().AccountGeneration != GenerationBefore)
				{
					// The waiters get whoever is signed in now.
					const FVRoidHubAccount Current = State().bLoaded ? State().Account : FVRoidHubAccount();
					FinishRefresh(!Current.AccessToken.IsEmpty(), Current, NotSignedInError);
					return;
				}
				// A failure leaves the cached account and its file as they were, so a later call
				// can try the same refresh token again.
				if (!bSuccess)
				{
					FinishRefresh(false, FVRoidHubAccount(), Error);
					return;
				}
				FVRoidHubAccount Renewed;
				if (!ReadTokenResponse(Json, NowUnixSeconds(), Renewed))
				{
					FinishRefresh(false, FVRoidHubAccount(), TEXT("refresh response missing access_token"));
					return;
				}
				// A service that does not rotate refresh tokens leaves the field out: the old one stays good.
				if (Renewed.RefreshToken.IsEmpty())
				{
					Renewed.RefreshToken = Previous.RefreshToken;
				}
				// A token reply carries no user fields; without these copies each refresh would
				// blank the name.
				Renewed.UserId = Previous.UserId;
				Renewed.UserName = Previous.UserName;
				SavePersistedAccount(Renewed);
				// The cache is updated before the waiters run, so one that asks for a token again
				// sees the renewed account.
				State().Account = Renewed;
				State().bLoaded = true;
				FinishRefresh(true, Renewed, FString());
			});
		}

		// Reads the account file once it is needed. A failed load leaves bLoaded false, so the
		// next call tries the file again; after a good one the cache is used until it is cleared.
		void LoadIfNeeded()
		{
			FState& S = State();
			if (!S.bLoaded)
			{
				FVRoidHubAccount Loaded;
				if (LoadPersistedAccount(Loaded))
				{
					S.Account = Loaded;
					S.bLoaded = true;
				}
			}
		}
	}

	using namespace VRoidHubAuthState;

	// The authorize, token and revoke addresses and the origin test in AddBearerHeader all start
	// from this value, so an override moves them together.
	FString GetBaseUrl()
	{
		return AssetImportOrigins::BaseFromEnvironment(TEXT("DRAVIK_VROIDHUB_URL"), DefaultBaseUrl);
	}

	FString GetEffectiveClientId()
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		return TessaronOAuthClients::Effective(Settings ? Settings->VRoidHubApplicationIdOverride : FString(), TessaronOAuthClients::VRoidHubApplicationIdKey);
	}

	FString GetEffectiveClientSecret()
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		return TessaronOAuthClients::Effective(Settings ? Settings->VRoidHubApplicationSecretOverride : FString(), TessaronOAuthClients::VRoidHubApplicationSecretKey);
	}

	// The bound port wins over the configured one because the browser must reach the port that
	// really listens: with ServerPort 9417 and a server bound to 9418, the redirect names 9418.
	// FallbackPort serves only when there are no settings.
	int32 GetRedirectPort()
	{
		if (const int32 Bound = BoundServerPort())
		{
			return Bound;
		}
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		return Settings ? TessaronPortChoice::UsableServerPort(Settings->ServerPort) : FallbackPort;
	}

	FString GetEffectiveRedirectUri()
	{
		return UsesLoopback() ? FString::Printf(TEXT("http://127.0.0.1:%d/web/%s"), GetRedirectPort(), CallbackRouteName) : FString(OutOfBandRedirectUri);
	}

	bool HasClientCredentials()
	{
		return !GetEffectiveClientId().IsEmpty() && !GetEffectiveClientSecret().IsEmpty();
	}

	FString NotConfiguredError()
	{
		return TEXT("VRoid Hub OAuth client is not configured (the plug-in's Config/DefaultDravik.ini [OAuthClients] application id/secret are empty and no settings override is set)");
	}

	// Standard Base64 pads to a multiple of four, and at most one of the two removals finds
	// anything. 32 bytes give 44 characters ending in one "=", leaving 43; 16 bytes give 24 ending
	// in "==", leaving 22.
	FString EncodeBase64Url(const uint8* Bytes, int32 Count)
	{
		FString Text = FBase64::Encode(Bytes, static_cast<uint32>(Count));
		Text.ReplaceInline(TEXT("+"), TEXT("-"), ESearchCase::CaseSensitive);
		Text.ReplaceInline(TEXT("/"), TEXT("_"), ESearchCase::CaseSensitive);
		Text.RemoveFromEnd(TEXT("=="));
		Text.RemoveFromEnd(TEXT("="));
		return Text;
	}

	// Returns an empty string if the digest fails. A SHA-256 digest has 32 bytes, so the challenge
	// has 43 characters.
	FString MakeCodeChallenge(const FString& CodeVerifier)
	{
		const FTCHARToUTF8 Utf8(*CodeVerifier);
		// Sized for the largest digest the library makes; Length tells how many bytes were really
		// written.
		uint8 Digest[EVP_MAX_MD_SIZE];
		unsigned int Length = 0;
		if (EVP_Digest(Utf8.Get(), static_cast<size_t>(Utf8.Length()), Digest, &Length, EVP_sha256(), nullptr) != 1)
		{
			return FString();
		}
		return EncodeBase64Url(Digest, static_cast<int32>(Length));
	}

	bool ReadTokenResponse(const TSharedPtr<FJsonObject>& Json, int64 NowUnix, FVRoidHubAccount& OutAccount)
	{
		if (!Json.IsValid())
		{
			return false;
		}
		// Filled locally and copied at the end, so OutAccount is untouched when the reply is
		// refused.
		FVRoidHubAccount Account;
		Json->TryGetStringField(TEXT("access_token"), Account.AccessToken);
		Json->TryGetStringField(TEXT("refresh_token"), Account.RefreshToken);
		Json->TryGetStringField(TEXT("token_type"), Account.TokenType);
		int64 Created = 0;
		Json->TryGetNumberField(TEXT("created_at"), Created);
		Json->TryGetNumberField(TEXT("expires_in"), Account.ExpiresIn);
		if (Account.AccessToken.IsEmpty())
		{
			return false;
		}
		// A reply without a creation time counts from now. With created_at 1000 and expires_in
		// 3600, ExpiresAt becomes 4600.
		Account.CreatedAt = Created != 0 ? Created : NowUnix;
		// Saturated: the reply's numbers may be anything.
		Account.ExpiresAt = TessaronSharedFiles::SaturatingAdd(Account.CreatedAt, Account.ExpiresIn);
		if (Account.TokenType.IsEmpty())
		{
			Account.TokenType = TEXT("Bearer");
		}
		OutAccount = Account;
		return true;
	}

	// Each call makes a new verifier and state, so several sign-ins can be pending at once. In
	// out-of-band mode nothing is stored here: the caller keeps the returned verifier and passes
	// it on with the pasted code.
	FSignInRequest BeginSignIn()
	{
		FSignInRequest Request;
		Request.CodeVerifier = NewGuidBytesBase64Url(2);
		Request.State = NewGuidBytesBase64Url(1);
		const FString Challenge = MakeCodeChallenge(Request.CodeVerifier);
		const FString RedirectUri = GetEffectiveRedirectUri();
		const bool bLoopback = UsesLoopback();

		const UTessaronSettings* Settings = UTessaronSettings::Get();
		const int32 Bound = BoundServerPort();
		// Compared with the port the server was started from: a ServerPort out of range was replaced by the
		// default, and advice to bind it would name a port that is never bound.
		const int32 ConfiguredPort = bLoopback && Settings && Bound > 0 ? TessaronPortChoice::UsableServerPort(Settings->ServerPort) : 0;
		// A ConfiguredPort of 0 means there is nothing to compare: out-of-band mode, no settings
		// or no running server.
		if (ConfiguredPort > 0 && Bound != ConfiguredPort)
		{
			UE_LOG(LogVRoidHubAuth, Warning,
				TEXT("VRoid Hub sign-in is using redirect URI %s — this editor bound port %d, not the configured ServerPort %d (bAutoSelectPort). VRoid Hub will reject the sign-in unless that exact URI is registered on your OAuth app. Register it at %s/oauth/applications, or set bAutoSelectPort=false for this project so it always binds %d."),
				*RedirectUri, Bound, ConfiguredPort, *GetBaseUrl(), ConfiguredPort);
		}

		// Each value that is not fixed text is percent-encoded, as the redirect URI holds ":" and
		// "/". The challenge travels here; the verifier follows only in the token request, which
		// ties that request to this one.
		Request.AuthorizeUrl = FString::Printf(TEXT("%s%s?response_type=code&client_id=%s&redirect_uri=%s&scope=%s&state=%s&code_challenge=%s&code_challenge_method=S256"),
			*GetBaseUrl(), TEXT("/oauth/authorize"), *AssetImportHttp::PercentEncode(GetEffectiveClientId()), *AssetImportHttp::PercentEncode(RedirectUri),
			*AssetImportHttp::PercentEncode(Scope), *AssetImportHttp::PercentEncode(Request.State), *AssetImportHttp::PercentEncode(Challenge));

		if (bLoopback)
		{
			const FDateTime Now = FDateTime::UtcNow();
			FScopeLock Guard(&State().PendingLock);
			// Purging on each new sign-in keeps abandoned ones from piling up.
			PurgeExpired(Now);
			State().Pending.Add(Request.State, FPendingSignIn { Request.CodeVerifier, Now + FTimespan::FromSeconds(static_cast<double>(PendingSignInSeconds)) });
		}
		return Request;
	}

	// Lookup and removal happen under one lock, so a state works once: reloading the callback page
	// finds nothing and gets false.
	bool TakePendingSignIn(const FString& InState, FString& OutCodeVerifier)
	{
		const FDateTime Now = FDateTime::UtcNow();
		FScopeLock Guard(&State().PendingLock);
		PurgeExpired(Now);
		FPendingSignIn Taken;
		if (!State().Pending.RemoveAndCopyValue(InState, Taken))
		{
			return false;
		}
		OutCodeVerifier = Taken.CodeVerifier;
		return true;
	}

	bool IsPendingSignIn(const FString& InState)
	{
		const FDateTime Now = FDateTime::UtcNow();
		FScopeLock Guard(&State().PendingLock);
		PurgeExpired(Now);
		return State().Pending.Contains(InState);
	}

	// Counts without purging, so entries that expired since the last purge are still included.
	int32 NumPendingSignIns()
	{
		FScopeLock Guard(&State().PendingLock);
		return State().Pending.Num();
	}

	// Trades an authorization code for tokens and makes the result the current account, replacing
	// any earlier one. Missing credentials or an empty argument are answered at once without a
	// request.
	void SubmitAuthorizationCode(const FString& Code, const FString& CodeVerifier, FCodeExchangeCallback OnComplete)
	{
		if (!HasClientCredentials())
		{
			OnComplete(false, FVRoidHubAccount(), NotConfiguredError());
			return;
		}
		if (Code.IsEmpty() || CodeVerifier.IsEmpty())
		{
			OnComplete(false, FVRoidHubAccount(), TEXT("authorization code and code_verifier are both required"));
			return;
		}
		TMap<FString, FString> Form = TokenForm(TEXT("authorization_code"));
		Form.Add(TEXT("code"), Code);
		Form.Add(TEXT("code_verifier"), CodeVerifier);
		PostTokenForm(Form, [OnComplete = MoveTemp(OnComplete)](bool bSuccess, const TSharedPtr<FJsonObject>& Json, const FString& Error)
		{
			if (!bSuccess)
			{
				OnComplete(false, FVRoidHubAccount(), Error);
				return;
			}
			FVRoidHubAccount Account;
			if (!ReadTokenResponse(Json, NowUnixSeconds(), Account))
			{
				OnComplete(false, FVRoidHubAccount(), TEXT("/oauth/token response did not include an access_token"));
				return;
			}
			// A failed save is only logged: the sign-in still holds for this session, from memory.
			if (!SavePersistedAccount(Account))
			{
				UE_LOG(LogVRoidHubAuth, Warning, TEXT("Sign-in succeeded but persisting account.json failed; you'll have to re-auth next session."));
			}
			State().Account = Account;
			State().bLoaded = true;
			// Makes a refresh still in flight for the earlier account drop its reply. Cache and
			// counter are both set before OnComplete, which may ask for a token straight away.
			++State().AccountGeneration;
			OnComplete(true, Account, FString());
		});
	}

	void EnsureAuthenticated(FTokenReadyCallback OnReady)
	{
		LoadIfNeeded();
		const FState& S = State();
		if (!S.bLoaded || S.Account.AccessToken.IsEmpty())
		{
			OnReady(false, FString(), FVRoidHubAccount(), NotSignedInError);
			return;
		}
		// With ExpiresAt 4600 and a margin of 60, the token is served up to second 4539 and
		// refreshed from 4540 on. An ExpiresAt of 0 skips the test.
		if (S.Account.ExpiresAt != 0 && NowUnixSeconds() + RefreshMarginSeconds >= S.Account.ExpiresAt)
		{
			Refresh(MoveTemp(OnReady));
			return;
		}
		OnReady(true, S.Account.AccessToken, S.Account, FString());
	}

	// May read the account file but sends no request. An expired token still counts as signed in,
	// because a refresh may renew it.
	bool IsSignedIn()
	{
		LoadIfNeeded();
		return State().bLoaded && !State().Account.AccessToken.IsEmpty();
	}

	FString GetSignedInUserName()
	{
		return IsSignedIn() ? State().Account.UserName : FString();
	}

	// Signs out locally first, then asks the service to revoke the token. The user is signed out
	// here whatever the service answers.
	void SignOut()
	{
		FState& S = State();
		// Copied before the account is cleared, because the revoke request still needs it.
		const FString Token = S.bLoaded ? S.Account.AccessToken : FString();
		DeletePersistedAccount();
		S.Account = FVRoidHubAccount();
		S.bLoaded = false;
		++S.AccountGeneration;
		if (Token.IsEmpty() || !HasClientCredentials())
		{
			return;
		}
		// Built by hand because TokenForm would add a redirect URI and a grant type, which belong
		// to token requests.
		TMap<FString, FString> Form;
		Form.Add(TEXT("client_id"), GetEffectiveClientId());
		Form.Add(TEXT("client_secret"), GetEffectiveClientSecret());
		Form.Add(TEXT("token"), Token);
		AssetImportHttp::PostForm(GetBaseUrl() + TEXT("/oauth/revoke"), ApiVersionHeader(), Form, [](bool bSuccess, const TSharedPtr<FJsonObject>&, const FString& Error)
		{
			if (!bSuccess)
			{
				UE_LOG(LogVRoidHubAuth, Verbose, TEXT("VRoid Hub /oauth/revoke best-effort call failed (token will expire on its own): %s"), *Error);
			}
		});
	}

	FVRoidHubSignInCompleted& OnSignInCompleted()
	{
		return State().SignInCompleted;
	}

	bool AddBearerHeader(const FString& Url, const FString& AccessToken, TMap<FString, FString>& InOutHeaders)
	{
		if (AccessToken.IsEmpty() || !AssetImportOrigins::IsOnOrigin(Url, GetBaseUrl()))
		{
			return false;
		}
		InOutHeaders.Add(TEXT("Authorization"), TEXT("Bearer ") + AccessToken);
		return true;
	}

	void ResetCachedAccount()
	{
		State().Account = FVRoidHubAccount();
		State().bLoaded = false;
	}

	// A redirect that arrives afterwards is answered as an unknown state.
	void ForgetPendingSignIns()
	{
		FScopeLock Guard(&State().PendingLock);
		State().Pending.Reset();
	}
}
