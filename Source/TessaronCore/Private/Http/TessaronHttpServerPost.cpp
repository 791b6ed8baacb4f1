/*
 * Takes JSON-RPC messages posted over HTTP, runs them and sends back one HTTP answer per post.
 * HandlePostMcp screens the request and parses the body, in place or on a worker, and AnswerPost
 * then runs on the result. AnswerPost checks the headers of a lone stateless message, passes the
 * messages one by one to ProcessJsonRpcRequest and turns the replies into a status and a body.
 * ProcessJsonRpcRequest checks the envelope and "_meta", picks the handler by method name and
 * completes a successful result. A null reply means "send nothing" throughout, which is how
 * notifications stay unanswered.
 */
#include "TessaronHttpServer.h"

#include "Http/TessaronHttpServerInternal.h"
#include "Async/Async.h"
#include "Http/TessaronPostBody.h"
#include "TessaronJsonUtils.h"
#include "TessaronLog.h"
#include "TessaronRestartLock.h"
#include "TessaronVersion.h"

using namespace TessaronHttpServerPrivate;

namespace
{
	// One key for both places AddCallerWarning writes to: a result's "_meta" and an error's
	// "data".
	const TCHAR* const WarningMember = TEXT("_tessaron_warning");
	const TCHAR* const ProxyWarningText = TEXT("Call Dravik through its MCP server (the stdio dravik_proxy), not this HTTP port directly — ports are per-editor and dynamic, and direct calls bypass instance selection and session/restart coordination.");

	// Null when "params" is absent or not an object. With "params":[1] the caller gets null too,
	// and ProcessJsonRpcRequest then goes on with an empty object.
	TSharedPtr<FJsonObject> GetParamsObject(const TSharedPtr<FJsonObject>& Request)
	{
		const TSharedPtr<FJsonObject>* Params = nullptr;
		if (Request->TryGetObjectField(TEXT("params"), Params) && Params && Params->IsValid())
		{
			return *Params;
		}
		return nullptr;
	}

	// Accepts null Params, so it can be chained onto GetParamsObject without a check in between.
	TSharedPtr<FJsonObject> GetMeta(const TSharedPtr<FJsonObject>& Params)
	{
		const TSharedPtr<FJsonObject>* Meta = nullptr;
		if (Params.IsValid() && Params->TryGetObjectField(TEXT("_meta"), Meta) && Meta && Meta->IsValid())
		{
			return *Meta;
		}
		return nullptr;
	}

	// The member as a JSON string; empty for any other type.
	FString StringMember(const TSharedPtr<FJsonObject>& Object, const FString& Key)
	{
		// The type is tested first because GetStringField converts scalars: without the test,
		// "name":5 would come back as "5" instead of empty.
		if (!Object.IsValid() || !Object->HasTypedField<EJson::String>(Key))
		{
			return FString();
		}
		return Object->GetStringField(Key);
	}

	FString HeaderValue(const FHttpServerRequest& Request, const TCHAR* Name)
	{
		// Header names compare without regard to case; the first value counts.
		const TArray<FString>* Values = Request.Headers.Find(Name);
		return (Values && Values->Num() > 0) ? (*Values)[0] : FString();
	}

	// AnswerPost sends an error made here with status 400 before any method has run.
	TSharedPtr<FJsonObject> EchoHeaderError(const TSharedPtr<FJsonValue>& Id, const FString& Message)
	{
		return FTessaronJsonUtils::ErrorResponse(Id, -32020, Message);
	}

	// Compares the headers of a lone stateless message with its body and returns the first
	// disagreement, or null when all agree. The order is protocol version, method, then target
	// name, so a client with several wrong headers hears of them one at a time.
	TSharedPtr<FJsonObject> ValidateStatelessHeaders(const FHttpServerRequest& Request, const TSharedPtr<FJsonValue>& Id, const FString& Method,
		const TSharedPtr<FJsonObject>& Params)
	{
		// Empty when the body's version is not a string. HasStatelessMeta accepts any type, so
		// such a message does get here, and a version header that is present then fails as a
		// mismatch against ''.
		const FString BodyVersion = StringMember(GetMeta(Params), MetaProtocolVersionKey);

		const FString VersionHeader = HeaderValue(Request, TEXT("MCP-Protocol-Version"));
		if (VersionHeader.IsEmpty())
		{
			return EchoHeaderError(Id, TEXT("Missing required header: MCP-Protocol-Version"));
		}
		if (!VersionHeader.Equals(BodyVersion, ESearchCase::IgnoreCase))
		{
			return EchoHeaderError(Id, FString::Printf(TEXT("Header mismatch: MCP-Protocol-Version header value '%s' does not match body value '%s'"),
				*VersionHeader, *BodyVersion));
		}

		const FString MethodHeader = HeaderValue(Request, TEXT("Mcp-Method"));
		if (MethodHeader.IsEmpty())
		{
			return EchoHeaderError(Id, TEXT("Missing required header: Mcp-Method"));
		}
		if (!MethodHeader.Equals(Method, ESearchCase::IgnoreCase))
		{
			return EchoHeaderError(Id, FString::Printf(TEXT("Header mismatch: Mcp-Method header value '%s' does not match body value '%s'"),
				*MethodHeader, *Method));
		}

		// The member of params that Mcp-Name has to repeat: a tools/call with params.name "a"
		// needs the header "a", a tasks/get needs its taskId there.
		FString TargetKey;
		if (Method.Equals(TEXT("tools/call"), ESearchCase::IgnoreCase) || Method.Equals(TEXT("prompts/get"), ESearchCase::IgnoreCase))
		{
			TargetKey = TEXT("name");
		}
		else if (Method.Equals(TEXT("resources/read"), ESearchCase::IgnoreCase))
		{
			TargetKey = TEXT("uri");
		}
		else if (Method.Equals(TEXT("tasks/get"), ESearchCase::IgnoreCase) || Method.Equals(TEXT("tasks/update"), ESearchCase::IgnoreCase)
			|| Method.Equals(TEXT("tasks/cancel"), ESearchCase::IgnoreCase))
		{
			TargetKey = TEXT("taskId");
		}
		else
		{
			// Other methods address no single target, so Mcp-Name is not looked at for them.
			return nullptr;
		}
		// A target that is missing from the body or not a string reads as empty. The header must
		// not be empty, so that case ends in the mismatch error below.
		const FString BodyValue = StringMember(Params, TargetKey);
		const FString NameHeader = HeaderValue(Request, TEXT("Mcp-Name"));
		if (NameHeader.IsEmpty())
		{
			return EchoHeaderError(Id, FString::Printf(TEXT("Missing required header: Mcp-Name (required for %s)"), *Method));
		}
		if (!NameHeader.Equals(BodyValue, ESearchCase::IgnoreCase))
		{
			return EchoHeaderError(Id, FString::Printf(TEXT("Header mismatch: Mcp-Name header value '%s' does not match body value '%s'"),
				*NameHeader, *BodyValue));
		}
		return nullptr;
	}

	// Sorts messages by their "_meta" and returns null when the message may run, either as a
	// session message or as a complete stateless one. Unlike the header check it runs for each
	// message of a batch, because ProcessJsonRpcRequest calls it.
	TSharedPtr<FJsonObject> ValidateStatelessMeta(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params)
	{
		const TSharedPtr<FJsonObject> Meta = GetMeta(Params);
		if (!Meta.IsValid())
		{
			// No "_meta" at all is the normal case of a session client.
			return nullptr;
		}
		if (Meta->HasTypedField<EJson::String>(MetaProtocolVersionKey))
		{
			const FString Version = Meta->GetStringField(MetaProtocolVersionKey);
			if (Version.Equals(StatelessProtocolVersion, ESearchCase::IgnoreCase))
			{
				// The capabilities must be present as an object, but may be empty: {} passes here,
				// and a method that needs an extension reports its absence itself.
				if (Meta->HasTypedField<EJson::Object>(MetaClientCapabilitiesKey))
				{
					return nullptr;
				}
				return FTessaronJsonUtils::ErrorResponse(Id, FTessaronJsonUtils::ErrInvalidParams,
					FString::Printf(TEXT("Missing required _meta field: %s"), MetaClientCapabilitiesKey));
			}
			// The error data lists what is supported beside what was requested, so a client can
			// choose another version without parsing the message text.
			TSharedPtr<FJsonObject> Data = MakeShared<FJsonObject>();
			Data->SetField(TEXT("supported"), FTessaronJsonUtils::StringArrayToJson({ StatelessProtocolVersion }));
			Data->SetStringField(TEXT("requested"), Version);
			return FTessaronJsonUtils::ErrorResponse(Id, -32022, FString::Printf(TEXT("Unsupported protocol version: %s"), *Version),
				MakeShared<FJsonValueObject>(Data));
		}
		// Reached when the version is absent or not a string. A member with the protocol's prefix
		// shows that a stateless request was meant; a version of the wrong type matches through
		// its own key. A "_meta" holding only other keys, such as "progressToken", belongs to a
		// session client and passes.
		for (const TPair<FString, TSharedPtr<FJsonValue>>& Member : Meta->Values)
		{
			if (Member.Key.StartsWith(TEXT("io.modelcontextprotocol/"), ESearchCase::IgnoreCase))
			{
				return FTessaronJsonUtils::ErrorResponse(Id, FTessaronJsonUtils::ErrInvalidParams,
					FString::Printf(TEXT("Missing required _meta field: %s"), MetaProtocolVersionKey));
			}
		}
		return nullptr;
	}

	// The warning for callers other than the proxy. It rides inside the reply (the result's "_meta", or the
	// error's "data") rather than beside "result": MCP clients check the JSON-RPC envelope strictly and
	// reject a reply with a member of its own at the top level.
	void AddCallerWarning(const TSharedPtr<FJsonObject>& Reply)
	{
		const TSharedPtr<FJsonObject>* Result = nullptr;
		if (Reply->TryGetObjectField(TEXT("result"), Result) && Result && Result->IsValid())
		{
			// An empty result (ping and its kind, sent plainly) must stay {} for the client to accept it.
			if ((*Result)->Values.Num() == 0)
			{
				return;
			}
			const TSharedPtr<FJsonObject>* Meta = nullptr;
			if (!(*Result)->TryGetObjectField(TEXT("_meta"), Meta) || !Meta || !Meta->IsValid())
			{
				(*Result)->SetObjectField(TEXT("_meta"), MakeShared<FJsonObject>());
				(*Result)->TryGetObjectField(TEXT("_meta"), Meta);
			}
			(*Meta)->SetStringField(WarningMember, ProxyWarningText);
			return;
		}
		const TSharedPtr<FJsonObject>* Error = nullptr;
		// Data that exists but is not an object has no room for a member, so it is left as it is
		// and the warning is dropped.
		if (Reply->TryGetObjectField(TEXT("error"), Error) && Error && Error->IsValid())
		{
			const TSharedPtr<FJsonValue> Data = (*Error)->TryGetField(TEXT("data"));
			if (!Data.IsValid())
			{
				TSharedPtr<FJsonObject> WarningData = MakeShared<FJsonObject>();
				WarningData->SetStringField(WarningMember, ProxyWarningText);
				(*Error)->SetObjectField(TEXT("data"), WarningData);
			}
			else if (Data->Type == EJson::Object)
			{
				Data->AsObject()->SetStringField(WarningMember, ProxyWarningText);
			}
		}
	}

	// Methods whose result the session-based protocol defines as empty.
	bool DefinesEmptyResult(const FString& Method)
	{
		return MethodIs(Method, TEXT("ping")) || MethodIs(Method, TEXT("logging/setLevel")) || MethodIs(Method, TEXT("resources/subscribe"))
			|| MethodIs(Method, TEXT("resources/unsubscribe"));
	}

	// The pointer leads into Reply's own tree, so it is good only while Reply lives and its
	// "error" member is not replaced.
	const TSharedPtr<FJsonObject>* ErrorObjectOf(const TSharedPtr<FJsonObject>& Reply)
	{
		const TSharedPtr<FJsonObject>* Error = nullptr;
		return (Reply->TryGetObjectField(TEXT("error"), Error) && Error && Error->IsValid()) ? Error : nullptr;
	}
}

namespace TessaronHttpServerPrivate
{
	void AddCommonResultMembers(const FString& Method, bool bStatelessRequest, const TSharedPtr<FJsonObject>& Result)
	{
		// Clients of the session-based protocol check an empty result strictly: {} and nothing more
		// ("Expected empty object"). Only stateless clients expect the common members there.
		if (!bStatelessRequest && DefinesEmptyResult(Method))
		{
			return;
		}
		// Every reply passes here: the keys are built once.
		static const FString ResultTypeKey = TEXT("resultType");
		static const FString MetaKey = TEXT("_meta");
		static const FString ServerInfoKey = MetaServerInfoKey;
		if (!Result->HasField(ResultTypeKey))
		{
			Result->SetStringField(ResultTypeKey, TEXT("complete"));
		}
		// A "_meta" set by the handler is extended rather than replaced, so the members it already
		// holds survive.
		const TSharedPtr<FJsonObject>* ExistingMeta = nullptr;
		TSharedPtr<FJsonObject> Meta;
		if (Result->TryGetObjectField(MetaKey, ExistingMeta) && ExistingMeta && ExistingMeta->IsValid())
		{
			Meta = *ExistingMeta;
		}
		else
		{
			Meta = MakeShared<FJsonObject>();
			Result->SetObjectField(MetaKey, Meta);
		}
		if (!Meta->HasField(ServerInfoKey))
		{
			Meta->SetObjectField(ServerInfoKey, BuildServerInfo());
		}

		// -1 stands for "no cache hints". It cannot be 0, because 0 is a real value below:
		// resources/read tells the client that its result is stale at once, while the listings may
		// be kept for 300000 ms, five minutes.
		int32 TtlMs = -1;
		if (MethodIs(Method, TEXT("server/discover")) || MethodIs(Method, TEXT("tools/list")) || MethodIs(Method, TEXT("prompts/list"))
			|| MethodIs(Method, TEXT("resources/list")))
		{
			TtlMs = 300000;
		}
		else if (MethodIs(Method, TEXT("resources/read")))
		{
			TtlMs = 0;
		}
		if (TtlMs >= 0)
		{
			if (!Result->HasField(TEXT("ttlMs")))
			{
				Result->SetNumberField(TEXT("ttlMs"), TtlMs);
			}
			if (!Result->HasField(TEXT("cacheScope")))
			{
				Result->SetStringField(TEXT("cacheScope"), TEXT("private"));
			}
		}
	}

	// Any type counts, so a version sent as a number is still treated as stateless and gets an
	// error, instead of passing for a session request.
	bool HasStatelessMeta(const TSharedPtr<FJsonObject>& Params)
	{
		const TSharedPtr<FJsonObject> Meta = GetMeta(Params);
		return Meta.IsValid() && Meta->HasField(MetaProtocolVersionKey);
	}

	// A substring match, so a version or other text around the name does no harm. A request
	// without the header counts as not from the proxy and gets the warning.
	bool IsProxyUserAgent(const FHttpServerRequest& Request)
	{
		return FirstHeaderValue(Request, TEXT("User-Agent"), TEXT("user-agent")).Contains(TEXT("TessaronProxy"), ESearchCase::IgnoreCase);
	}

	// The false flags tell clients to expect no change notices, so a client sees a changed list
	// only by asking again.
	TSharedPtr<FJsonObject> BuildServerCapabilities()
	{
		TSharedPtr<FJsonObject> Tools = MakeShared<FJsonObject>();
		Tools->SetBoolField(TEXT("listChanged"), false);
		TSharedPtr<FJsonObject> Resources = MakeShared<FJsonObject>();
		Resources->SetBoolField(TEXT("subscribe"), false);
		Resources->SetBoolField(TEXT("listChanged"), false);
		TSharedPtr<FJsonObject> Prompts = MakeShared<FJsonObject>();
		Prompts->SetBoolField(TEXT("listChanged"), false);

		TSharedPtr<FJsonObject> Capabilities = MakeShared<FJsonObject>();
		Capabilities->SetObjectField(TEXT("tools"), Tools);
		Capabilities->SetObjectField(TEXT("resources"), Resources);
		Capabilities->SetObjectField(TEXT("prompts"), Prompts);
		return Capabilities;
	}

	// The error data has the same nesting the client has to declare:
	// {"extensions":{"io.modelcontextprotocol/tasks":{}}} under "requiredCapabilities".
	TSharedPtr<FJsonObject> MakeTasksCapabilityError(const TSharedPtr<FJsonValue>& Id)
	{
		TSharedPtr<FJsonObject> Extensions = MakeShared<FJsonObject>();
		Extensions->SetObjectField(TasksExtensionKey, MakeShared<FJsonObject>());
		TSharedPtr<FJsonObject> Required = MakeShared<FJsonObject>();
		Required->SetObjectField(TEXT("extensions"), Extensions);
		TSharedPtr<FJsonObject> Data = MakeShared<FJsonObject>();
		Data->SetObjectField(TEXT("requiredCapabilities"), Required);
		return FTessaronJsonUtils::ErrorResponse(Id, -32021,
			TEXT("Missing required client capability: io.modelcontextprotocol/tasks. Declare the extension in params._meta[\"io.modelcontextprotocol/clientCapabilities\"].extensions, or use the dravik_get_async_job tool instead."),
			MakeShared<FJsonValueObject>(Data));
	}

	TSharedPtr<FJsonObject> BuildServerInfo()
	{
		TSharedPtr<FJsonObject> Info = MakeShared<FJsonObject>();
		Info->SetStringField(TEXT("name"), ServerName);
		Info->SetStringField(TEXT("version"), Tessaron::PluginVersion);
		return Info;
	}
}

// Returns true on every path, meaning the request is taken. The answer itself may come later
// through OnComplete, when the body goes to a worker.
bool FTessaronHttpServer::HandlePostMcp(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)
{
	// This stays first, so that a refused request neither counts as session activity nor has its
	// body parsed. OnComplete is not called here after a refusal, so RefuseForeignRequest has to
	// answer by itself.
	if (RefuseForeignRequest(Request, OnComplete))
	{
		return true;
	}
	const FString SessionId = FirstHeaderValue(Request, TEXT("X-Tessaron-Session"), TEXT("x-tessaron-session"));
	TessaronRestartLock::RecordActivity(SessionId);

	// A body of exactly the limit is still parsed here.
	if (Request.Body.Num() <= TessaronPostBody::MaxBytesParsedInPlace)
	{
		return AnswerPost(Request, OnComplete, SessionId, TessaronPostBody::Parse(Request.Body.GetData(), Request.Body.Num()));
	}

	// A large body (a base64 texture or sound, a long script) is counted and parsed on a worker, so the game thread
	// goes on serving /health and the editor meanwhile. The worker makes the tree and hands it over whole: no JSON
	// object is touched by two threads at once. The call itself runs on the game thread, like every other.
	TSharedRef<FHttpServerRequest> Head = MakeShared<FHttpServerRequest>();
	// Request is only a reference and may be gone once this method returns, so the worker path
	// keeps its own copy. The body is left out: the task carries the bytes, and AnswerPost works
	// from the parsed messages.
	Head->Verb = Request.Verb;
	Head->RelativePath = Request.RelativePath;
	Head->Headers = Request.Headers;
	Head->PeerAddress = Request.PeerAddress;
	// The tasks hold a raw this, which does not keep the server alive. The weak pointer lets the
	// last step find out whether the server still exists; the worker step does not touch this
	// before that.
	TWeakPtr<int32> Alive = Lifetime;
	AsyncTask(ENamedThreads::AnyBackgroundThreadNormalTask, [this, Alive, Head, OnComplete, SessionId, Bytes = Request.Body]() mutable
	{
		TessaronPostBody::FParsed Parsed = TessaronPostBody::Parse(Bytes.GetData(), Bytes.Num());
		// Frees the raw bytes before the hop, so a large body is not held beside its parsed tree
		// while the game thread is busy.
		Bytes.Empty();
		AsyncTask(ENamedThreads::GameThread, [this, Alive, Head, OnComplete, SessionId, Parsed = MoveTemp(Parsed)]() mutable
		{
			// Alive has to be tested first, since bRunning is read through this. The test and the
			// call below share one game thread task, after whatever else ran there in the
			// meantime.
			if (!Alive.IsValid() || !bRunning)
			{
				// The id is null because one answer stands for the whole post, which may hold
				// several messages. The caller is still waiting, so OnComplete must be called on
				// this path too.
				OnComplete(MakeJsonResponse(FTessaronJsonUtils::Serialize(FTessaronJsonUtils::ErrorResponse(nullptr, FTessaronJsonUtils::ErrInternalError,
					TEXT("The MCP server stopped before this request was run; nothing ran. Send it again once the editor serves MCP."))),
					EHttpServerResponseCodes::ServiceUnavail));
				return;
			}
			AnswerPost(*Head, OnComplete, SessionId, MoveTemp(Parsed));
		});
	});
	return true;
}

// Must run on the game thread, as both callers arrange. Calls OnComplete once on each path and
// uses up Parsed.
bool FTessaronHttpServer::AnswerPost(const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete, const FString& SessionId,
	TessaronPostBody::FParsed&& Parsed)
{
	// Captures by reference, so it must not outlive this call. It returns true so that each exit
	// can answer and return in one statement.
	auto Reply = [this, &Request, &OnComplete](const FString& Body, EHttpServerResponseCodes Code)
	{
		TUniquePtr<FHttpServerResponse> Response = MakeJsonResponse(Body, Code);
		AddCorsHeaders(*Response, Request);
		OnComplete(MoveTemp(Response));
		return true;
	};

	if (Parsed.Outcome != TessaronPostBody::EOutcome::Requests)
	{
		return Reply(TessaronPostBody::ErrorReply(Parsed.Outcome), TessaronPostBody::ErrorStatus(Parsed.Outcome));
	}
	const TArray<TSharedPtr<FJsonObject>> Requests = MoveTemp(Parsed.Requests);

	// The headers describe one message, so they are compared only when the post holds exactly one.
	// In a batch, stateless messages are still checked through their "_meta".
	const bool bSingle = Requests.Num() == 1;
	const bool bSingleStateless = bSingle && HasStatelessMeta(GetParamsObject(Requests[0]));
	if (bSingleStateless)
	{
		const FString Method = StringMember(Requests[0], TEXT("method"));
		const TSharedPtr<FJsonObject> HeaderError = ValidateStatelessHeaders(Request, Requests[0]->TryGetField(TEXT("id")), Method,
			GetParamsObject(Requests[0]));
		if (HeaderError.IsValid())
		{
			return Reply(FTessaronJsonUtils::Serialize(HeaderError), EHttpServerResponseCodes::BadRequest);
		}
	}

	const bool bFromProxy = IsProxyUserAgent(Request);
	TArray<TSharedPtr<FJsonObject>> Replies;
	for (const TSharedPtr<FJsonObject>& Message : Requests)
	{
		if (!SessionId.IsEmpty())
		{
			// The session id travels inside the message, as ProcessJsonRpcRequest sees no headers.
			// The header's value replaces a member of the same name in the body.
			Message->SetStringField(SessionIdMember, SessionId);
		}
		// Messages run one after another in the order sent, so a later one sees the effects of an
		// earlier one.
		TSharedPtr<FJsonObject> ReplyObject = ProcessJsonRpcRequest(Message);
		if (!ReplyObject.IsValid())
		{
			continue;
		}
		if (!bFromProxy)
		{
			AddCallerWarning(ReplyObject);
		}
		Replies.Add(ReplyObject);
	}

	// Only notifications came in: the answer is 202 with no JSON body.
	if (Replies.Num() == 0)
	{
		TUniquePtr<FHttpServerResponse> Response = FHttpServerResponse::Ok();
		Response->Code = EHttpServerResponseCodes::Accepted;
		AddCorsHeaders(*Response, Request);
		OnComplete(MoveTemp(Response));
		return true;
	}

	// Decided by the number of replies, not of messages: a batch of one call and two notifications
	// is answered with a bare object, not an array.
	if (Replies.Num() == 1)
	{
		EHttpServerResponseCodes Code = EHttpServerResponseCodes::Ok;
		const TSharedPtr<FJsonObject>* Error = ErrorObjectOf(Replies[0]);
		// Only a lone stateless request has its error reflected in the HTTP status. A session
		// client or a batch gets 200 and finds the error in the body. An unknown method, for
		// example, gives 404 to the first and 200 to the others.
		if (bSingleStateless && Error)
		{
			int32 ErrorCode = 0;
			// Codes not listed below, such as an internal error, keep status 200.
			if ((*Error)->TryGetNumberField(TEXT("code"), ErrorCode))
			{
				if (ErrorCode == FTessaronJsonUtils::ErrMethodNotFound)
				{
					Code = EHttpServerResponseCodes::NotFound;
				}
				else if (ErrorCode == FTessaronJsonUtils::ErrInvalidParams || ErrorCode == -32020 || ErrorCode == -32021 || ErrorCode == -32022)
				{
					Code = EHttpServerResponseCodes::BadRequest;
				}
			}
		}
		return Reply(FTessaronJsonUtils::Serialize(Replies[0]), Code);
	}

	// Replies keep the order of their messages, with notifications leaving no gap, so clients
	// match them by id and not by position.
	FString Body = TEXT("[");
	for (int32 Index = 0; Index < Replies.Num(); ++Index)
	{
		if (Index > 0)
		{
			Body += TEXT(",");
		}
		Body += FTessaronJsonUtils::Serialize(Replies[Index]);
	}
	Body += TEXT("]");
	return Reply(Body, EHttpServerResponseCodes::Ok);
}

// Runs one message and returns its reply, or null when nothing is to be sent. The three envelope
// checks come before the id is read, so their errors carry a null id and are sent even for a
// message without an id.
TSharedPtr<FJsonObject> FTessaronHttpServer::ProcessJsonRpcRequest(const TSharedPtr<FJsonObject>& Request)
{
	if (!Request.IsValid())
	{
		return FTessaronJsonUtils::ErrorResponse(nullptr, FTessaronJsonUtils::ErrInvalidRequest,
			TEXT("Invalid request object — must be a JSON object with jsonrpc, method, and id fields."));
	}
	if (!StringMember(Request, TEXT("jsonrpc")).Equals(TEXT("2.0"), ESearchCase::IgnoreCase))
	{
		return FTessaronJsonUtils::ErrorResponse(nullptr, FTessaronJsonUtils::ErrInvalidRequest,
			TEXT("Missing or invalid jsonrpc version — set \"jsonrpc\" to the string \"2.0\"."));
	}
	if (!Request->HasTypedField<EJson::String>(TEXT("method")))
	{
		return FTessaronJsonUtils::ErrorResponse(nullptr, FTessaronJsonUtils::ErrInvalidRequest,
			TEXT("Missing method field — set \"method\" to one of: initialize, tools/list, tools/call, ping."));
	}
	const FString Method = Request->GetStringField(TEXT("method"));

	TSharedPtr<FJsonValue> Id = Request->TryGetField(TEXT("id"));
	// An explicit "id":null counts as a notification, just like a missing id. An id of 0 is an
	// ordinary request and gets its reply.
	const bool bNotification = !Id.IsValid() || Id->Type == EJson::Null;
	if (bNotification)
	{
		Id.Reset();
	}

	TSharedPtr<FJsonObject> Params = GetParamsObject(Request);
	if (!Params.IsValid())
	{
		// Handlers can rely on a valid object. This one is not attached to the message, whereas
		// params the client sent are changed in place below.
		Params = MakeShared<FJsonObject>();
	}
	const FString SessionId = StringMember(Request, SessionIdMember);
	if (!SessionId.IsEmpty())
	{
		// Handlers receive only Params, so the session id has to be copied there from the message.
		Params->SetStringField(SessionIdMember, SessionId);
	}

	// The check keeps the id text from being built when the line would not be logged. TryGetString
	// also turns a number into text, so only ids without a text form need the placeholder.
	if (UE_LOG_ACTIVE(LogTessaron, Verbose))
	{
		FString IdText;
		if (!bNotification && !Id->TryGetString(IdText))
		{
			// An object or array id has no short text form.
			IdText = TEXT("<non-scalar>");
		}
		UE_LOG(LogTessaron, Verbose, TEXT("JSON-RPC: %s (id=%s)"), *Method, bNotification ? TEXT("notification") : *IdText);
	}

	// A message with a faulty "_meta" does not reach a handler. For a notification the error is
	// dropped as well, as there is no id to answer.
	if (TSharedPtr<FJsonObject> MetaError = ValidateStatelessMeta(Id, Params))
	{
		return bNotification ? nullptr : MetaError;
	}

	auto Is = [&Method](const TCHAR* Name) { return MethodIs(Method, Name); };
	TSharedPtr<FJsonObject> Reply;
	if (Is(TEXT("initialize")))
	{
		Reply = HandleInitialize(Id, Params);
	}
	else if (Is(TEXT("server/discover")))
	{
		Reply = HandleDiscover(Id, Params);
	}
	else if (Is(TEXT("notifications/initialized")))
	{
		// Needs no action and no reply, even if an id came with it.
		return nullptr;
	}
	else if (Is(TEXT("tools/list")))
	{
		Reply = HandleToolsList(Id, Params);
	}
	else if (Is(TEXT("tools/call")))
	{
		Reply = HandleToolsCall(Id, Params);
	}
	else if (Is(TEXT("ping")))
	{
		// For a session client this stays {}; for a stateless one AddCommonResultMembers fills in
		// the common members below.
		Reply = FTessaronJsonUtils::SuccessObject(Id, MakeShared<FJsonObject>());
	}
	else if (Is(TEXT("tasks/get")))
	{
		Reply = HandleTasksGet(Id, Params);
	}
	else if (Is(TEXT("tasks/update")))
	{
		Reply = HandleTasksUpdate(Id, Params);
	}
	else if (Is(TEXT("tasks/cancel")))
	{
		Reply = HandleTasksCancel(Id, Params);
	}
	else if (Is(TEXT("resources/list")))
	{
		Reply = HandleResourcesList(Id, Params);
	}
	else if (Is(TEXT("resources/read")))
	{
		Reply = HandleResourcesRead(Id, Params);
	}
	else if (Is(TEXT("prompts/list")))
	{
		Reply = HandlePromptsList(Id, Params);
	}
	else if (Is(TEXT("prompts/get")))
	{
		Reply = HandlePromptsGet(Id, Params);
	}
	else
	{
		Reply = FTessaronJsonUtils::ErrorResponse(Id, FTessaronJsonUtils::ErrMethodNotFound,
			FString::Printf(TEXT("Unknown method: %s — use tools/list to enumerate available tools, then tools/call."), *Method));
	}

	// A notification is dropped only here, after its handler has run: a tools/call without an id
	// still does its work, and just the reply is lost.
	if (bNotification || !Reply.IsValid())
	{
		return nullptr;
	}
	const TSharedPtr<FJsonObject>* Result = nullptr;
	// Error replies have no "result" and go out as the handler made them.
	if (Reply->TryGetObjectField(TEXT("result"), Result) && Result && Result->IsValid())
	{
		// Result points into Reply, so members added here are part of the reply returned below.
		// The method name decides about empty results and cache hints.
		AddCommonResultMembers(Method, HasStatelessMeta(Params), *Result);
	}
	return Reply;
}
