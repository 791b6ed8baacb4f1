#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "HAL/CriticalSection.h"
#include "HttpResultCallback.h"
#include "HttpRouteHandle.h"
#include "HttpServerRequest.h"
#include "HttpServerResponse.h"
#include "IHttpRouter.h"
#include "Misc/DateTime.h"

namespace TessaronPostBody
{
	struct FParsed;
}

// The editor's MCP endpoint: JSON-RPC 2.0 over HTTP on one loopback port ("/mcp", "/sse", "/health"),
// plus pages that other parts of the plug-in mount under "/web/". Owned by the core module; every
// route runs on the game thread, where the engine's HTTP server delivers requests (a large POST body
// is parsed on a worker first, and its requests run on the game thread).
class TESSARONCORE_API FTessaronHttpServer
{
public:
	FTessaronHttpServer();
	~FTessaronHttpServer();

	FTessaronHttpServer(const FTessaronHttpServer&) = delete;
	FTessaronHttpServer& operator=(const FTessaronHttpServer&) = delete;

	// Binds the routes on Port and confirms the listener, retrying with growing back-off (up to 10
	// attempts, blocking the caller). True when serving, also when it already was.
	bool Start(int32 InPort);
	void Stop();
	// Drops every route and the router, then starts again on InPort.
	bool Restart(int32 InPort);

	// True when something accepts a TCP connection on 127.0.0.1:InPort within 0.1 s.
	static bool ProbePort(int32 InPort);

	int32 GetPort() const { return Port; }
	bool IsRunning() const { return bRunning; }

	// Mounts Handler at "/web/<RelativePath>" for Verbs; null when the server is not running, the name
	// is empty or the router refused the binding.
	FHttpRouteHandle BindWebRoute(const FString& RelativePath, EHttpServerRequestVerbs Verbs, const FHttpRequestHandler& Handler);
	void UnbindWebRoute(const FHttpRouteHandle& Handle);

private:
	void BindRoutes();
	void DeactivateRoutes();

	void AddCorsHeaders(FHttpServerResponse& Response, const FHttpServerRequest& Request) const;
	static TUniquePtr<FHttpServerResponse> MakeJsonResponse(const FString& Body, EHttpServerResponseCodes Code);
	static TUniquePtr<FHttpServerResponse> MakeSseResponse(const TArray<TSharedPtr<FJsonObject>>& Messages);

	bool HandlePostMcp(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete);
	// Runs the parsed requests of a POST and completes it; on the game thread.
	bool AnswerPost(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete, const FString& SessionId, TessaronPostBody::FParsed&& Parsed);
	bool HandleGetMcp(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete);
	bool HandleDeleteMcp(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete);
	bool HandleOptions(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete);
	bool HandleGetSse(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete);
	bool HandleHealthCheck(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete);

	// Answers 403 when the request is not addressed to a loopback host (Host header) or carries a web
	// origin other than a loopback one; true when it did. Runs before anything else of a route.
	bool RefuseForeignRequest(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete) const;

	TSharedPtr<FJsonObject> ProcessJsonRpcRequest(const TSharedPtr<FJsonObject>& Request);

	TSharedPtr<FJsonObject> HandleInitialize(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params);
	TSharedPtr<FJsonObject> HandleDiscover(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params);
	TSharedPtr<FJsonObject> HandlePing(const TSharedPtr<FJsonValue>& Id);
	TSharedPtr<FJsonObject> HandleToolsList(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params);
	TSharedPtr<FJsonObject> HandleToolsCall(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params);
	TSharedPtr<FJsonObject> HandleTasksGet(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params);
	TSharedPtr<FJsonObject> HandleTasksUpdate(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params);
	TSharedPtr<FJsonObject> HandleTasksCancel(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params);
	TSharedPtr<FJsonObject> HandlePromptsList(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params);
	TSharedPtr<FJsonObject> HandlePromptsGet(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params);
	TSharedPtr<FJsonObject> HandleResourcesList(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params);
	TSharedPtr<FJsonObject> HandleResourcesRead(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params);

	TSharedPtr<IHttpRouter> Router;
	TArray<FHttpRouteHandle> RouteHandles;
	TArray<FHttpRouteHandle> WebRouteHandles;
	mutable FCriticalSection WebRouteLock;
	int32 Port = 0;
	bool bRunning = false;
	FDateTime StartTime;
	// Held for the server's life: work handed to other threads checks it (weakly) before coming back to the server.
	TSharedPtr<int32> Lifetime = MakeShared<int32>(0);
};
