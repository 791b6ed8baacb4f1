#include "TessaronHttpServer.h"

#include "HAL/PlatformProcess.h"
#include "Misc/App.h"
#include "Misc/Paths.h"
#include "Http/TessaronHttpServerInternal.h"
#include "TessaronJsonUtils.h"
#include "TessaronStartupProbes.h"
#include "TessaronToolRegistry.h"
#include "TessaronVersion.h"

using namespace TessaronHttpServerPrivate;

bool FTessaronHttpServer::HandleHealthCheck(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)
{
	if (RefuseForeignRequest(Request, OnComplete))
	{
		return true;
	}
	TSharedPtr<FJsonObject> Health = MakeShared<FJsonObject>();
	Health->SetStringField(TEXT("status"), TEXT("ok"));
	Health->SetNumberField(TEXT("port"), Port);
	Health->SetNumberField(TEXT("pid"), FPlatformProcess::GetCurrentProcessId());
	Health->SetStringField(TEXT("version"), Tessaron::PluginVersion);
	Health->SetStringField(TEXT("build_kind"), GetTessaronBuildKind());
	Health->SetStringField(TEXT("project_name"), FApp::GetProjectName());
	Health->SetStringField(TEXT("uproject_path"), FPaths::ConvertRelativePathToFull(FPaths::GetProjectFilePath()));
	Health->SetNumberField(TEXT("uptime_seconds"), static_cast<double>((FDateTime::UtcNow() - StartTime).GetTicks()) / 10000000.0);
	Health->SetNumberField(TEXT("tools_registered"), FTessaronToolRegistry::Get().GetActionCount());

	TUniquePtr<FHttpServerResponse> Response = MakeJsonResponse(FTessaronJsonUtils::Serialize(Health), EHttpServerResponseCodes::Ok);
	AddCorsHeaders(*Response, Request);
	OnComplete(MoveTemp(Response));
	return true;
}

bool FTessaronHttpServer::HandleGetSse(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)
{
	if (RefuseForeignRequest(Request, OnComplete))
	{
		return true;
	}
	TUniquePtr<FHttpServerResponse> Response = FHttpServerResponse::Create(TEXT("event: endpoint\ndata: \"/mcp\"\n\n"), TEXT("text/event-stream"));
	Response->Code = EHttpServerResponseCodes::Ok;
	AddCorsHeaders(*Response, Request);
	Response->Headers.Add(TEXT("Cache-Control"), { TEXT("no-cache") });
	Response->Headers.Add(TEXT("Connection"), { TEXT("keep-alive") });
	OnComplete(MoveTemp(Response));
	return true;
}

bool FTessaronHttpServer::HandleGetMcp(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)
{
	if (RefuseForeignRequest(Request, OnComplete))
	{
		return true;
	}
	TUniquePtr<FHttpServerResponse> Response = MakeJsonResponse(
		TEXT("{\"error\":\"GET is not supported on the MCP endpoint. POST JSON-RPC to /mcp; the deprecated HTTP+SSE transport is served from /sse.\"}"),
		EHttpServerResponseCodes::BadMethod);
	AddCorsHeaders(*Response, Request);
	OnComplete(MoveTemp(Response));
	return true;
}

bool FTessaronHttpServer::HandleDeleteMcp(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)
{
	if (RefuseForeignRequest(Request, OnComplete))
	{
		return true;
	}
	TUniquePtr<FHttpServerResponse> Response = MakeJsonResponse(
		TEXT("{\"error\":\"DELETE is not supported on the MCP endpoint — this server is stateless and mints no session to tear down.\"}"),
		EHttpServerResponseCodes::BadMethod);
	AddCorsHeaders(*Response, Request);
	OnComplete(MoveTemp(Response));
	return true;
}

bool FTessaronHttpServer::HandleOptions(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)
{
	if (RefuseForeignRequest(Request, OnComplete))
	{
		return true;
	}
	TUniquePtr<FHttpServerResponse> Response = FHttpServerResponse::Ok();
	// The engine documents its empty response as 204 in some versions; the preflight answer is 200.
	Response->Code = EHttpServerResponseCodes::Ok;
	AddCorsHeaders(*Response, Request);
	OnComplete(MoveTemp(Response));
	return true;
}
