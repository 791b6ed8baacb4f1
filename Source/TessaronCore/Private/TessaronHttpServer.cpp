#include "TessaronHttpServer.h"

#include "HAL/PlatformProcess.h"
#include "HttpServerModule.h"
#include "Internationalization/Regex.h"
#include "Misc/ScopeLock.h"
#include "SocketSubsystem.h"
#include "Sockets.h"
#include "TessaronHttpServerInternal.h"
#include "TessaronJsonUtils.h"
#include "TessaronLog.h"
#include "TessaronToolRegistry.h"

namespace
{
	constexpr int32 MaxStartAttempts = 10;
	// The sum of the back-off delays of a failed Start, rounded down, as the failure message gives it.
	constexpr int32 TotalBackoffSeconds = 47;

	// Lower-case ASCII copy, for the parts of an origin that compare without regard to case.
	FString AsciiLower(const FString& Text)
	{
		FString Out = Text;
		for (int32 Index = 0; Index < Out.Len(); ++Index)
		{
			TCHAR& Char = Out[Index];
			if (Char >= TEXT('A') && Char <= TEXT('Z'))
			{
				Char = static_cast<TCHAR>(Char - TEXT('A') + TEXT('a'));
			}
		}
		return Out;
	}

	bool IsDigits(const FString& Text, int32 MaxLen)
	{
		if (Text.IsEmpty() || Text.Len() > MaxLen)
		{
			return false;
		}
		for (int32 Index = 0; Index < Text.Len(); ++Index)
		{
			if (Text[Index] < TEXT('0') || Text[Index] > TEXT('9'))
			{
				return false;
			}
		}
		return true;
	}

	// 127.x.x.x written as four decimal octets.
	bool IsLoopbackIpv4(const FString& Host)
	{
		TArray<FString> Octets;
		Host.ParseIntoArray(Octets, TEXT("."), false);
		if (Octets.Num() != 4)
		{
			return false;
		}
		for (const FString& Octet : Octets)
		{
			if (!IsDigits(Octet, 3) || FCString::Atoi(*Octet) > 255)
			{
				return false;
			}
		}
		return Octets[0] == TEXT("127");
	}
}

namespace TessaronHttpServerPrivate
{
	FString FirstHeaderValue(const FHttpServerRequest& Request, const TCHAR* Name, const TCHAR* LowerName)
	{
		const TArray<FString>* Values = Request.Headers.Find(Name);
		if (!Values || Values->Num() == 0)
		{
			Values = Request.Headers.Find(LowerName);
		}
		return (Values && Values->Num() > 0) ? (*Values)[0] : FString();
	}

	bool IsLoopbackOrigin(const FString& Origin)
	{
		const FString Lower = AsciiLower(Origin);
		FString Rest;
		if (Lower.StartsWith(TEXT("http://"), ESearchCase::CaseSensitive))
		{
			Rest = Lower.RightChop(7);
		}
		else if (Lower.StartsWith(TEXT("https://"), ESearchCase::CaseSensitive))
		{
			Rest = Lower.RightChop(8);
		}
		else
		{
			return false;
		}

		FString Host = Rest;
		FString PortText;
		if (Rest.StartsWith(TEXT("["), ESearchCase::CaseSensitive))
		{
			const int32 Close = Rest.Find(TEXT("]"), ESearchCase::CaseSensitive);
			if (Close == INDEX_NONE)
			{
				return false;
			}
			Host = Rest.Left(Close + 1);
			const FString After = Rest.RightChop(Close + 1);
			if (!After.IsEmpty())
			{
				if (!After.StartsWith(TEXT(":"), ESearchCase::CaseSensitive))
				{
					return false;
				}
				PortText = After.RightChop(1);
				if (!IsDigits(PortText, 5))
				{
					return false;
				}
			}
		}
		else
		{
			int32 Colon = INDEX_NONE;
			if (Rest.FindChar(TEXT(':'), Colon))
			{
				Host = Rest.Left(Colon);
				PortText = Rest.RightChop(Colon + 1);
				if (!IsDigits(PortText, 5))
				{
					return false;
				}
			}
		}
		if (!PortText.IsEmpty() && FCString::Atoi(*PortText) > 65535)
		{
			return false;
		}
		return Host == TEXT("localhost") || Host == TEXT("[::1]") || IsLoopbackIpv4(Host);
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
			const double Delay = FMath::Min(0.5 * FMath::Pow(2.0, static_cast<double>(Attempt - 2)), 8.0);
			UE_LOG(LogTessaron, Warning, TEXT("HTTP bind attempt %d/%d on port %d — waiting %.1fs"), Attempt, MaxStartAttempts, InPort, Delay);
			FPlatformProcess::Sleep(static_cast<float>(Delay));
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
	// Pages get the same refusal of foreign web origins as the built-in routes, before their handler runs.
	const FHttpRequestHandler Guarded = FHttpRequestHandler::CreateLambda(
		[this, Handler](const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)
		{
			if (RefuseForeignOrigin(Request, OnComplete))
			{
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
	WebRouteHandles.RemoveAll([&Handle](const FHttpRouteHandle& Existing) { return Existing == Handle; });
}

void FTessaronHttpServer::AddCorsHeaders(FHttpServerResponse& Response, const FHttpServerRequest& Request) const
{
	Response.Headers.Add(TEXT("Access-Control-Allow-Methods"), { TEXT("GET, POST, DELETE, OPTIONS") });
	Response.Headers.Add(TEXT("Access-Control-Allow-Headers"), { TEXT("Content-Type") });
	Response.Headers.Add(TEXT("Vary"), { TEXT("Origin") });

	const FString Origin = FirstHeaderValue(Request, TEXT("Origin"), TEXT("origin"));
	if (Origin.IsEmpty() || Origin.Equals(TEXT("null"), ESearchCase::IgnoreCase))
	{
		return;
	}
	static const FRegexPattern LoopbackOrigin(TEXT("^https?://(localhost|127\\.0\\.0\\.1|\\[::1\\])(:\\d+)?$"));
	FRegexMatcher Matcher(LoopbackOrigin, Origin);
	if (Matcher.FindNext())
	{
		Response.Headers.Add(TEXT("Access-Control-Allow-Origin"), { Origin });
	}
}

bool FTessaronHttpServer::RefuseForeignOrigin(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete) const
{
	// Every Origin value counts: a browser page of another site must not reach the editor through a
	// second header line either.
	const TArray<FString>* Values = Request.Headers.Find(TEXT("Origin"));
	if (!Values)
	{
		return false;
	}
	for (const FString& Origin : *Values)
	{
		if (Origin.IsEmpty() || IsLoopbackOrigin(Origin))
		{
			continue;
		}
		UE_LOG(LogTessaron, Warning, TEXT("Refused a request from web origin %s"), *Origin);
		TUniquePtr<FHttpServerResponse> Response = MakeJsonResponse(
			TEXT("{\"error\":\"Forbidden origin — the Dravik MCP server accepts browser requests only from loopback origins (localhost, 127.0.0.1, [::1]).\"}"),
			EHttpServerResponseCodes::Forbidden);
		AddCorsHeaders(*Response, Request);
		// A refused origin is never granted, whatever the echo rule would say.
		Response->Headers.Remove(TEXT("Access-Control-Allow-Origin"));
		OnComplete(MoveTemp(Response));
		return true;
	}
	return false;
}

TUniquePtr<FHttpServerResponse> FTessaronHttpServer::MakeJsonResponse(const FString& Body, EHttpServerResponseCodes Code)
{
	TUniquePtr<FHttpServerResponse> Response = FHttpServerResponse::Create(Body, TEXT("application/json"));
	Response->Code = Code;
	return Response;
}

TUniquePtr<FHttpServerResponse> FTessaronHttpServer::MakeSseResponse(const TArray<TSharedPtr<FJsonObject>>& Messages)
{
	FString Body;
	for (const TSharedPtr<FJsonObject>& Message : Messages)
	{
		Body += TEXT("event: message\ndata: ");
		Body += FTessaronJsonUtils::Serialize(Message);
		Body += TEXT("\n\n");
	}
	TUniquePtr<FHttpServerResponse> Response = FHttpServerResponse::Create(Body, TEXT("text/event-stream"));
	Response->Code = EHttpServerResponseCodes::Ok;
	return Response;
}
