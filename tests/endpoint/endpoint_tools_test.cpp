// initialize, server/discover and ping; tools/list descriptors; tools/call name resolution, parameter
// merging, replies, the tool-call log and task replies.
#include "support/EndpointFixture.h"

#include "StandIn/Clock.h"
#include "StandIn/LogCapture.h"
#include "StandIn/StringInterop.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronLog.h"
#include "TessaronParamSchema.h"
#include "TessaronToolCallLog.h"
#include "TessaronToolRegistry.h"

using namespace EndpointTest;

namespace
{
	// This is a bare member without outer braces, because ToolCall pastes it behind a comma into
	// the params object.
	const char* const TasksMeta =
		R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{"extensions":{"io.modelcontextprotocol/tasks":{}}}})";

	// The fixture works in pairs: Record registers handlers that log into Seen, and ToolCall sends
	// a request and returns the whole reply as text. A test can thus check both what the client
	// got and what the handler received.
	class EndpointTools : public FEndpointFixture
	{
	protected:
		// Registers Namespace.Action with a handler that records what it received and answers with Reply.
		void Record(const FString& Namespace, const FString& Action, TFunction<FTessaronActionResult()> Reply = nullptr,
			const TSharedPtr<FJsonObject>& Schema = nullptr, const FString& Description = TEXT("test action"))
		{
			// The names and Reply are copied into the handler, but this is captured as a plain
			// pointer, so the handler must not run once the fixture is gone.
			RegisterAction(Namespace, Action, FTessaronActionHandler::CreateLambda([this, Namespace, Action, Reply](const TSharedPtr<FJsonObject>& Params)
			{
				// One entry reads like geo.a {"x":1}: namespace, dot, action, a space and the
				// parameters as JSON. The order of the members counts when tests compare it.
				Seen.push_back(StandIn::ToUtf8(Namespace + TEXT(".") + Action) + " " + ToText(Params));
				// Without a Reply the handler succeeds with a null result, which the tests expect
				// to reach the client as the text {}.
				return Reply ? Reply() : FTessaronActionResult::Success(nullptr);
			}), Schema, Description);
		}

		// The pieces are joined without escaping, so Arguments must already be valid JSON and
		// Extra a finished member such as "k":1. Extra lands beside name and arguments, not inside
		// arguments.
		std::string ToolCall(const std::string& Name, const std::string& Arguments, const std::string& Extra = std::string())
		{
			std::string Params = "{\"name\":\"" + Name + "\",\"arguments\":" + Arguments;
			if (!Extra.empty())
			{
				Params += "," + Extra;
			}
			return ToText(CallInBatch("tools/call", Params + "}"));
		}

		// Handlers only append here, so a test that loops over cases has to clear it before each
		// call.
		std::vector<std::string> Seen;
	};

	// Builds the expected envelope by cutting the last brace off ResultJson and appending the
	// closing members. {"a":1} becomes {"a":1,"resultType":...}. ResultJson must therefore be an
	// object with at least one member, since {} would leave a leading comma. The id is fixed at 1.
	std::string Reply(const std::string& ResultJson)
	{
		return R"({"jsonrpc":"2.0","id":1,"result":)" + ResultJson.substr(0, ResultJson.size() - 1)
			+ R"(,"resultType":"complete","_meta":{"io.modelcontextprotocol/serverInfo":{"name":"dravik","version":"0.35.0"}}}})";
	}

	// EscapedText goes into a JSON string as it stands, so the caller escapes it beforehand: a
	// result {"x":1} is passed as {\"x\":1}. The texts are compared as a whole, so isError has to
	// come before content.
	std::string TextReply(bool bIsError, const std::string& EscapedText)
	{
		return Reply(std::string(R"({"isError":)") + (bIsError ? "true" : "false") + R"(,"content":[{"type":"text","text":")" + EscapedText + "\"}]}");
	}
}

TEST_F(EndpointTools, InitializeNegotiatesTheVersion)
{
	struct FCase
	{
		const char* Params;
		const char* Answer;
	};
	// The first row sends no version and gets the default. The next four are echoed back. The last
	// three, two versions that initialize does not accept and one number instead of a string, fall
	// back to the default rather than fail.
	const std::vector<FCase> Cases = {
		{"{}", "2025-11-25"},
		{R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
		{R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
		{R"({"protocolVersion":"2025-06-18","clientInfo":{"name":"x"}})", "2025-06-18"},
		{R"({"protocolVersion":"2025-11-25"})", "2025-11-25"},
		{R"({"protocolVersion":"2026-07-28"})", "2025-11-25"},
		{R"({"protocolVersion":"2030-01-01"})", "2025-11-25"},
		{R"({"protocolVersion":20250326})", "2025-11-25"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Params);
		// The local variable hides the helper of the same name, so the helper has to be called
		// through this.
		const TSharedPtr<FJsonObject> Result = this->Result("initialize", Case.Params);
		ASSERT_TRUE(Result.IsValid());
		EXPECT_EQ(StandIn::ToUtf8(Result->GetStringField(TEXT("protocolVersion"))), Case.Answer);
	}

	const TSharedPtr<FJsonObject> Result = this->Result("initialize");
	TArray<FString> Keys;
	Result->Values.GetKeys(Keys);
	// Joining the keys checks their order as well as their presence. The last two are the members
	// that Reply appends to its expected texts.
	EXPECT_EQ(StandIn::ToUtf8(FString::Join(Keys, TEXT(","))), "protocolVersion,serverInfo,capabilities,instructions,resultType,_meta");
	EXPECT_EQ(ToText(Result->GetObjectField(TEXT("serverInfo"))), R"({"name":"dravik","version":"0.35.0"})");
	EXPECT_EQ(ToText(Result->GetObjectField(TEXT("capabilities"))),
		R"({"tools":{"listChanged":false},"resources":{"subscribe":false,"listChanged":false},"prompts":{"listChanged":false}})");
	// rfind with position 0 can match only at the start, so this is a prefix test and leaves the
	// rest of the instructions free to change.
	EXPECT_TRUE(StandIn::ToUtf8(Result->GetStringField(TEXT("instructions"))).rfind("Dravik MCP server — ", 0) == 0);
	// No session: the same answer again.
	EXPECT_EQ(ToText(this->Result("initialize")), ToText(Result));
	// Without params at all.
	EXPECT_EQ(ToText(Post(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})", {ProxyAgent}).Json()), ToText(Call("initialize")));
}

TEST_F(EndpointTools, DiscoverAndPing)
{
	// The unknown parameter must be ignored, not rejected.
	const TSharedPtr<FJsonObject> Discover = Result("server/discover", R"({"anything":1})");
	ASSERT_TRUE(Discover.IsValid());
	EXPECT_EQ(Discover->GetArrayField(TEXT("supportedVersions")).Num(), 1);
	EXPECT_EQ(Discover->GetArrayField(TEXT("supportedVersions"))[0]->AsString(), TEXT("2026-07-28"));
	// Compared with the capabilities from initialize, only the extensions member with the tasks
	// entry is added.
	EXPECT_EQ(ToText(Discover->GetObjectField(TEXT("capabilities"))),
		R"({"tools":{"listChanged":false},"resources":{"subscribe":false,"listChanged":false},"prompts":{"listChanged":false},"extensions":{"io.modelcontextprotocol/tasks":{}}})");
	EXPECT_FALSE(Discover->HasField(TEXT("serverInfo")));
	EXPECT_FALSE(Discover->HasField(TEXT("protocolVersion")));
	EXPECT_EQ(Discover->GetStringField(TEXT("instructions")), Result("initialize")->GetStringField(TEXT("instructions")));

	// The ping result stays a plain empty object without resultType or _meta, so the expected text
	// is written out instead of built with Reply.
	EXPECT_EQ(ToText(Call("ping", R"({"x":[1,2]})")), R"({"jsonrpc":"2.0","id":1,"result":{}})");
}

TEST_F(EndpointTools, ListsCoreActionsAsToolsAndOtherNamespacesAsDispatchers)
{
	// The two parameters show how a schema is translated for the listing: bool becomes boolean,
	// the default stays the string "false", only job_id appears under required, and the extra name
	// v is left out.
	TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
	Tessaron::AddSchemaParam(Schema, TEXT("job_id"), TEXT("string"), TEXT("The job"), true);
	Tessaron::AddSchemaParam(Schema, TEXT("verbose"), TEXT("bool"), TEXT("More"), false, TEXT("false"), true, {TEXT("v")});
	Record(TEXT("dravik"), TEXT("get_async_job"), nullptr, Schema, TEXT("Poll a job."));
	Record(TEXT("dravik"), TEXT("status"), nullptr, nullptr, TEXT("Status."));
	// Registering b before a, and Zeta before alpha, separates two orders. The enum keeps b, a as
	// registered, while the tools come out sorted by name without regard to case, so Zeta follows
	// toolset.
	Record(TEXT("Zeta"), TEXT("b"));
	Record(TEXT("Zeta"), TEXT("a"));
	Record(TEXT("alpha"), TEXT("go"));
	Record(TEXT("toolset"), TEXT("register"));
	// The three flags become readOnlyHint, destructiveHint and idempotentHint, in that order,
	// followed by the title. Zeta's empty title is left out of its annotations, and namespaces
	// without this call get no annotations member at all.
	FTessaronToolRegistry::Get().SetDispatcherAnnotations(TEXT("alpha"), {false, false, false, TEXT("Alpha tools")});
	FTessaronToolRegistry::Get().SetDispatcherAnnotations(TEXT("Zeta"), {true, false, true, FString()});
	// Only disabled, never registered: not listed.
	FTessaronToolRegistry::Get().MarkNamespaceDisabled(TEXT("ghost"), TEXT("off"));
	// All actions removed: not listed.
	Record(TEXT("emptied"), TEXT("x"));
	FTessaronToolRegistry::Get().UnregisterAction(TEXT("emptied"), TEXT("x"));

	const TSharedPtr<FJsonObject> Result = this->Result("tools/list", R"({"cursor":"ignored"})");
	ASSERT_TRUE(Result.IsValid());
	const TArray<TSharedPtr<FJsonValue>>& Tools = Result->GetArrayField(TEXT("tools"));
	std::vector<std::string> Texts;
	for (const TSharedPtr<FJsonValue>& Tool : Tools)
	{
		Texts.push_back(ToText(Tool->AsObject()));
	}
	// The descriptors are compared as serialised text, so member order matters too. The toolset
	// entry differs from the other dispatchers: its action has no enum, and its description is
	// read from the registry and escaped for JSON.
	const std::vector<std::string> Expected = {
		R"({"name":"alpha_query","description":"Query the alpha domain. Call dravik_discover(\"alpha\") for the action list (name + description); add action_name for one action's param schema.","inputSchema":{"type":"object","properties":{"action":{"type":"string","description":"The action to execute","enum":["go"]},"params":{"type":"object","description":"Parameters for the action. dravik_discover(\"alpha\") is terse by default (name + description); pass action_name=\"<action>\" for that action's full param schema, or detail=true to inline every schema in the namespace."}},"required":["action"]},"annotations":{"readOnlyHint":false,"destructiveHint":false,"idempotentHint":false,"title":"Alpha tools"}})",
		R"({"name":"dravik_get_async_job","description":"Poll a job.","inputSchema":{"type":"object","properties":{"job_id":{"type":"string","description":"The job"},"verbose":{"type":"boolean","description":"More","default":"false"}},"required":["job_id"]}})",
		R"({"name":"dravik_status","description":"Status.","inputSchema":{"type":"object","properties":{}}})",
		R"({"name":"toolset_query","description":")" + JsonEscape(StandIn::ToUtf8(FTessaronToolRegistry::Get().GetNamespaceDescription(TEXT("toolset")))) + R"(","inputSchema":{"type":"object","properties":{"action":{"type":"string","description":"The tool to invoke: a management verb (register, unregister, list, get_source, reload) or any runtime-authored tool name. Call dravik_discover(\"toolset\") for the full list and per-tool parameter schemas."},"params":{"type":"object","description":"Parameters for the action. dravik_discover(\"toolset\") is terse by default (name + description); pass action_name=\"<action>\" for that action's full param schema, or detail=true to inline every schema in the namespace."}},"required":["action"]}})",
		R"({"name":"Zeta_query","description":"Query the Zeta domain. Call dravik_discover(\"Zeta\") for the action list (name + description); add action_name for one action's param schema.","inputSchema":{"type":"object","properties":{"action":{"type":"string","description":"The action to execute","enum":["b","a"]},"params":{"type":"object","description":"Parameters for the action. dravik_discover(\"Zeta\") is terse by default (name + description); pass action_name=\"<action>\" for that action's full param schema, or detail=true to inline every schema in the namespace."}},"required":["action"]},"annotations":{"readOnlyHint":true,"destructiveHint":false,"idempotentHint":true}})",
	};
	// Comparing the whole list also proves that ghost and emptied are absent and that the order is
	// right.
	EXPECT_EQ(Texts, Expected);
	// 300000 ms is five minutes. The list comes in one piece, so the cursor sent above changes
	// nothing and no nextCursor follows.
	EXPECT_EQ(Result->GetNumberField(TEXT("ttlMs")), 300000);
	EXPECT_FALSE(Result->HasField(TEXT("nextCursor")));
	// Nothing changed, nothing differs.
	EXPECT_EQ(ToText(this->Result("tools/list")), ToText(Result));
	FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("emptied"));
}

TEST_F(EndpointTools, UsesTheNamespacesOwnDescriptionWhenItHasOne)
{
	Record(TEXT("mesh"), TEXT("spawn"));
	const TSharedPtr<FJsonObject> Result = this->Result("tools/list");
	// The expected text comes from the registry itself. The check below stops the test if it is
	// empty, since two empty texts would then match and prove nothing.
	const FString Expected = FTessaronToolRegistry::Get().GetNamespaceDescription(TEXT("mesh"));
	ASSERT_FALSE(Expected.IsEmpty());
	// Without this flag the loop would pass silently if mesh_query were not in the list.
	bool bFound = false;
	for (const TSharedPtr<FJsonValue>& Tool : Result->GetArrayField(TEXT("tools")))
	{
		if (Tool->AsObject()->GetStringField(TEXT("name")) == TEXT("mesh_query"))
		{
			bFound = true;
			EXPECT_EQ(Tool->AsObject()->GetStringField(TEXT("description")), Expected);
		}
	}
	EXPECT_TRUE(bFound);
}

TEST_F(EndpointTools, ResolvesToolNamesAndBuildsParameters)
{
	// The capital E shows that the action's case survives, even when the tool prefix is sent in
	// capitals.
	Record(TEXT("dravik"), TEXT("Echo"));
	// A core action that lists "action" among its parameters, as dravik_update does (check or install).
	const TSharedPtr<FJsonObject> TakesAction = MakeShared<FJsonObject>();
	{
		// Having action as a key in the schema is what lets the argument through. dravik_Choose
		// receives it, while dravik_Echo, registered without a schema, has it removed.
		const TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
		Entry->SetStringField(TEXT("type"), TEXT("string"));
		TakesAction->SetObjectField(TEXT("action"), Entry);
	}
	Record(TEXT("dravik"), TEXT("Choose"), nullptr, TakesAction);
	// This name fits both forms, the dravik_ prefix and the _query suffix, and so shows which one
	// is tried first.
	Record(TEXT("dravik"), TEXT("thing_query"));
	// An empty action and, below, an empty namespace are legal registrations. The bare names
	// dravik_ and _query must reach them instead of being refused.
	Record(TEXT("dravik"), TEXT(""));
	Record(TEXT("geo"), TEXT("a"));
	Record(TEXT("Geo.x"), TEXT("a"));
	Record(TEXT(""), TEXT("a"));

	struct FCase
	{
		const char* Name;
		std::string Tool;
		std::string Arguments;
		// What the handler saw, or empty when nothing ran.
		std::string Ran;
		std::string Reply;
	};
	const std::string Empty = TextReply(false, "{}");
	// For a namespace tool the action is taken out and params is laid over the remaining
	// arguments: {"action":"a","params":{"x":1},"x":2,"y":3} gives {"x":1,"y":3}, so x from params
	// wins and y stays. A string is unpacked only if it holds a JSON object; "[1]", 5 and ""
	// remain an ordinary parameter called params. Failures split in two: a malformed call gets a
	// JSON-RPC error, while an unknown action gets a normal reply with isError set.
	const std::vector<FCase> Cases = {
		{"core prefix in capitals keeps the action's case", "DRAVIK_Echo", R"({"x":1})", R"(dravik.Echo {"x":1})", Empty},
		{"core tool never sees action", "dravik_Echo", R"({"action":"zzz","y":2})", R"(dravik.Echo {"y":2})", Empty},
		{"core prefix wins over the query suffix", "dravik_thing_query", R"({"action":"a"})", "dravik.thing_query {}", Empty},
		{"a core action that lists action receives it", "dravik_Choose", R"({"action":"install"})", R"(dravik.Choose {"action":"install"})", Empty},
		// The one route by which a core action receives a member named action (dravik_update's install).
		{"dot query form hands a core action its own action member", "dravik.query", R"({"action":"Echo","params":{"action":"install"}})",
			R"(dravik.Echo {"action":"install"})", Empty},
		{"bare core prefix runs the empty action", "dravik_", "{}", "dravik. {}", Empty},
		{"namespace tool merges params over the rest", "geo_query", R"({"action":"a","params":{"x":1},"x":2,"y":3})", R"(geo.a {"x":1,"y":3})", Empty},
		{"params as a JSON object string", "geo_query", R"({"action":"a","params":"{\"x\":1}","x":2,"y":3})", R"(geo.a {"x":1,"y":3})", Empty},
		{"params as a JSON array string stays", "geo_query", R"({"action":"a","params":"[1]","x":2,"y":3})", R"(geo.a {"x":2,"y":3,"params":"[1]"})", Empty},
		{"params as a number stays", "geo_query", R"({"action":"a","params":5})", R"(geo.a {"params":5})", Empty},
		{"params as an empty string stays", "geo_query", R"({"action":"a","params":""})", R"(geo.a {"params":""})", Empty},
		{"keys compared without case", "geo_query", R"({"ACTION":"a","Params":{"k":true}})", R"(geo.a {"k":true})", Empty},
		{"dot query suffix keeps the namespace's case", "Geo.x.query", R"({"action":"a"})", "Geo.x.a {}", Empty},
		{"bare suffix gives the empty namespace", "_query", R"({"action":"a"})", ".a {}", Empty},
		{"action given as a number is read as text", "geo_query", R"({"action":1})", "",
			TextReply(true, "Unknown action: geo.1 — call dravik_discover(\\\"geo\\\") to enumerate valid actions in this namespace.")},
		{"missing action", "geo_query", R"({"params":{}})", "",
			ErrorReply(-32602, "Missing 'action' in arguments — for *_query tools, set arguments.action; call dravik_discover(\\\"<namespace>\\\") to enumerate.")},
		{"action as an object", "geo_query", R"({"action":{}})", "",
			ErrorReply(-32602, "Missing 'action' in arguments — for *_query tools, set arguments.action; call dravik_discover(\\\"<namespace>\\\") to enumerate.")},
		{"arguments as an array count as empty", "geo_query", R"([1,2])", "",
			ErrorReply(-32602, "Missing 'action' in arguments — for *_query tools, set arguments.action; call dravik_discover(\\\"<namespace>\\\") to enumerate.")},
		{"unknown tool form", "geo", "{}", "",
			ErrorReply(-32601, "Unknown tool: geo — tool must start with dravik_ or end with _query; call tools/list to enumerate.")},
		{"unknown action in a known namespace", "geo_query", R"({"action":"nope"})", "",
			TextReply(true, "Unknown action: geo.nope — call dravik_discover(\\\"geo\\\") to enumerate valid actions in this namespace.")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Entries from the previous case would otherwise be taken for this one.
		Seen.clear();
		// The call has to come before the check of Seen, because it is what fills it.
		EXPECT_EQ(ToolCall(Case.Tool, Case.Arguments), Case.Reply);
		// An exact list of one entry also proves that the handler ran once. For the error rows the
		// list must be empty, so no handler was touched.
		EXPECT_EQ(Seen, Case.Ran.empty() ? std::vector<std::string>{} : std::vector<std::string>{Case.Ran});
	}

	// The tool name itself is checked before anything else.
	EXPECT_EQ(ToText(Call("tools/call", R"({"arguments":{}})")),
		ErrorReply(-32602, "Missing tool name — set params.name to a tool like dravik_discover or <namespace>_query."));
	// A name that is not a string counts as absent and gives -32602, invalid params. The empty
	// string below is a name, though of no known form, and gives -32601 instead.
	EXPECT_EQ(ToText(Call("tools/call", R"({"name":["x"]})")),
		ErrorReply(-32602, "Missing tool name — set params.name to a tool like dravik_discover or <namespace>_query."));
	EXPECT_EQ(ToText(Call("tools/call", R"({"name":""})")),
		ErrorReply(-32601, "Unknown tool:  — tool must start with dravik_ or end with _query; call tools/list to enumerate."));
}

TEST_F(EndpointTools, RepliesWithTheResultAsTextAndRecordsTheCall)
{
	// The quotes in the name test double escaping. Cube "A" is escaped once when the result
	// becomes JSON and again when that JSON becomes the text member, so each quote arrives as
	// three backslashes and a quote.
	Record(TEXT("res"), TEXT("ok"), []
	{
		TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
		Result->SetStringField(TEXT("name"), TEXT("Cube \"A\""));
		Result->SetNumberField(TEXT("count"), 3);
		return FTessaronActionResult::Success(Result);
	});
	// 250 characters exceed what the call log keeps of an error, so the reply and the record can
	// be told apart below.
	Record(TEXT("res"), TEXT("fails"), [] { return FTessaronActionResult::Error(FString::ChrN(250, TEXT('e')), -32011); });

	EXPECT_EQ(ToolCall("res_query", R"({"action":"ok"})"), TextReply(false, R"({\"name\":\"Cube \\\"A\\\"\",\"count\":3})"));
	TArray<FTessaronToolCallRecord> Records = FTessaronToolCallLog::Get().GetRecent(1);
	ASSERT_EQ(Records.Num(), 1);
	EXPECT_EQ(Records[0].Tool, TEXT("res_query"));
	EXPECT_EQ(Records[0].Action, TEXT("ok"));
	EXPECT_TRUE(Records[0].bSuccess);
	EXPECT_TRUE(Records[0].Error.IsEmpty());

	// A failing action is a successful JSON-RPC reply with isError; its code is not shown.
	EXPECT_EQ(ToolCall("RES_QUERY", R"({"action":"fails"})"), TextReply(true, std::string(250, 'e')));
	// The log keeps the tool name as the client wrote it, in capitals, although the lookup ignored
	// case.
	Records = FTessaronToolCallLog::Get().GetRecent(1);
	EXPECT_EQ(Records[0].Tool, TEXT("RES_QUERY"));
	EXPECT_FALSE(Records[0].bSuccess);
	// The client received all 250 characters, but the record holds only the first 200.
	EXPECT_EQ(Records[0].Error, FString::ChrN(200, TEXT('e')));
}

TEST_F(EndpointTools, AnswersWithATaskOnlyWhenTheClientDeclaresTasks)
{
	// The handlers write the id of the job they created here, by reference, so after each call it
	// holds the newest id for comparison.
	FString JobId;
	Record(TEXT("jobs"), TEXT("start"), [&JobId]
	{
		JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("jobs"), TEXT("start"));
		TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
		Result->SetStringField(TEXT("job_id"), JobId);
		return FTessaronActionResult::Success(Result);
	});
	// The second handler differs only in the key, async_job_id, which must be recognised in the
	// same way as job_id.
	Record(TEXT("jobs"), TEXT("legacy"), [&JobId]
	{
		JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("jobs"), TEXT("legacy"));
		TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
		Result->SetStringField(TEXT("async_job_id"), JobId);
		return FTessaronActionResult::Success(Result);
	});
	// The id has the form of a job id, but no job was created for it. A job_id member alone must
	// not be enough to produce a task.
	Record(TEXT("jobs"), TEXT("stale"), []
	{
		TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
		Result->SetStringField(TEXT("job_id"), TEXT("job_00000000-0000-0000-0000-000000000000"));
		return FTessaronActionResult::Success(Result);
	});

	// The handler returns an ordinary result. The endpoint turns it into a task because the result
	// names a job the registry holds and the request declares the tasks extension.
	const TSharedPtr<FJsonObject> Task = ParseJson(ToolCall("jobs_query", R"({"action":"start"})", TasksMeta));
	const TSharedPtr<FJsonObject> TaskResult = Task->GetObjectField(TEXT("result"));
	EXPECT_EQ(TaskResult->GetStringField(TEXT("taskId")), JobId);
	EXPECT_EQ(TaskResult->GetStringField(TEXT("status")), TEXT("working"));
	EXPECT_EQ(TaskResult->GetStringField(TEXT("resultType")), TEXT("task"));
	// The task takes the place of the usual reply, so neither a result nor the text content may
	// appear beside it.
	EXPECT_FALSE(TaskResult->HasField(TEXT("result")));
	EXPECT_FALSE(TaskResult->HasField(TEXT("content")));

	const TSharedPtr<FJsonObject> Legacy = ParseJson(ToolCall("jobs_query", R"({"action":"legacy"})", TasksMeta));
	EXPECT_EQ(Legacy->GetObjectField(TEXT("result"))->GetStringField(TEXT("taskId")), JobId);

	// Without the declaration the job id is in the text; a job the registry does not hold gives text too.
	const std::string Plain = ToolCall("jobs_query", R"({"action":"start"})");
	// The call has its own statement because JobId is set while it runs. Inside one macro the
	// order of the two arguments would not be fixed, and the expected text could be built with the
	// older id.
	EXPECT_EQ(Plain, TextReply(false, "{\\\"job_id\\\":\\\"" + StandIn::ToUtf8(JobId) + "\\\"}"));
	EXPECT_EQ(ToolCall("jobs_query", R"({"action":"stale"})", TasksMeta), TextReply(false, R"({\"job_id\":\"job_00000000-0000-0000-0000-000000000000\"})"));
	// The declaration must sit under "extensions".
	EXPECT_NE(ToolCall("jobs_query", R"({"action":"start"})",
				  R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{"io.modelcontextprotocol/tasks":{}}})")
				  .find("\"isError\":false"),
		std::string::npos);
}

// The session id travels beside name and arguments in params, while a client may put a member of
// the same name inside its arguments. The handler must see the outer one.
TEST_F(EndpointTools, HandsTheSessionIdOverInPlaceOfTheClients)
{
	Record(TEXT("dravik"), TEXT("Echo"));
	Record(TEXT("geo"), TEXT("a"));
	struct FCase
	{
		const char* Name;
		std::string Tool;
		std::string Arguments;
		std::string Extra;
		std::string Ran;
	};
	// A non-empty string wins over the client's value, even one nested in params. It keeps the
	// place of the member it replaces: {"_tessaron_session_id":"client","k":1} becomes
	// {"_tessaron_session_id":"sess-1","k":1}. If the client sent none, it is added at the end. An
	// empty string or a number counts as no session, so the client's own member then stays.
	const std::vector<FCase> Cases = {
		{"core tool: the session replaces the client's member", "dravik_Echo", R"({"_tessaron_session_id":"client","k":1})",
			R"("_tessaron_session_id":"sess-1")", R"(dravik.Echo {"_tessaron_session_id":"sess-1","k":1})"},
		{"namespace tool: the session replaces one given in params", "geo_query", R"({"action":"a","params":{"_tessaron_session_id":"client"}})",
			R"("_tessaron_session_id":"sess-2")", R"(geo.a {"_tessaron_session_id":"sess-2"})"},
		{"namespace tool: added when the client sent none", "geo_query", R"({"action":"a","x":1})", R"("_tessaron_session_id":"sess-3")",
			R"(geo.a {"x":1,"_tessaron_session_id":"sess-3"})"},
		{"an empty session leaves the client's member", "geo_query", R"({"action":"a","_tessaron_session_id":"client"})",
			R"("_tessaron_session_id":"")", R"(geo.a {"_tessaron_session_id":"client"})"},
		{"a session that is not a string is ignored", "dravik_Echo", "{}", R"("_tessaron_session_id":7)", "dravik.Echo {}"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Seen.clear();
		EXPECT_EQ(ToolCall(Case.Tool, Case.Arguments, Case.Extra), TextReply(false, "{}"));
		EXPECT_EQ(Seen, std::vector<std::string>{Case.Ran});
	}
}

TEST_F(EndpointTools, LogsOnlyCallsThatReachedTheRegistry)
{
	Record(TEXT("geo"), TEXT("a"));
	struct FCase
	{
		const char* Name;
		std::string Params;
		bool bLogged;
	};
	// The line runs between resolving a call and executing it. The first three rows fail before a
	// namespace and action are known and leave no record. The next two resolve to a pair such as
	// geo.nope, fail in the registry and are logged like the action that ran.
	const std::vector<FCase> Cases = {
		{"no tool name", R"({"arguments":{"action":"a"}})", false},
		{"unknown tool form", R"({"name":"geo","arguments":{"action":"a"}})", false},
		{"namespace tool without action", R"({"name":"geo_query","arguments":{}})", false},
		{"unknown action fails inside the registry", R"({"name":"geo_query","arguments":{"action":"nope"}})", true},
		{"unknown core action fails inside the registry", R"({"name":"dravik_nope","arguments":{}})", true},
		{"a run action", R"({"name":"geo_query","arguments":{"action":"a"}})", true},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Each call happens at its own second, so the newest record shows whether this one was logged
		// (the log is a ring, so counting would not).
		StandIn::AdvanceClock(1.0);
		Call("tools/call", Case.Params);
		const TArray<FTessaronToolCallRecord> Newest = FTessaronToolCallLog::Get().GetRecent(1);
		// The count is tested first so that an empty log is not indexed. The equality holds only
		// because the virtual clock stands still between the call and this line.
		EXPECT_EQ(Newest.Num() == 1 && Newest[0].Timestamp == FDateTime::UtcNow(), Case.bLogged);
	}
}

TEST_F(EndpointTools, TimesAndStampsTheActionWhenItReturns)
{
	// The action takes a quarter of a second of virtual time.
	Record(TEXT("geo"), TEXT("slow"), []
	{
		StandIn::AdvanceClock(0.25);
		return FTessaronActionResult::Success(nullptr);
	});
	// Taken before the call, this is the start time against which the stamp is measured.
	const FDateTime Before = FDateTime::UtcNow();
	// The timing line is written only at Verbose, so the level is raised for this one call.
	LogTessaron.SetVerbosity(ELogVerbosity::Verbose);
	StandIn::FLogCapture Capture;
	ToolCall("geo_query", R"({"action":"slow"})");
	// The level is restored before any check, so an ASSERT that ends the test early cannot leave
	// Verbose set for later tests.
	LogTessaron.SetVerbosity(ELogVerbosity::Log);

	// Time moves only by the handler's 0.25 s, so the duration can be matched to the last digit as
	// 250.00 ms.
	EXPECT_EQ(Capture.Count(TEXT("Dravik action geo.slow completed in 250.00 ms")), 1);
	const TArray<FTessaronToolCallRecord> Records = FTessaronToolCallLog::Get().GetRecent(1);
	ASSERT_EQ(Records.Num(), 1);
	// The stamp is the moment the action returned. A stamp taken at the start would equal Before.
	EXPECT_EQ(Records[0].Timestamp, Before + FTimespan::FromSeconds(0.25));

	// At the default verbosity the line is not written.
	StandIn::FLogCapture Quiet;
	ToolCall("geo_query", R"({"action":"slow"})");
	EXPECT_EQ(Quiet.Count(TEXT("completed in")), 0);
}
