// Authored tools: what reaches Python, the result shapes, failures, and the invoke gate.
#include "toolset_test_fixture.h"

#include "TessaronSettings.h"
#include "UObject/UObjectGlobals.h"

namespace
{
	using namespace ToolsetTest;

	// Registers one authored tool, shape, whose kind parameter picks what the Python function
	// does: return a value of some type, raise, or return something JSON cannot hold. Tests ask
	// for a kind and look at what comes back. A kind without a branch, such as keys, falls through
	// to the last line and returns the sorted names of the parameters it was given.
	class FAuthoredTest : public FToolsetTest
	{
	protected:
		void SetUp() override
		{
			FToolsetTest::SetUp();
			ASSERT_TRUE(Register("@dravik_tool(name='shape', params={'kind': {'type': 'string'}, 'Other': {'type': 'string'}})\n"
								 "def shape(params):\n"
								 "    kind = params.get('kind')\n"
								 "    if kind == 'dict': return {'a': 1}\n"
								 "    if kind == 'five': return 5\n"
								 "    if kind == 'none': return None\n"
								 "    if kind == 'list': return [1, 'two']\n"
								 "    if kind == 'text': return 'plain'\n"
								 "    if kind == 'raise': raise ValueError('bad kind')\n"
								 "    if kind == 'object': return object()\n"
								 "    if kind == 'undecodable': return {'names': ['caf\\udce9.txt', 'ok.txt']}\n"
								 "    if kind == 'pair': return '\\ud83d\\ude00'\n"
								 "    return {'keys': sorted(params)}\n",
				",\"persist\": false")
							.bSuccess);
		}
	};

	TEST_F(FAuthoredTest, ResultShapes)
	{
		struct FShapeCase
		{
			const char* Kind;
			const char* Result;
		};
		// A dict is handed on as it is; the other values are wrapped under "result", so the caller
		// gets an object for 5 or None too.
		const FShapeCase Cases[] = {
			{"dict", "{\"a\":1}"},
			{"five", "{\"result\":5}"},
			{"none", "{\"result\":null}"},
			{"list", "{\"result\":[1,\"two\"]}"},
			{"text", "{\"result\":\"plain\"}"},
		};
		for (const FShapeCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Kind);
			const FTessaronActionResult Result = Call(TEXT("shape"), (std::string("{\"kind\": \"") + Case.Kind + "\"}").c_str());
			ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
			EXPECT_EQ(Text(Result.Result), Case.Result);
		}
	}

	TEST_F(FAuthoredTest, UndecodableNamesReadAsReplacementCharacters)
	{
		// What os.listdir gives for a file name that is not UTF-8: a lone surrogate per stray byte.
		struct FSurrogateCase
		{
			const char* Kind;
			const char* Result;
		};
		// A lone surrogate cannot be written as UTF-8, so it comes back as U+FFFD, the bytes EF BF
		// BD. Two halves that belong together are joined instead into one four-byte character.
		const FSurrogateCase Cases[] = {
			{"undecodable", "{\"names\":[\"caf\xEF\xBF\xBD.txt\",\"ok.txt\"]}"},
			{"pair", "{\"result\":\"\xF0\x9F\x98\x80\"}"},
		};
		for (const FSurrogateCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Kind);
			const FTessaronActionResult Result = Call(TEXT("shape"), (std::string("{\"kind\": \"") + Case.Kind + "\"}").c_str());
			ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
			EXPECT_EQ(Text(Result.Result), Case.Result);
			// The iterator throws if the folder is missing, so this also expects the run folder to
			// exist after the call.
			for (const auto& Entry : std::filesystem::directory_iterator(RunDir()))
			{
				ADD_FAILURE() << "left in the run folder: " << Entry.path();
			}
		}
	}

	TEST_F(FAuthoredTest, SessionKeysNeverReachPython)
	{
		const FTessaronActionResult Result =
			FTessaronToolsetActions::InvokeAuthoredTool(Json("{\"_TESSARON_SESSION_ID\": \"s\", \"_MCP_Nonce\": \"n\", \"Other\": 1, \"kind\": \"keys\"}"), TEXT("shape"));
		ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
		// Both session keys are gone and the rest is still there. Sorting goes by code point, so
		// the capital O comes before k.
		EXPECT_EQ(Text(Result.Result), "{\"keys\":[\"Other\",\"kind\"]}");
	}

	TEST_F(FAuthoredTest, FailuresNameTheErrorType)
	{
		struct FFailCase
		{
			const char* Kind;
			const char* Message;
		};
		// object fails only after the tool has returned, when its result is turned into JSON, yet
		// it is reported in the same way as an exception raised inside the tool.
		const FFailCase Cases[] = {
			{"raise", "ValueError: bad kind"},
			{"object", "TypeError: Object of type object is not JSON serializable"},
		};
		for (const FFailCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Kind);
			const FTessaronActionResult Result = Call(TEXT("shape"), (std::string("{\"kind\": \"") + Case.Kind + "\"}").c_str());
			EXPECT_FALSE(Result.bSuccess);
			EXPECT_EQ(Result.ErrorCode, -32603);
			EXPECT_EQ(Utf8(Result.ErrorMessage), Case.Message);
			ASSERT_TRUE(Result.ErrorData.IsValid());
			const TSharedPtr<FJsonObject> Data = Result.ErrorData->AsObject();
			// error_type is the message up to its colon: ValueError for "ValueError: bad kind".
			EXPECT_EQ(Str(Data, TEXT("error_type")), std::string(Case.Message).substr(0, std::string(Case.Message).find(':')));
			EXPECT_NE(Str(Data, TEXT("traceback")).find("Traceback"), std::string::npos);
		}
		const FTessaronActionResult Unknown = FTessaronToolsetActions::InvokeAuthoredTool(Json("{}"), TEXT("never_registered"));
		EXPECT_EQ(Utf8(Unknown.ErrorMessage), "UnknownTool: no tool named 'never_registered' is registered");
	}

	TEST_F(FAuthoredTest, TheInvokeGateStopsToolsButNotVerbs)
	{
		UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
		const bool bWas = Settings->bAllowToolsetInvoke;
		Settings->bAllowToolsetInvoke = false;
		const FTessaronActionResult Refused = Call(TEXT("shape"), "{\"kind\": \"dict\"}");
		const FTessaronActionResult Listed = Call(TEXT("list"));
		// Both calls are made first and the gate is put back before the first check, so a failed
		// check cannot leave the shared settings object changed.
		Settings->bAllowToolsetInvoke = bWas;
		EXPECT_EQ(Refused.ErrorCode, -32603);
		EXPECT_EQ(Utf8(Refused.ErrorMessage), "Toolset invocation disabled \u2014 enable 'Allow Toolset Invoke' in Project Settings \u2192 Plugins \u2192 Dravik \u2192 Action Gates.");
		EXPECT_TRUE(Listed.bSuccess);
		// The gate refuses the call but leaves the tool registered, so turning it on again needs
		// no new registration.
		EXPECT_TRUE(FTessaronToolRegistry::Get().HasAction(TEXT("toolset"), TEXT("shape")));
		EXPECT_TRUE(Call(TEXT("shape"), "{\"kind\": \"dict\"}").bSuccess) << "on again at once";
	}

	TEST_F(FAuthoredTest, RegistryRecordOfATool)
	{
		for (const FTessaronActionInfo& Info : FTessaronToolRegistry::Get().GetActions(TEXT("toolset")))
		{
			if (Info.Action == TEXT("shape"))
			{
				EXPECT_EQ(Utf8(Info.Category), "authored");
				// The text is compared whole, so the parameters must also keep their declared
				// order, kind before Other.
				EXPECT_EQ(Text(Info.ParamSchema), "{\"kind\":{\"type\":\"string\"},\"Other\":{\"type\":\"string\"}}");
				return;
			}
		}
		ADD_FAILURE() << "shape is not registered";
	}
}
