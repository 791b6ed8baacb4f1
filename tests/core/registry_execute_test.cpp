// ExecuteAction: the order of its checks, what the handler receives, and what is added to its result.
#include <gtest/gtest.h>

#include "HAL/PlatformTime.h"
#include "StandIn/Clock.h"
#include "StandIn/LogCapture.h"
#include "TessaronDiagnostics.h"
#include "TessaronParamSchema.h"
#include "TessaronTestUtils.h"
#include "TessaronToolRegistry.h"

#include <functional>
#include <optional>

using namespace TessaronTest;

namespace
{
	// What a registered handler saw: how often it ran and the parameters of its last call.
	struct FHandlerProbe
	{
		int32 Calls = 0;
		std::string LastParams;
	};

	FTessaronActionHandler RecordingHandler(const TSharedPtr<FHandlerProbe>& Probe)
	{
		return FTessaronActionHandler::CreateLambda([Probe](const TSharedPtr<FJsonObject>& Params)
		{
			++Probe->Calls;
			Probe->LastParams = Text(Params);
			TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
			Result->SetBoolField(TEXT("ok"), true);
			return FTessaronActionResult::Success(Result);
		});
	}

	TSharedPtr<FJsonObject> Schema(const char* JsonText)
	{
		TSharedPtr<FJsonObject> Parsed = Json(JsonText);
		check(Parsed.IsValid());
		return Parsed;
	}

	struct FRegistration
	{
		TSharedPtr<FJsonObject> ParamSchema;
		bool bBindHandler = true;
		std::optional<bool> Available;
		const char* UnavailableMessage = "";
	};

	struct FExecuteCase
	{
		const char* Name;
		// Namespace to register in; empty means a fresh one. "{ns}" in texts stands for it.
		const char* Namespace;
		const char* RegisteredAction;
		FRegistration Registration;
		const char* CalledAction;
		const char* Params; // nullptr sends a null parameter object
		const char* StrictParams; // value of STRICT_PARAMS, nullptr leaves it unset
		const char* DisabledReason; // marks the namespace disabled first
		int32 ExpectedCode; // 0: the handler must be reached
		// The exact error message, or the parameters the handler received as condensed JSON.
		std::string Expected;
	};

	const char* const LevelEnumSchema = R"({"level":{"type":"string","description":"d","required":false,"enum":["5"]}})";
}

TEST(RegistryExecute, ChecksRunInOrderWithExactMessages)
{
	const std::vector<FExecuteCase> Cases = {
		{ "unknown action", "", "act", {}, "nope", "{}", nullptr, nullptr, -32601,
		  "Unknown action: {ns}.nope — call dravik_discover(\"{ns}\") to enumerate valid actions in this namespace." },
		{ "unknown action of a disabled namespace gives the reason", "", "act", {}, "nope", "{}", nullptr, "Foliage is switched off in the settings.", -32601,
		  "Foliage is switched off in the settings." },
		{ "registered actions of a disabled namespace still run", "", "act", {}, "act", R"({"a":1})", nullptr, "off", 0,
		  R"({"a":1})" },
		{ "unbound handler", "", "act", { nullptr, false }, "act", "{}", nullptr, nullptr, -32603,
		  "Action handler not bound: {ns}.act — this is a Dravik bug; the action is registered but its handler delegate is null." },
		{ "unavailable with the registrant's message", "", "act", { nullptr, true, false, "Turn on Foo first." }, "act", "{}", nullptr, nullptr, -32603,
		  "Turn on Foo first." },
		{ "unavailable with the default message", "", "act", { nullptr, true, false, "" }, "act", "{}", nullptr, nullptr, -32603,
		  "Action '{ns}.act' is disabled by the user. Enable it in Project Settings → Plugins → Dravik → Action Gates." },
		{ "available predicate lets the call through", "", "act", { nullptr, true, true, "" }, "act", "{}", nullptr, nullptr, 0,
		  "{}" },
		{ "unavailability is checked before the parameters", "", "act",
		  { Schema(R"({"path":{"type":"string","description":"d","required":true}})"), true, false, "gate" }, "act", "{}", nullptr, nullptr, -32603,
		  "gate" },
		{ "alias collision", "", "act", { Schema(R"({"path":{"type":"string","description":"d","required":true,"aliases":["p"]}})") }, "act",
		  R"({"path":"a","p":"b"})", nullptr, nullptr, -32602,
		  "Param collision: both canonical 'path' and alias 'p' supplied. Use only one. — supply either the canonical param OR its alias, never both." },
		{ "alias collision is checked before required parameters", "", "act",
		  { Schema(R"({"path":{"type":"string","description":"d","required":true,"aliases":["p"]},"other":{"type":"string","description":"d","required":true}})") }, "act",
		  R"({"path":"a","p":"b"})", nullptr, nullptr, -32602,
		  "Param collision: both canonical 'path' and alias 'p' supplied. Use only one. — supply either the canonical param OR its alias, never both." },
		{ "alias renamed to the canonical name", "", "act", { Schema(R"({"path":{"type":"string","description":"d","required":true,"aliases":["p"]}})") }, "act",
		  R"({"p":"x","z":1})", nullptr, nullptr, 0,
		  R"({"z":1,"path":"x"})" },
		{ "missing required lists provided keys in order", "", "act",
		  { Schema(R"({"a":{"type":"string","description":"d","required":true},"b":{"type":"string","description":"d","required":false},"c":{"type":"number","description":"d","required":true}})") },
		  "act", R"({"zz":1,"b":"x"})", nullptr, nullptr, -32602,
		  "Missing required param(s): [a, c]. Provided keys: [zz, b] — inspect the action's parameter schema via dravik_discover(\"<namespace>\") and supply all required fields." },
		{ "a JSON null counts as present", "", "act", { Schema(R"({"a":{"type":"string","description":"d","required":true}})") }, "act",
		  R"({"a":null})", nullptr, nullptr, 0, R"({"a":null})" },
		{ "an empty asset_path counts as missing", "", "act", { Schema(R"({"asset_path":{"type":"string","description":"d","required":true}})") }, "act",
		  R"({"asset_path":""})", nullptr, nullptr, -32602,
		  "Missing required param(s): [asset_path]. Provided keys: [asset_path] — inspect the action's parameter schema via dravik_discover(\"<namespace>\") and supply all required fields." },
		{ "an empty string counts as present for other names", "", "act", { Schema(R"({"name":{"type":"string","description":"d","required":true}})") }, "act",
		  R"({"name":""})", nullptr, nullptr, 0, R"({"name":""})" },
		{ "legacy alias fills asset_path", "niagara", "save_system", { Schema(R"({"asset_path":{"type":"string","description":"d","required":true}})") },
		  "save_system", R"({"system_path":"/Game/FX/Fire"})", nullptr, nullptr, 0,
		  R"({"system_path":"/Game/FX/Fire","asset_path":"/Game/FX/Fire"})" },
		{ "legacy alias matches namespace and action without case", "niagara", "save_system", { Schema(R"({"asset_path":{"type":"string","description":"d","required":true}})") },
		  "Save_System", R"({"system_path":"/Game/FX/Fire"})", nullptr, nullptr, 0,
		  R"({"system_path":"/Game/FX/Fire","asset_path":"/Game/FX/Fire"})" },
		{ "legacy alias named in the missing list", "gas", "set_period", { Schema(R"({"asset_path":{"type":"string","description":"d","required":true}})") },
		  "set_period", R"({"effect_path":""})", nullptr, nullptr, -32602,
		  "Missing required param(s): [asset_path (or alias: effect_path)]. Provided keys: [effect_path] — inspect the action's parameter schema via dravik_discover(\"<namespace>\") and supply all required fields." },
		{ "legacy alias does not apply to actions outside its row", "project", "search_assets", { Schema(R"({"asset_path":{"type":"string","description":"d","required":true}})") },
		  "search_assets", R"({"package_path":"/Game/A"})", nullptr, nullptr, -32602,
		  "Missing required param(s): [asset_path]. Provided keys: [package_path] — inspect the action's parameter schema via dravik_discover(\"<namespace>\") and supply all required fields." },
		{ "wbp_path is satisfied by any asset_path", "", "act", { Schema(R"({"wbp_path":{"type":"string","description":"d","required":true}})") }, "act",
		  R"({"asset_path":""})", nullptr, nullptr, 0, R"({"asset_path":""})" },
		{ "enum of a string rejects the number", "", "act", { Schema(LevelEnumSchema) }, "act", R"({"level":5})", nullptr, nullptr, -32602,
		  "Invalid value '5' for param 'level' of '{ns}:act' — must be one of [\"5\"]." },
		{ "enum accepts an equal value", "", "act", { Schema(LevelEnumSchema) }, "act", R"({"level":"5"})", nullptr, nullptr, 0, R"({"level":"5"})" },
		{ "enum skips a null value", "", "act", { Schema(LevelEnumSchema) }, "act", R"({"level":null})", nullptr, nullptr, 0, R"({"level":null})" },
		{ "enum lists strings quoted and other values bare", "", "act",
		  { Schema(R"({"mode":{"type":"string","description":"d","required":false,"enum":["fast",2,true]}})") }, "act", R"({"mode":false})", nullptr, nullptr, -32602,
		  "Invalid value 'false' for param 'mode' of '{ns}:act' — must be one of [\"fast\", 2, true]." },
		{ "enum shows an object value as empty text", "", "act",
		  { Schema(R"({"mode":{"type":"string","description":"d","required":false,"enum":["fast"]}})") }, "act", R"({"mode":{"x":1}})", nullptr, nullptr, -32602,
		  "Invalid value '' for param 'mode' of '{ns}:act' — must be one of [\"fast\"]." },
		{ "required parameters are checked before enums", "", "act",
		  { Schema(R"({"mode":{"type":"string","description":"d","required":false,"enum":["fast"]},"x":{"type":"string","description":"d","required":true}})") },
		  "act", R"({"mode":"slow"})", nullptr, nullptr, -32602,
		  "Missing required param(s): [x]. Provided keys: [mode] — inspect the action's parameter schema via dravik_discover(\"<namespace>\") and supply all required fields." },
		{ "stringified array parsed", "", "act", { Schema(R"({"tags":{"type":"array","description":"d","required":true}})") }, "act",
		  R"({"tags":"[\"a\",2]"})", nullptr, nullptr, 0, R"({"tags":["a",2]})" },
		{ "stringified array type compares without case", "", "act", { Schema(R"({"tags":{"type":"ARRAY","description":"d","required":false}})") }, "act",
		  R"({"tags":"[1]"})", nullptr, nullptr, 0, R"({"tags":[1]})" },
		{ "text that is no array stays a string", "", "act", { Schema(R"({"tags":{"type":"array","description":"d","required":false}})") }, "act",
		  R"({"tags":"a, b"})", nullptr, nullptr, 0, R"({"tags":"a, b"})" },
		{ "an object in text is not taken for an array", "", "act", { Schema(R"({"tags":{"type":"array","description":"d","required":false}})") }, "act",
		  R"({"tags":"{\"a\":1}"})", nullptr, nullptr, 0, R"({"tags":"{\"a\":1}"})" },
		{ "stringified object parsed", "", "act", { Schema(R"({"opts":{"type":"object","description":"d","required":false}})") }, "act",
		  R"({"opts":"{\"a\":[1,{\"b\":true}]}"})", nullptr, nullptr, 0, R"({"opts":{"a":[1,{"b":true}]}})" },
		{ "parsed arrays are seen by the enum check", "", "act",
		  { Schema(R"({"tags":{"type":"array","description":"d","required":false,"enum":[["a"]]}})") }, "act", R"({"tags":"[\"a\"]"})", nullptr, nullptr, 0,
		  R"({"tags":["a"]})" },
		{ "strict mode rejects unknown parameters", "", "act", { Schema(R"({"a":{"type":"string","description":"d","required":false}})") }, "act",
		  R"({"a":"x","typo":1,"_mcp_nonce":"n","other":2})", "1", nullptr, -32602,
		  "STRICT_PARAMS=1: rejected action '{ns}:act' due to unknown params: [typo, other] — unset STRICT_PARAMS or remove the unknown params from the call." },
		{ "strict mode keeps the reserved members", "", "act", { Schema(R"({"a":{"type":"string","description":"d","required":false}})") }, "act",
		  R"({"_tessaron_session_id":"s","_MCP_NONCE":"n"})", "1", nullptr, 0, R"({"_tessaron_session_id":"s","_MCP_NONCE":"n"})" },
		{ "strict mode is checked after enums", "", "act", { Schema(LevelEnumSchema) }, "act", R"({"level":"4","typo":1})", "1", nullptr, -32602,
		  "Invalid value '4' for param 'level' of '{ns}:act' — must be one of [\"5\"]." },
		{ "STRICT_PARAMS=true is not strict", "", "act", { Schema(R"({"a":{"type":"string","description":"d","required":false}})") }, "act",
		  R"({"typo":1})", "true", nullptr, 0, R"({"typo":1})" },
		{ "a null parameter object reaches the handler as {}", "", "act", { Schema(R"({"a":{"type":"string","description":"d","required":false}})") }, "act",
		  nullptr, nullptr, nullptr, 0, "{}" },
		{ "without a schema nothing is checked", "", "act", {}, "act", R"({"tags":"[1]","whatever":true})", "1", nullptr, 0,
		  R"({"tags":"[1]","whatever":true})" },
		{ "defaults are not filled in", "", "act", { Schema(R"({"n":{"type":"integer","description":"d","required":false,"default":"3"}})") }, "act",
		  "{}", nullptr, nullptr, 0, "{}" },
		{ "types are not compared", "", "act", { Schema(R"({"n":{"type":"integer","description":"d","required":true}})") }, "act",
		  R"({"n":"not a number"})", nullptr, nullptr, 0, R"({"n":"not a number"})" },
	};

	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	for (const FExecuteCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FString Namespace = *Case.Namespace ? Str(Case.Namespace) : UniqueName("exec");
		TSharedPtr<FHandlerProbe> Probe = MakeShared<FHandlerProbe>();

		const FRegistration& Reg = Case.Registration;
		const FTessaronActionHandler Handler = Reg.bBindHandler ? RecordingHandler(Probe) : FTessaronActionHandler();
		if (Reg.Available.has_value())
		{
			const bool bAvailable = *Reg.Available;
			Registry.RegisterAction(Namespace, Str(Case.RegisteredAction), TEXT("test action"), Handler, Reg.ParamSchema, FString(),
				[bAvailable]() { return bAvailable; }, Str(Reg.UnavailableMessage));
		}
		else
		{
			Registry.RegisterAction(Namespace, Str(Case.RegisteredAction), TEXT("test action"), Handler, Reg.ParamSchema, FString());
		}
		if (Case.DisabledReason)
		{
			Registry.MarkNamespaceDisabled(Namespace, Str(Case.DisabledReason));
		}

		const TSharedPtr<FJsonObject> Params = Case.Params ? Json(Case.Params) : nullptr;
		ASSERT_TRUE(!Case.Params || Params.IsValid()) << Case.Params;

		FTessaronActionResult Result;
		{
			FScopedStrictParams Strict(Case.StrictParams);
			Result = Registry.ExecuteAction(Namespace, Str(Case.CalledAction), Params);
		}
		Registry.UnregisterNamespace(Namespace);

		const std::string Expected = Replace(Case.Expected, "{ns}", Utf8(Namespace));
		if (Case.ExpectedCode == 0)
		{
			EXPECT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
			EXPECT_EQ(Probe->Calls, 1);
			EXPECT_EQ(Probe->LastParams, Expected);
		}
		else
		{
			EXPECT_FALSE(Result.bSuccess);
			EXPECT_EQ(Result.ErrorCode, Case.ExpectedCode);
			EXPECT_EQ(Utf8(Result.ErrorMessage), Expected);
			EXPECT_FALSE(Result.Result.IsValid());
			EXPECT_EQ(Probe->Calls, 0) << "a failed check must not reach the handler";
		}
	}
}

TEST(RegistryExecute, ChangesToTheCallersParametersStayVisibleEvenWhenACheckFails)
{
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	const FString Namespace = UniqueName("visible");
	TSharedPtr<FHandlerProbe> Probe = MakeShared<FHandlerProbe>();
	Registry.RegisterAction(Namespace, TEXT("act"), TEXT("d"), RecordingHandler(Probe),
		Schema(R"({"path":{"type":"string","description":"d","required":true,"aliases":["p"]},"tags":{"type":"array","description":"d","required":false},"need":{"type":"string","description":"d","required":true}})"),
		FString());

	const TSharedPtr<FJsonObject> Params = Json(R"({"p":"/Game/A","tags":"[1,2]"})");
	const FTessaronActionResult Result = Registry.ExecuteAction(Namespace, TEXT("act"), Params);
	Registry.UnregisterNamespace(Namespace);

	EXPECT_EQ(Result.ErrorCode, -32602);
	EXPECT_EQ(Probe->Calls, 0);
	EXPECT_EQ(Text(Params), R"({"tags":[1,2],"path":"/Game/A"})");
}

TEST(RegistryExecute, UnknownParametersBecomeWarningsAfterTheHandlersOwn)
{
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	const FString Namespace = UniqueName("warn");
	const TSharedPtr<FJsonObject> ParamSchema = Schema(R"({"a":{"type":"string","description":"d","required":false,"aliases":["alias_a"]}})");

	struct FWarningCase
	{
		const char* Name;
		std::function<FTessaronActionResult()> Outcome;
		const char* Params;
		std::string ExpectedResult; // "<null>" when the result object stays null
		bool bSuccess;
	};
	const std::vector<FWarningCase> Cases = {
		{ "existing warnings come first", [] { return FTessaronActionResult::Success(Json(R"({"v":1,"warnings":["w1"]})")); },
		  R"({"zed":1,"Alias_A":"x","asset_path":"p","_mcp_nonce":"n"})",
		  R"({"v":1,"warnings":["w1","Unknown param 'zed' for action '{ns}:act'"]})", true },
		{ "a non-array warnings member is replaced", [] { return FTessaronActionResult::Success(Json(R"({"warnings":"text"})")); },
		  R"({"zed":1,"yy":2})",
		  R"({"warnings":["Unknown param 'zed' for action '{ns}:act'","Unknown param 'yy' for action '{ns}:act'"]})", true },
		{ "no unknown parameters add nothing", [] { return FTessaronActionResult::Success(Json(R"({"v":1})")); },
		  R"({"a":"x"})", R"({"v":1})", true },
		{ "a success without a result object gets none", [] { return FTessaronActionResult::Success(nullptr); },
		  R"({"zed":1})", "<null>", true },
		{ "a failure gets nothing", [] { return FTessaronActionResult::Error(TEXT("boom"), -32000); },
		  R"({"zed":1})", "<null>", false },
	};

	for (const FWarningCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		std::function<FTessaronActionResult()> Outcome = Case.Outcome;
		Registry.RegisterAction(Namespace, TEXT("act"), TEXT("d"),
			FTessaronActionHandler::CreateLambda([Outcome](const TSharedPtr<FJsonObject>&) { return Outcome(); }), ParamSchema, FString());

		StandIn::FLogCapture Capture;
		const FTessaronActionResult Result = Registry.ExecuteAction(Namespace, TEXT("act"), Json(Case.Params));
		EXPECT_EQ(Result.bSuccess, Case.bSuccess);
		EXPECT_EQ(Text(Result.Result), Replace(Case.ExpectedResult, "{ns}", Utf8(Namespace)));
		if (std::string(Case.Params).find("zed") != std::string::npos)
		{
			EXPECT_TRUE(Capture.Contains(Str(Replace("Unknown param 'zed' for action '{ns}:act' (typo? not in schema)", "{ns}", Utf8(Namespace)))));
		}
		EXPECT_FALSE(Capture.Contains(TEXT("Unknown param 'Alias_A'")));
		EXPECT_FALSE(Capture.Contains(TEXT("Unknown param 'asset_path'")));
		EXPECT_FALSE(Capture.Contains(TEXT("Unknown param '_mcp_nonce'")));
	}
	Registry.UnregisterNamespace(Namespace);
}

TEST(RegistryExecute, LegacyAliasMemberIsReportedAsUnknownUnlessDeclared)
{
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	Registry.RegisterAction(TEXT("project"), TEXT("find_references"), TEXT("d"),
		FTessaronActionHandler::CreateLambda([](const TSharedPtr<FJsonObject>&) { return FTessaronActionResult::Success(MakeShared<FJsonObject>()); }),
		Schema(R"({"asset_path":{"type":"string","description":"d","required":true}})"), FString());

	const FTessaronActionResult Result = Registry.ExecuteAction(TEXT("project"), TEXT("find_references"), Json(R"({"package_path":"/Game/Maps/Main"})"));
	Registry.UnregisterNamespace(TEXT("project"));

	ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
	EXPECT_EQ(Text(Result.Result), R"({"warnings":["Unknown param 'package_path' for action 'project:find_references'"]})");
}

TEST(RegistryExecute, DispatchHookSeesStartTimeAndMayAddToTheResult)
{
	using Tessaron::Diagnostics::GAttachDispatchDiagnostics;
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	const FString Namespace = UniqueName("hook");
	StandIn::UseVirtualClock(500.0);

	bool bFail = false;
	bool bNullResult = false;
	Registry.RegisterAction(Namespace, TEXT("act"), TEXT("d"),
		FTessaronActionHandler::CreateLambda([&bFail, &bNullResult](const TSharedPtr<FJsonObject>&)
		{
			StandIn::AdvanceClock(0.25);
			if (bFail)
			{
				return FTessaronActionResult::Error(TEXT("no"), -32000);
			}
			return FTessaronActionResult::Success(bNullResult ? nullptr : Json(R"({"v":1})"));
		}),
		nullptr, FString());

	int32 HookCalls = 0;
	double SeenStart = 0.0;
	FString SeenNamespace;
	FString SeenAction;
	GAttachDispatchDiagnostics.BindLambda([&](const FString& InNamespace, const FString& InAction, double Start, const TSharedPtr<FJsonObject>& Result)
	{
		++HookCalls;
		SeenNamespace = InNamespace;
		SeenAction = InAction;
		SeenStart = Start;
		Result->SetNumberField(TEXT("elapsed_ms"), 1000.0 * (FPlatformTime::Seconds() - Start));
	});

	const FTessaronActionResult Success = Registry.ExecuteAction(Namespace, TEXT("act"), nullptr);
	EXPECT_EQ(HookCalls, 1);
	EXPECT_EQ(Utf8(SeenNamespace), Utf8(Namespace));
	EXPECT_EQ(Utf8(SeenAction), "act");
	EXPECT_DOUBLE_EQ(SeenStart, 500.0);
	EXPECT_EQ(Text(Success.Result), R"({"v":1,"elapsed_ms":250})");

	bFail = true;
	Registry.ExecuteAction(Namespace, TEXT("act"), nullptr);
	bFail = false;
	bNullResult = true;
	Registry.ExecuteAction(Namespace, TEXT("act"), nullptr);
	EXPECT_EQ(HookCalls, 1) << "the hook runs only for successes with a result object";

	GAttachDispatchDiagnostics.Unbind();
	bNullResult = false;
	const FTessaronActionResult Unhooked = Registry.ExecuteAction(Namespace, TEXT("act"), nullptr);
	EXPECT_EQ(Text(Unhooked.Result), R"({"v":1})");

	Registry.UnregisterNamespace(Namespace);
	StandIn::UseRealClock();
}

TEST(RegistryExecute, HandlerFailuresPassThroughUnchanged)
{
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	const FString Namespace = UniqueName("fail");
	Registry.RegisterAction(Namespace, TEXT("act"), TEXT("d"),
		FTessaronActionHandler::CreateLambda([](const TSharedPtr<FJsonObject>&)
		{
			FTessaronActionResult Result = FTessaronActionResult::Error(TEXT("PIE is not running"), -32011);
			Result.ErrorData = MakeShared<FJsonValueString>(TEXT("detail"));
			return Result;
		}),
		Schema(R"({"a":{"type":"string","description":"d","required":false}})"), FString());

	const FTessaronActionResult Result = Registry.ExecuteAction(Namespace, TEXT("act"), Json(R"({"zed":1})"));
	Registry.UnregisterNamespace(Namespace);

	EXPECT_FALSE(Result.bSuccess);
	EXPECT_EQ(Result.ErrorCode, -32011);
	EXPECT_EQ(Utf8(Result.ErrorMessage), "PIE is not running");
	ASSERT_TRUE(Result.ErrorData.IsValid());
	EXPECT_EQ(Utf8(Result.ErrorData->AsString()), "detail");
	EXPECT_FALSE(Result.Result.IsValid());
}

// The schema object is shared with whoever registered it and with GetActions' callers; a change made to
// it after registration counts from the next call on.
TEST(RegistryExecute, ChecksFollowChangesMadeToTheSchemaAfterRegistration)
{
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	const FString Namespace = UniqueName("livechange");

	struct FChangeCase
	{
		const char* Name;
		std::function<void(FJsonObject& Schema)> Change;
		const char* Params;
		int32 ExpectedCode; // 0: the handler is reached
		std::string Expected; // the error message, or the parameters the handler received
	};
	const std::vector<FChangeCase> Cases = {
		{ "a parameter made required", [](FJsonObject& Schema) { Schema.GetObjectField(TEXT("mode"))->SetBoolField(TEXT("required"), true); },
		  R"({"path":"/Game/A"})", -32602,
		  "Missing required param(s): [mode]. Provided keys: [path] — inspect the action's parameter schema via dravik_discover(\"<namespace>\") and supply all required fields." },
		{ "a parameter added", [](FJsonObject& Schema) { Schema.SetObjectField(TEXT("extra"), Json(R"({"type":"string","description":"d","required":true})")); },
		  R"({"path":"/Game/A"})", -32602,
		  "Missing required param(s): [extra]. Provided keys: [path] — inspect the action's parameter schema via dravik_discover(\"<namespace>\") and supply all required fields." },
		{ "allowed values added", [](FJsonObject& Schema) { Schema.GetObjectField(TEXT("mode"))->SetField(TEXT("enum"), MakeShared<FJsonValueArray>(TArray<TSharedPtr<FJsonValue>>{ MakeShared<FJsonValueString>(TEXT("fast")) })); },
		  R"({"path":"/Game/A","mode":"slow"})", -32602, "Invalid value 'slow' for param 'mode' of '{ns}:act' — must be one of [\"fast\"]." },
		{ "an alias replaced", [](FJsonObject& Schema) { Schema.GetObjectField(TEXT("path"))->SetField(TEXT("aliases"), MakeShared<FJsonValueArray>(TArray<TSharedPtr<FJsonValue>>{ MakeShared<FJsonValueString>(TEXT("where")) })); },
		  R"({"where":"/Game/B"})", 0, R"({"path":"/Game/B"})" },
		{ "a type changed to array", [](FJsonObject& Schema) { Schema.GetObjectField(TEXT("mode"))->SetStringField(TEXT("type"), TEXT("array")); },
		  R"({"path":"/Game/A","mode":"[1]"})", 0, R"({"path":"/Game/A","mode":[1]})" },
		{ "a parameter removed", [](FJsonObject& Schema) { Schema.RemoveField(TEXT("path")); },
		  R"({"mode":"x"})", 0, R"({"mode":"x"})" },
		{ "the required flag of a parameter replaced by another key", [](FJsonObject& Schema)
		  {
			  const TSharedPtr<FJsonObject> Path = Schema.GetObjectField(TEXT("path"));
			  Path->RemoveField(TEXT("required"));
			  Path->SetBoolField(TEXT("default"), true);
		  },
		  R"({"mode":"x"})", 0, R"({"mode":"x"})" },
	};
	for (const FChangeCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const TSharedPtr<FJsonObject> ParamSchema = Schema(
			R"({"path":{"type":"string","description":"d","required":true,"aliases":["p"]},"mode":{"type":"string","description":"d","required":false}})");
		TSharedPtr<FHandlerProbe> Probe = MakeShared<FHandlerProbe>();
		Registry.RegisterAction(Namespace, TEXT("act"), TEXT("d"), RecordingHandler(Probe), ParamSchema, FString());
		// A call before the change, so that the registry has read the schema once already.
		ASSERT_TRUE(Registry.ExecuteAction(Namespace, TEXT("act"), Json(R"({"path":"/Game/A"})")).bSuccess);

		Case.Change(*ParamSchema);
		const FTessaronActionResult Result = Registry.ExecuteAction(Namespace, TEXT("act"), Json(Case.Params));
		EXPECT_EQ(Result.ErrorCode, Case.ExpectedCode) << Utf8(Result.ErrorMessage);
		const std::string Expected = Replace(Case.Expected, "{ns}", Utf8(Namespace));
		if (Case.ExpectedCode == 0)
		{
			EXPECT_EQ(Probe->Calls, 2);
			EXPECT_EQ(Probe->LastParams, Expected);
		}
		else
		{
			EXPECT_EQ(Utf8(Result.ErrorMessage), Expected);
		}
	}
	Registry.UnregisterNamespace(Namespace);
}
