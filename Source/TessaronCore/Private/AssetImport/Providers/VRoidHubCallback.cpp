/*
 * Serves the loopback page to which the browser returns after a VRoid Hub sign-in. HandleCallback
 * matches the returned state to a pending sign-in, starts the code exchange and answers the
 * browser; the outcome reaches OnSignInCompleted listeners through a later game-thread task.
 * InitializeWebRoutes needs a running HTTP server to mount the route, and ShutdownWebRoutes
 * removes it; both use the one static route handle to tell whether it is mounted.
 */
#include "AssetImport/Providers/VRoidHubAuth.h"

#include "Async/Async.h"
#include "HttpRouteHandle.h"
#include "HttpServerRequest.h"
#include "HttpServerResponse.h"
#include "Modules/ModuleManager.h"
#include "TessaronCoreModule.h"
#include "TessaronHttpServer.h"
#include "TessaronLogCategories.h"

namespace TessaronAssetImport::VRoidHubAuth
{
	namespace VRoidHubCallbackPage
	{
		const TCHAR* const HtmlContentType = TEXT("text/html; charset=utf-8");

		const TCHAR* const SuccessPage =
			TEXT("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Signed in to VRoid Hub</title><style>")
			TEXT("body{background:#1a1a1a;color:#eee;font-family:sans-serif;display:flex;align-items:center;justify-content:center;min-height:100vh;margin:0}")
			TEXT(".box{max-width:480px;padding:24px 32px;border:1px solid #444;border-radius:8px;text-align:center}")
			TEXT("</style></head><body><div class=\"box\"><h1>Signed in to VRoid Hub</h1>")
			TEXT("<p>Tessaron has received your authorization. You can close this window and return to the editor.</p></div></body></html>");

		// The only placeholder sits inside the code element.
		const TCHAR* const FailurePage =
			TEXT("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>VRoid Hub sign-in failed</title><style>")
			TEXT("body{background:#1a1a1a;color:#eee;font-family:sans-serif;display:flex;align-items:center;justify-content:center;min-height:100vh;margin:0}")
			TEXT(".box{max-width:560px;padding:24px 32px;border:1px solid #a44;border-radius:8px}h1{color:#f88}")
			TEXT("code{display:block;background:#000;color:#ddd;padding:12px;border-radius:4px;white-space:pre-wrap;word-break:break-word}")
			TEXT("</style></head><body><div class=\"box\"><h1>VRoid Hub sign-in failed</h1>")
			TEXT("<p>Tessaron couldn't complete the authorization. Return to the editor and try again.</p><code>%s</code></div></body></html>");

		// A valid handle means the route is mounted; both web route functions test it first.
		FHttpRouteHandle& RouteHandle()
		{
			static FHttpRouteHandle Handle;
			return Handle;
		}

		// The page shares the MCP endpoint's origin: the service's error text must not become markup there.
		FString EscapeHtml(const FString& Text)
		{
			FString Out;
			Out.Reserve(Text.Len());
			// One pass over the input, so the ampersand that starts a replacement is never escaped
			// a second time.
			for (const TCHAR Char : Text)
			{
				switch (Char)
				{
				case TEXT('&'): Out += TEXT("&amp;"); break;
				case TEXT('<'): Out += TEXT("&lt;"); break;
				case TEXT('>'): Out += TEXT("&gt;"); break;
				case TEXT('"'): Out += TEXT("&quot;"); break;
				case TEXT('\''): Out += TEXT("&#39;"); break;
				default: Out.AppendChar(Char); break;
				}
			}
			return Out;
		}

		void Answer(const FHttpResultCallback& OnComplete, const FString& Html, EHttpServerResponseCodes Code)
		{
			TUniquePtr<FHttpServerResponse> Response = FHttpServerResponse::Create(Html, HtmlContentType);
			Response->Code = Code;
			OnComplete(MoveTemp(Response));
		}

		void AnswerFailure(const FHttpResultCallback& OnComplete, const FString& Message)
		{
			// The message goes in as an argument, not as part of the format, so a percent sign in
			// it is printed as it stands.
			Answer(OnComplete, FString::Printf(FailurePage, *EscapeHtml(Message)), EHttpServerResponseCodes::BadRequest);
		}

		// Listeners run after the current request has been answered.
		void BroadcastLater(bool bOk, const FString& UserName, const FString& Error)
		{
			// The strings are captured by value, since the caller's own are gone by the time the
			// task runs.
			AsyncTask(ENamedThreads::GameThread, [bOk, UserName, Error]()
			{
				OnSignInCompleted().Broadcast(bOk, UserName, Error);
			});
		}

		// A missing parameter and an empty one both come back as an empty string.
		FString QueryValue(const FHttpServerRequest& Request, const TCHAR* Name)
		{
			const FString* Value = Request.QueryParams.Find(Name);
			return Value ? *Value : FString();
		}

		// Answers the browser once on each path and returns true even for a refused request, which
		// tells the server that the request was handled.
		bool HandleCallback(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)
		{
			const FString Code = QueryValue(Request, TEXT("code"));
			const FString State = QueryValue(Request, TEXT("state"));
			const FString Error = QueryValue(Request, TEXT("error"));

			// Tested first because an error redirect normally has no code and would otherwise be
			// reported as a missing parameter.
			if (!Error.IsEmpty())
			{
				const FString Message = FString::Printf(TEXT("VRoid Hub returned error: %s"), *Error);
				// Any page the user visits can send the browser here: only a sign-in this editor started (its
				// state comes back with the error) is reported.
				if (!State.IsEmpty() && IsPendingSignIn(State))
				{
					UE_LOG(LogVRoidHubAuth, Warning, TEXT("%s"), *Message);
					BroadcastLater(false, FString(), Message);
				}
				else
				{
					UE_LOG(LogVRoidHubAuth, Warning, TEXT("VRoid Hub callback: ignored an error for no sign-in this editor started"));
				}
				// The browser gets the failure page whether or not the state was known; only the
				// broadcast depends on it. The pending entry is left in place until it is used or
				// expires.
				AnswerFailure(OnComplete, Message);
				return true;
			}
			if (Code.IsEmpty() || State.IsEmpty())
			{
				const FString Message = TEXT("missing code or state query parameter");
				UE_LOG(LogVRoidHubAuth, Warning, TEXT("VRoid Hub callback rejected: %s"), *Message);
				AnswerFailure(OnComplete, Message);
				return true;
			}
			FString CodeVerifier;
			// Takes the entry before the exchange starts, so a repeated redirect with the same
			// state cannot start a second one.
			if (!TakePendingSignIn(State, CodeVerifier))
			{
				AnswerFailure(OnComplete, TEXT("unknown state — either the editor restarted between authorize and redirect, or this is a stale tab"));
				return true;
			}
			UE_LOG(LogVRoidHubAuth, Log, TEXT("VRoid Hub callback received valid state — exchanging code for token"));
			// The exchange may finish inside this call, for example when no client credentials are
			// set. BroadcastLater still puts the listeners behind the answer below.
			SubmitAuthorizationCode(Code, CodeVerifier, [](bool bOk, const FVRoidHubAccount& Account, const FString& ExchangeError)
			{
				BroadcastLater(bOk, bOk ? Account.UserName : FString(), ExchangeError);
			});
			// Sent without waiting for the token reply; how the exchange ended is known only to
			// the listeners.
			Answer(OnComplete, SuccessPage, EHttpServerResponseCodes::Ok);
			return true;
		}
	}

	using namespace VRoidHubCallbackPage;

	// Mounts the callback route. Calling it again is harmless to a mounted route, which is kept as
	// it is.
	void InitializeWebRoutes()
	{
		FTessaronCoreModule* Core = FModuleManager::GetModulePtr<FTessaronCoreModule>(TEXT("TessaronCore"));
		if (!Core)
		{
			// The lookup above finds only a module that is already loaded; this one loads it.
			Core = FModuleManager::LoadModulePtr<FTessaronCoreModule>(TEXT("TessaronCore"));
		}
		FTessaronHttpServer* Server = Core ? Core->GetHttpServer() : nullptr;
		if (!Server || !Server->IsRunning())
		{
			UE_LOG(LogVRoidHubAuth, Verbose, TEXT("InitializeWebRoutes deferred — HTTP server not running (loopback OAuth callback will be unavailable until restart)"));
			return;
		}
		if (RouteHandle().IsValid())
		{
			return;
		}
		RouteHandle() = Server->BindWebRoute(CallbackRouteName, EHttpServerRequestVerbs::VERB_GET, FHttpRequestHandler::CreateStatic(&HandleCallback));
		if (!RouteHandle().IsValid())
		{
			UE_LOG(LogVRoidHubAuth, Error, TEXT("Failed to mount VRoid Hub loopback callback — sign-in will require switching off bVRoidHubUseLoopback"));
		}
	}

	// Does nothing when no route was mounted.
	void ShutdownWebRoutes()
	{
		if (!RouteHandle().IsValid())
		{
			return;
		}
		FTessaronCoreModule* Core = FModuleManager::GetModulePtr<FTessaronCoreModule>(TEXT("TessaronCore"));
		if (FTessaronHttpServer* Server = Core ? Core->GetHttpServer() : nullptr)
		{
			// Must come before the reset below, as the server needs the handle to find the route.
			// If the server is already gone, only the handle is dropped.
			Server->UnbindWebRoute(RouteHandle());
		}
		RouteHandle().Reset();
		// With the route gone no redirect can be received, so the waiting verifiers have no
		// further use.
		ForgetPendingSignIns();
	}
}
