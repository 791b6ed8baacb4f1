#pragma once

// Http/ is the MCP transport only: sessions, requests and replies around a call. What a tool does lives in
// Registry/ or its part's folder, so a change to the transport never reaches a tool.

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "HttpServerRequest.h"
#include "TessaronSettings.h"

struct FTessaronAsyncJob;

// Pieces shared by the source files of FTessaronHttpServer.
namespace TessaronHttpServerPrivate
{
	// The protocol revision whose requests carry their own "_meta" block instead of a session.
	inline constexpr const TCHAR* StatelessProtocolVersion = TEXT("2026-07-28");
	inline constexpr const TCHAR* MetaProtocolVersionKey = TEXT("io.modelcontextprotocol/protocolVersion");
	inline constexpr const TCHAR* MetaClientCapabilitiesKey = TEXT("io.modelcontextprotocol/clientCapabilities");
	inline constexpr const TCHAR* MetaServerInfoKey = TEXT("io.modelcontextprotocol/serverInfo");
	inline constexpr const TCHAR* TasksExtensionKey = TEXT("io.modelcontextprotocol/tasks");
	inline constexpr const TCHAR* SessionIdMember = TEXT("_tessaron_session_id");
	inline constexpr const TCHAR* ServerName = TEXT("dravik");

	// Method == Name without regard to case, without building an FString from Name (every request
	// compares its method with several names).
	inline bool MethodIs(const FString& Method, const TCHAR* Name)
	{
		return Method.Len() == FCString::Strlen(Name) && FCString::Stricmp(*Method, Name) == 0;
	}

	// First value of a request header (looked up as Name, then as LowerName); empty when absent.
	FString FirstHeaderValue(const FHttpServerRequest& Request, const TCHAR* Name, const TCHAR* LowerName);

	// http(s)://localhost, 127.x.x.x or [::1], optionally with a numeric port, nothing after it. Scheme and
	// host compare without regard to case.
	bool IsLoopbackOrigin(const FString& Origin);

	// localhost, 127.x.x.x or [::1], optionally with a numeric port ("127.0.0.1:9417"), nothing else; the
	// name compares without regard to case. The form of a Host header and of an origin's authority.
	bool IsLoopbackHost(const FString& HostAndPort);

	// The label of the active tool preset ("Full", "Scene Building", …); UnknownLabel without settings.
	FString GetActivePresetLabel(const TCHAR* UnknownLabel);

	// params._meta["io.modelcontextprotocol/clientCapabilities"].extensions has the tasks extension.
	bool ClientDeclaresTasks(const TSharedPtr<FJsonObject>& Params);

	// params._meta has "io.modelcontextprotocol/protocolVersion" of any type.
	bool HasStatelessMeta(const TSharedPtr<FJsonObject>& Params);

	bool IsProxyUserAgent(const FHttpServerRequest& Request);

	// {"tools":{"listChanged":false},"resources":{"subscribe":false,"listChanged":false},"prompts":{"listChanged":false}}
	TSharedPtr<FJsonObject> BuildServerCapabilities();

	// The task Job is, in the words of the revision the request speaks: "ttlMs" and "pollIntervalMs" for a stateless
	// request, "ttl" and "pollInterval" for a session client (2025-03-26, 2025-11-25), whose SDK rejects the
	// other spelling. Every task the server hands a client is made here.
	TSharedPtr<FJsonObject> TaskForRequest(const FTessaronAsyncJob& Job, bool bIncludeResult, const TSharedPtr<FJsonObject>& Params);

	// The -32021 error of a task method called without the tasks extension.
	TSharedPtr<FJsonObject> MakeTasksCapabilityError(const TSharedPtr<FJsonValue>& Id);

	// {"name":"dravik","version":<plug-in version>}
	TSharedPtr<FJsonObject> BuildServerInfo();

	// Adds what every successful result carries ("resultType", the server information in "_meta", and the
	// cache hints of the listing methods), each only when Result does not have it yet. The empty result of
	// a plain (not stateless) request gets no "resultType".
	void AddCommonResultMembers(const FString& Method, bool bStatelessRequest, const TSharedPtr<FJsonObject>& Result);
}

// The "instructions" text of initialize and server/discover, built from the live registries.
FString BuildServerInstructions();

// The roster part of the instructions: one line per namespace with a short description, the rest on
// wrapped "also" lines. Counts leave out what the tool preset hides.
void BuildNamespaceRoster(FString& OutRoster, int32& OutTotalActions, int32& OutNamespaceCount);

// Namespace name to its one-line description (keys compare without regard to case).
const TMap<FString, FString>& GetNamespaceShortDescriptions();

