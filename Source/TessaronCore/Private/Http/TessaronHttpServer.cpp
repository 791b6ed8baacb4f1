/*
 * Runs an HTTP server on one port, with built-in routes and web pages that can be added later.
 * Start gets a router, binds the built-in routes, starts the listeners and then connects to the
 * port itself to see whether it answers, retrying with growing delays; only after that can
 * BindWebRoute add pages below /web/. Their handlers run behind RefuseForeignRequest, which tests
 * Host and Origin with the in-place text parsers at the top. DeactivateRoutes undoes the bindings
 * and clears the running state, and Stop, Restart and a failed Start all rely on it. WebRouteLock
 * guards the list of page routes.
 */
#include "TessaronHttpServer.h"

#include "HAL/PlatformProcess.h"
#include "HttpServerModule.h"
#include "Internationalization/Regex.h"
#include "Misc/ScopeLock.h"
#include "SocketSubsystem.h"
#include "Sockets.h"
#include "Http/TessaronHttpServerInternal.h"
#include "TessaronJsonUtils.h"
#include "TessaronLog.h"
#include "TessaronToolRegistry.h"

namespace
{
	// TotalBackoffSeconds is worked out by hand from this count and the delays in Start, so a
	// change here has to be carried over there.
	constexpr int32 MaxStartAttempts = 10;
	// The sum of the back-off delays of a failed Start, rounded down, as the failure message gives it.
	constexpr int32 TotalBackoffSeconds = 47;

	// Every request's Host and Origin pass through these, so they read the text in place.
	TCHAR AsciiLowerChar(TCHAR Char)
	{
		return (Char >= TEXT('A') && Char <= TEXT('Z')) ? static_cast<TCHAR>(Char - TEXT('A') + TEXT('a')) : Char;
	}

	bool EqualsAsciiNoCase(const TCHAR* Text, int32 Len, const TCHAR* Lower)
	{
		for (int32 Index = 0; Index < Len; ++Index)
		{
			// The test for 0 comes first so that a longer Text never reads past the end of Lower.
			// Lower has to be given in lower case, as only Text is folded.
			if (Lower[Index] == 0 || AsciiLowerChar(Text[Index]) != Lower[Index])
			{
				return false;
			}
		}
		// Rejects a mere prefix: 'local' matches five characters of 'localhost' but stops before
		// the 'h'.
		return Lower[Len] == 0;
	}

	// Up to MaxLen decimal digits, at least one; their value in OutValue.
	bool IsDigits(const TCHAR* Text, int32 Len, int32 MaxLen, int32& OutValue)
	{
		// The length cap also keeps the value well inside int32: callers pass 3 and 5, so it is at
		// most 99999. Leading zeros are accepted.
		if (Len == 0 || Len > MaxLen)
		{
			return false;
		}
		OutValue = 0;
		for (int32 Index = 0; Index < Len; ++Index)
		{
			if (Text[Index] < TEXT('0') || Text[Index] > TEXT('9'))
			{
				return false;
			}
			OutValue = OutValue * 10 + (Text[Index] - TEXT('0'));
		}
		return true;
	}

	// 127.x.x.x written as four decimal octets.
	bool IsLoopbackIpv4(const TCHAR* Host, int32 Len)
	{
		int32 Octets = 0;
		int32 Start = 0;
		for (int32 Index = 0; Index <= Len; ++Index)
		{
			if (Index < Len && Host[Index] != TEXT('.'))
			{
				continue;
			}
			int32 Value = 0;
			if (!IsDigits(Host + Start, Index - Start, 3, Value) || Value > 255)
			{
				return false;
			}
			if (Octets == 0 && !(Index - Start == 3 && Value == 127))
			{
				return false;
			}
			++Octets;
			Start = Index + 1;
		}
		return Octets == 4;
	}

	// Accepts a loopback host with an optional port. The whole text must be used up, so a path, a
	// user name or a trailing dot makes it fail.
	bool IsLoopbackHostText(const TCHAR* Text, int32 Len)
	{
		// The host runs to the closing bracket of an IPv6 literal, or else to the first colon.
		int32 HostEnd = 0;
		if (Len > 0 && Text[0] == TEXT('['))
		{
			while (HostEnd < Len && Text[HostEnd] != TEXT(']'))
			{
				++HostEnd;
			}
			if (HostEnd == Len)
			{
				return false;
			}
			// Steps over the bracket so that the host part includes both, as the comparison with
			// '[::1]' expects. In '[::1]:8080' HostEnd becomes 5 and points at the colon.
			++HostEnd;
		}
		else
		{
			while (HostEnd < Len && Text[HostEnd] != TEXT(':'))
			{
				++HostEnd;
			}
		}
		if (HostEnd < Len)
		{
			int32 PortValue = 0;
			// The host may be followed only by a colon and a port up to 65535: 'localhost:' fails
			// on the missing digits, '[::1]x' on the missing colon.
			if (Text[HostEnd] != TEXT(':') || !IsDigits(Text + HostEnd + 1, Len - HostEnd - 1, 5, PortValue) || PortValue > 65535)
			{
				return false;
			}
		}
		return EqualsAsciiNoCase(Text, HostEnd, TEXT("localhost")) || EqualsAsciiNoCase(Text, HostEnd, TEXT("[::1]"))
			|| IsLoopbackIpv4(Text, HostEnd);
	}
}

namespace TessaronHttpServerPrivate
{
	FString FirstHeaderValue(const FHttpServerRequest& Request, const TCHAR* Name, const TCHAR* LowerName)
	{
		const TArray<FString>* Values = Request.Headers.Find(Name);
		// An empty list under the first spelling also falls through to the lower-case one. The
		// caller cannot tell a missing header from an empty one, as both give an empty string.
		if (!Values || Values->Num() == 0)
		{
			Values = Request.Headers.Find(LowerName);
		}
		return (Values && Values->Num() > 0) ? (*Values)[0] : FString();
	}

	bool IsLoopbackOrigin(const FString& Origin)
	{
		const TCHAR* Text = *Origin;
		const int32 Len = Origin.Len();
		if (Len >= 7 && EqualsAsciiNoCase(Text, 7, TEXT("http://")))
		{
			return IsLoopbackHostText(Text + 7, Len - 7);
		}
		if (Len >= 8 && EqualsAsciiNoCase(Text, 8, TEXT("https://")))
		{
			return IsLoopbackHostText(Text + 8, Len - 8);
		}
		return false;
	}

	bool IsLoopbackHost(const FString& HostAndPort)
	{
		return IsLoopbackHostText(*HostAndPort, HostAndPort.Len());
	}

	FString GetActivePresetLabel(const TCHAR* UnknownLabel)
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		if (!Settings)
		{
			return UnknownLabel;
		}
		switch (Settings->ActivePreset)
		{
		case ETessaronToolPreset::Full: return TEXT("Full");
		case ETessaronToolPreset::SceneBuilding: return TEXT("Scene Building");
		case ETessaronToolPreset::Gameplay: return TEXT("Gameplay");
		case ETessaronToolPreset::Minimal: return TEXT("Minimal");
		case ETessaronToolPreset::Custom: return TEXT("Custom");
		}
		return UnknownLabel;
	}
}

using namespace TessaronHttpServerPrivate;

FTessaronHttpServer::FTessaronHttpServer() = default;

FTessaronHttpServer::~FTessaronHttpServer()
{
	if (bRunning)
	{
		// BindRoutes gives the router handlers with a raw pointer to this object, which does not
		// keep it alive, so they have to be unbound before it is gone.
		DeactivateRoutes();
		UE_LOG(LogTessaron, Log, TEXT("Tessaron MCP server stopped"));
	}
	RouteHandles.Empty();
	{
		FScopeLock ScopeLock(&WebRouteLock);
		WebRouteHandles.Empty();
	}
	Router.Reset();
}

bool FTessaronHttpServer::Start(int32 InPort)
{
	// A running server is left alone even if InPort differs; Restart is the way to change ports.
	if (bRunning)
	{
		UE_LOG(LogTessaron, Warning, TEXT("HTTP server already running on port %d"), Port);
		return true;
	}

	int32 SucceededAttempt = 0;
	for (int32 Attempt = 1; Attempt <= MaxStartAttempts; ++Attempt)
	{
		if (Attempt >= 2)
		{
			// Attempts 2 to 6 wait 0.5, 1, 2, 4 and 8 seconds, and the cap holds attempts 7 to 10
			// at 8. That sums to 47.5 seconds, during which the calling thread is blocked.
			const double Delay = FMath::Min(0.5 * FMath::Pow(2.0, static_cast<double>(Attempt - 2)), 8.0);
			UE_LOG(LogTessaron, Warning, TEXT("HTTP bind attempt %d/%d on port %d — waiting %.1fs"), Attempt, MaxStartAttempts, InPort, Delay);
			FPlatformProcess::Sleep(static_cast<float>(Delay));
			// Unbinds what the previous attempt bound; otherwise BindRoutes would register the
			// same paths again on top.
			DeactivateRoutes();
		}

		Router = FHttpServerModule::Get().GetHttpRouter(static_cast<uint32>(InPort), true);
		if (!Router.IsValid())
		{
			UE_LOG(LogTessaron, Warning, TEXT("GetHttpRouter failed on port %d (attempt %d)"), InPort, Attempt);
			continue;
		}

		BindRoutes();
		FHttpServerModule::Get().StartAllListeners();
		FPlatformProcess::Sleep(0.1f);
		if (ProbePort(InPort))
		{
			SucceededAttempt = Attempt;
			break;
		}
		UE_LOG(LogTessaron, Warning, TEXT("Port %d not listening after StartAllListeners (attempt %d)"), InPort, Attempt);
	}

	if (SucceededAttempt == 0)
	{
		UE_LOG(LogTessaron, Error, TEXT("Failed to bind Dravik MCP server on port %d after %d attempts (~%ds total)"), InPort, MaxStartAttempts, TotalBackoffSeconds);
		DeactivateRoutes();
		return false;
	}

	bRunning = true;
	Port = InPort;
	StartTime = FDateTime::UtcNow();
	UE_LOG(LogTessaron, Log, TEXT("Dravik MCP server listening on port %d (attempt %d)"), Port, SucceededAttempt);

	if (UTessaronSettings::Get())
	{
		const FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
		const TArray<FString> Namespaces = Registry.GetNamespaces();
		int32 ActionCount = 0;
		for (const FString& Namespace : Namespaces)
		{
			ActionCount += Registry.GetActions(Namespace).Num();
		}
		UE_LOG(LogTessaron, Log, TEXT("Dravik tool preset: %s — %d namespaces / %d actions visible"), *GetActivePresetLabel(TEXT("Unknown")),
			Namespaces.Num(), ActionCount);
	}
	return true;
}

void FTessaronHttpServer::Stop()
{
	if (!bRunning)
	{
		return;
	}
	DeactivateRoutes();
	UE_LOG(LogTessaron, Log, TEXT("Tessaron MCP server stopped"));
}

bool FTessaronHttpServer::Restart(int32 InPort)
{
	// Clears bRunning too, without which Start would return early and keep the old port.
	DeactivateRoutes();
	Router.Reset();
	return Start(InPort);
}

bool FTessaronHttpServer::ProbePort(int32 InPort)
{
	ISocketSubsystem* SocketSubsystem = ISocketSubsystem::Get(PLATFORM_SOCKETSUBSYSTEM);
	if (!SocketSubsystem)
	{
		return false;
	}
	TSharedRef<FInternetAddr> Address = SocketSubsystem->CreateInternetAddr();
	bool bValidIp = false;
	Address->SetIp(TEXT("127.0.0.1"), bValidIp);
	if (!bValidIp)
	{
		return false;
	}
	Address->SetPort(InPort);

	FSocket* Socket = SocketSubsystem->CreateSocket(NAME_Stream, TEXT("TessaronProbe"), false);
	if (!Socket)
	{
		return false;
	}
	bool bListening = false;
	// Non-blocking mode bounds the wait to 0.1 seconds. Connect's result is ignored there because
	// the connection is normally still in progress; the state after the wait decides. In the
	// blocking fallback the result of Connect is the answer.
	if (Socket->SetNonBlocking(true))
	{
		Socket->Connect(*Address);
		Socket->Wait(ESocketWaitConditions::WaitForWrite, FTimespan::FromSeconds(0.1));
		bListening = Socket->GetConnectionState() == SCS_Connected;
	}
	else
	{
		bListening = Socket->Connect(*Address);
	}
	Socket->Close();
	SocketSubsystem->DestroySocket(Socket);
	return bListening;
}

void FTessaronHttpServer::BindRoutes()
{
	if (!Router.IsValid())
	{
		return;
	}
	struct FRouteSpec
	{
		const TCHAR* Path;
		EHttpServerRequestVerbs Verb;
		bool (FTessaronHttpServer::*Handler)(const FHttpServerRequest&, const FHttpResultCallback&);
	};
	const FRouteSpec Routes[] = {
		{ TEXT("/mcp"), EHttpServerRequestVerbs::VERB_POST, &FTessaronHttpServer::HandlePostMcp },
		{ TEXT("/mcp"), EHttpServerRequestVerbs::VERB_GET, &FTessaronHttpServer::HandleGetMcp },
		{ TEXT("/mcp"), EHttpServerRequestVerbs::VERB_DELETE, &FTessaronHttpServer::HandleDeleteMcp },
		{ TEXT("/mcp"), EHttpServerRequestVerbs::VERB_OPTIONS, &FTessaronHttpServer::HandleOptions },
		{ TEXT("/sse"), EHttpServerRequestVerbs::VERB_GET, &FTessaronHttpServer::HandleGetSse },
		{ TEXT("/sse"), EHttpServerRequestVerbs::VERB_OPTIONS, &FTessaronHttpServer::HandleOptions },
		{ TEXT("/health"), EHttpServerRequestVerbs::VERB_GET, &FTessaronHttpServer::HandleHealthCheck },
		{ TEXT("/health"), EHttpServerRequestVerbs::VERB_OPTIONS, &FTessaronHttpServer::HandleOptions },
	};
	for (const FRouteSpec& Route : Routes)
	{
		RouteHandles.Add(Router->BindRoute(FHttpPath(Route.Path), Route.Verb, FHttpRequestHandler::CreateRaw(this, Route.Handler)));
	}
}

void FTessaronHttpServer::DeactivateRoutes()
{
	if (Router.IsValid())
	{
		for (const FHttpRouteHandle& Handle : RouteHandles)
		{
			Router->UnbindRoute(Handle);
		}
		RouteHandles.Empty();
		// Held until the end of this block and meant for the web route list; RouteHandles is used
		// without it.
		FScopeLock ScopeLock(&WebRouteLock);
		for (const FHttpRouteHandle& Handle : WebRouteHandles)
		{
			Router->UnbindRoute(Handle);
		}
		WebRouteHandles.Empty();
	}
	RouteHandles.Empty();
	bRunning = false;
	Port = 0;
	UE_LOG(LogTessaron, Log, TEXT("Dravik MCP server stopped"));
}

FHttpRouteHandle FTessaronHttpServer::BindWebRoute(const FString& RelativePath, EHttpServerRequestVerbs Verbs, const FHttpRequestHandler& Handler)
{
	if (!bRunning || !Router.IsValid())
	{
		UE_LOG(LogTessaron, Warning, TEXT("BindWebRoute(%s) ignored — HTTP server not running yet"), *RelativePath);
		return nullptr;
	}
	FString Name = RelativePath;
	// All leading slashes go, so 'panel', '/panel' and '//panel' mount at the same '/web/panel',
	// and '/' alone is refused below.
	while (Name.StartsWith(TEXT("/")))
	{
		Name.RightChopInline(1);
	}
	if (Name.IsEmpty())
	{
		UE_LOG(LogTessaron, Warning, TEXT("BindWebRoute called with empty relative path"));
		return nullptr;
	}

	const FString FullPath = FString::Printf(TEXT("/web/%s"), *Name);
	// Pages get the same refusal of foreign hosts and web origins as the built-in routes, before their handler runs.
	const FHttpRequestHandler Guarded = FHttpRequestHandler::CreateLambda(
		[this, Handler](const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)
		{
			if (RefuseForeignRequest(Request, OnComplete))
			{
				// True tells the router that the request has been dealt with, since the refusal
				// has already been sent.
				return true;
			}
			return Handler.IsBound() && Handler.Execute(Request, OnComplete);
		});
	FHttpRouteHandle Handle = Router->BindRoute(FHttpPath(FullPath), Verbs, Guarded);
	if (Handle.IsValid())
	{
		{
			FScopeLock ScopeLock(&WebRouteLock);
			WebRouteHandles.Add(Handle);
		}
		UE_LOG(LogTessaron, Log, TEXT("Mounted web route %s"), *FullPath);
	}
	else
	{
		UE_LOG(LogTessaron, Warning, TEXT("Failed to mount web route %s"), *FullPath);
	}
	return Handle;
}

void FTessaronHttpServer::UnbindWebRoute(const FHttpRouteHandle& Handle)
{
	if (!Handle.IsValid())
	{
		return;
	}
	if (Router.IsValid())
	{
		Router->UnbindRoute(Handle);
	}
	FScopeLock ScopeLock(&WebRouteLock);
	// The handle leaves the list as well, or DeactivateRoutes would later unbind it a second time.
	WebRouteHandles.RemoveAll([&Handle](const FHttpRouteHandle& Existing) { return Existing == Handle; });
}

void FTessaronHttpServer::AddCorsHeaders(FHttpServerResponse& Response, const FHttpServerRequest& Request) const
{
	// Every response carries these: their names and values are built once.
	static const FString AllowMethodsName = TEXT("Access-Control-Allow-Methods");
	static const TArray<FString> AllowMethods = { TEXT("GET, POST, DELETE, OPTIONS") };
	static const FString AllowHeadersName = TEXT("Access-Control-Allow-Headers");
	static const TArray<FString> AllowHeaders = { TEXT("Content-Type") };
	static const FString VaryName = TEXT("Vary");
	static const TArray<FString> Vary = { TEXT("Origin") };
	Response.Headers.Add(AllowMethodsName, AllowMethods);
	Response.Headers.Add(AllowHeadersName, AllowHeaders);
	// The grant below depends on the Origin that was sent, so caches must keep answers for
	// different origins apart.
	Response.Headers.Add(VaryName, Vary);

	const FString Origin = FirstHeaderValue(Request, TEXT("Origin"), TEXT("origin"));
	if (Origin.IsEmpty() || Origin.Equals(TEXT("null"), ESearchCase::IgnoreCase))
	{
		return;
	}
	static const FRegexPattern LoopbackOrigin(TEXT("^https?://(localhost|127\\.0\\.0\\.1|\\[::1\\])(:\\d+)?$"));
	FRegexMatcher Matcher(LoopbackOrigin, Origin);
	if (Matcher.FindNext())
	{
		// The header can name just one origin, so the caller's own is echoed, port included.
		Response.Headers.Add(TEXT("Access-Control-Allow-Origin"), { Origin });
	}
}

// Returns true when the request was refused and already answered through OnComplete; the caller
// must then not answer it again. On false nothing has been sent.
bool FTessaronHttpServer::RefuseForeignRequest(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete) const
{
	const TCHAR* RefusalBody = nullptr;
	// A page of another site whose name was rebound to 127.0.0.1 reaches the port with its own name as
	// Host, and with no Origin on a simple GET: only requests addressed to a loopback name or address
	// are served. HTTP/1.1 requires exactly one Host, so a request without one is refused too.
	const TArray<FString>* Hosts = Request.Headers.Find(TEXT("Host"));
	if (!Hosts || Hosts->Num() != 1 || !IsLoopbackHost((*Hosts)[0]))
	{
		UE_LOG(LogTessaron, Warning, TEXT("Refused a request for host %s"),
			Hosts && Hosts->Num() > 0 ? *FString::Join(*Hosts, TEXT(", ")) : TEXT("<none>"));
		RefusalBody = TEXT("{\"error\":\"Forbidden host — the Dravik MCP server answers only requests addressed to a loopback host (localhost, 127.0.0.1, [::1]).\"}");
	}
	else if (const TArray<FString>* Origins = Request.Headers.Find(TEXT("Origin")))
	{
		// Every Origin value counts: a browser page of another site must not reach the editor through a
		// second header line either.
		for (const FString& Origin : *Origins)
		{
			if (!Origin.IsEmpty() && !IsLoopbackOrigin(Origin))
			{
				UE_LOG(LogTessaron, Warning, TEXT("Refused a request from web origin %s"), *Origin);
				RefusalBody = TEXT("{\"error\":\"Forbidden origin — the Dravik MCP server accepts browser requests only from loopback origins (localhost, 127.0.0.1, [::1]).\"}");
				break;
			}
		}
	}
	if (!RefusalBody)
	{
		return false;
	}
	TUniquePtr<FHttpServerResponse> Response = MakeJsonResponse(RefusalBody, EHttpServerResponseCodes::Forbidden);
	AddCorsHeaders(*Response, Request);
	// A refused request is never granted an origin, whatever the echo rule would say.
	Response->Headers.Remove(TEXT("Access-Control-Allow-Origin"));
	OnComplete(MoveTemp(Response));
	return true;
}

TUniquePtr<FHttpServerResponse> FTessaronHttpServer::MakeJsonResponse(const FString& Body, EHttpServerResponseCodes Code)
{
	TUniquePtr<FHttpServerResponse> Response = FHttpServerResponse::Create(Body, TEXT("application/json"));
	Response->Code = Code;
	return Response;
}

// Packs all messages into one finished response rather than an open stream; no messages give an
// empty body with status Ok.
TUniquePtr<FHttpServerResponse> FTessaronHttpServer::MakeSseResponse(const TArray<TSharedPtr<FJsonObject>>& Messages)
{
	FString Body;
	for (const TSharedPtr<FJsonObject>& Message : Messages)
	{
		// Each event is a type line, a data line and a blank line that ends it. The format is line
		// based, so the JSON has to stay on one line to fit a single data field.
		Body += TEXT("event: message\ndata: ");
		Body += FTessaronJsonUtils::Serialize(Message);
		Body += TEXT("\n\n");
	}
	TUniquePtr<FHttpServerResponse> Response = FHttpServerResponse::Create(Body, TEXT("text/event-stream"));
	Response->Code = EHttpServerResponseCodes::Ok;
	return Response;
}
