// The "formatter" parameter and the call of an external graph formatter.
#include <gtest/gtest.h>

#include "EdGraph/EdGraph.h"
#include "Features/IModularFeatures.h"
#include "TessaronFormatterParam.h"
#include "TessaronGraphFormatter.h"
#include "TessaronTestUtils.h"
#include "UObject/UObjectGlobals.h"

using namespace TessaronTest;
using namespace Tessaron::FormatterParam;

namespace
{
	// Passed to Parse as the reason why the built-in layout is not offered. It comes back to the
	// caller as the hint of the refusal.
	const char* const ReasonText = "this graph keeps its own layout";

	struct FParseCase
	{
		const char* Params; // nullptr: a null parameter object
		bool bWithReason;
		EPref Expected; // when Message is nullptr
		const char* Message;
		// The single entry expected in "_validation", or null when the value is accepted. The
		// "error" text is added in the test, since it equals the message.
		const char* Record;
	};

	// A formatter registered for one test; records what it was asked.
	class FFakeFormatter final : public ITessaronGraphFormatter
	{
	public:
		// Registration lasts exactly as long as the object. A test therefore keeps it in a local
		// variable around the calls, and the destructor removes it even if an assertion leaves the
		// scope early.
		explicit FFakeFormatter(UEdGraph* InSupported, bool bInSucceeds)
			: Supported(InSupported)
			, bSucceeds(bInSucceeds)
		{
			IModularFeatures::Get().RegisterModularFeature(GetModularFeatureName(), this);
		}
		~FFakeFormatter() override { IModularFeatures::Get().UnregisterModularFeature(GetModularFeatureName(), this); }

		// Accepts the one graph given at construction. The tests pass a real graph there, so null
		// is refused like any other graph.
		bool CanFormat(UEdGraph* Graph) override
		{
			++CanFormatCalls;
			return Graph == Supported;
		}

		bool Format(UEdGraph* Graph, int32& OutValue, FString& OutError) override
		{
			++FormatCalls;
			if (!bSucceeds)
			{
				// The failing path sets the error and leaves OutValue alone, so a test can tell
				// that no value was delivered.
				OutError = TEXT("layout engine gave up");
				return false;
			}
			OutValue = 42;
			return true;
		}

		UEdGraph* Supported;
		bool bSucceeds;
		int32 CanFormatCalls = 0;
		int32 FormatCalls = 0;
	};
}

TEST(FormatterParam, ParseAcceptsTheThreeNamesAndRefusesTheRest)
{
	const char* const DravikRefusal = "Invalid params — formatter: 'dravik' is not supported here (hint: this graph keeps its own layout)";
	// Names are trimmed and compared without case, and blank text counts as absent. With a reason,
	// "dravik" is refused with a hint and is also missing from the allowed list shown for unknown
	// names. A number is read as text, so 3 is refused as '3' and not ignored.
	const FParseCase Cases[] = {
		{ nullptr, false, EPref::Auto, nullptr, nullptr },
		{ R"({})", false, EPref::Auto, nullptr, nullptr },
		{ R"({"formatter":"   "})", false, EPref::Auto, nullptr, nullptr },
		{ R"({"formatter":"Auto"})", true, EPref::Auto, nullptr, nullptr },
		{ R"({"formatter":" BLUEPRINT_ASSIST "})", false, EPref::BlueprintAssist, nullptr, nullptr },
		{ R"({"formatter":"Dravik"})", false, EPref::Dravik, nullptr, nullptr },
		{ R"({"formatter":"dravik"})", true, EPref::Auto, DravikRefusal,
		  R"({"field":"formatter","reason":"'dravik' is not supported here","hint":"this graph keeps its own layout"})" },
		{ R"({"formatter":" graphviz "})", false, EPref::Auto,
		  "Invalid params — formatter: 'graphviz' is not in the allowed set (allowed: auto, blueprint_assist, dravik)",
		  R"({"field":"formatter","reason":"'graphviz' is not in the allowed set","allowed":["auto","blueprint_assist","dravik"]})" },
		{ R"({"formatter":"graphviz"})", true, EPref::Auto,
		  "Invalid params — formatter: 'graphviz' is not in the allowed set (allowed: auto, blueprint_assist)",
		  R"({"field":"formatter","reason":"'graphviz' is not in the allowed set","allowed":["auto","blueprint_assist"]})" },
		{ R"({"formatter":3})", false, EPref::Auto,
		  "Invalid params — formatter: '3' is not in the allowed set (allowed: auto, blueprint_assist, dravik)",
		  R"({"field":"formatter","reason":"'3' is not in the allowed set","allowed":["auto","blueprint_assist","dravik"]})" },
	};
	for (const FParseCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.Params ? Case.Params : "null params") + (Case.bWithReason ? " with reason" : ""));
		const TSharedPtr<FJsonObject> Params = Case.Params ? Json(Case.Params) : nullptr;
		const FString Reason = Str(ReasonText);
		// A value Parse never produces, to see whether it was written.
		EPref Pref = EPref(7);
		FTessaronActionResult Result;
		// The overload with a reason belongs to callers that cannot offer the built-in layout. The
		// other one accepts all three names.
		const bool bOk = Case.bWithReason ? Parse(Params, *Reason, Pref, Result) : Parse(Params, Pref, Result);
		EXPECT_EQ(bOk, Case.Message == nullptr);
		// On success Parse writes the preference and leaves the action result without a payload,
		// so the caller can go on using it.
		if (bOk)
		{
			EXPECT_EQ(Pref, Case.Expected);
			EXPECT_FALSE(Result.Result.IsValid());
			continue;
		}
		EXPECT_EQ(Pref, EPref(7)) << "a refusal keeps the earlier preference";
		EXPECT_EQ(Result.ErrorCode, -32602);
		EXPECT_EQ(Utf8(Result.ErrorMessage), Case.Message);
		// The record is wrapped into the array first and "error" is added afterwards. The
		// comparison is on serialized text, so this order must match the one in the refusal.
		TSharedPtr<FJsonObject> Expected = Json((std::string("{\"_validation\":[") + Case.Record + "]}").c_str());
		Expected->SetStringField(TEXT("error"), Result.ErrorMessage);
		EXPECT_EQ(Text(Result.Result), Text(Expected));
	}
}

TEST(FormatterParam, DescriptionNamesTheChoices)
{
	// Without a reason the text offers all three choices. With one, the built-in layout is
	// described as unavailable and the reason is appended to the sentence.
	EXPECT_EQ(Utf8(Description(nullptr)),
		"Formatter: 'auto' (default, prefers Blueprint Assist and falls back to the built-in layout), 'blueprint_assist' (Blueprint Assist only, errors if unavailable), 'dravik' (built-in layout, needs no plugin)");
	EXPECT_EQ(Utf8(Description(TEXT("materials lay themselves out"))),
		"Formatter: 'auto' (default, uses Blueprint Assist if available), 'blueprint_assist' (Blueprint Assist or error). 'dravik' is not available here — materials lay themselves out");
}

TEST(FormatterParam, WithoutAFormatterAutoFallsBackAndBlueprintAssistFails)
{
	// The test depends on an empty registry. A formatter left behind by another test would change
	// every result below, so it stops here instead.
	ASSERT_FALSE(IModularFeatures::Get().IsModularFeatureAvailable(ITessaronGraphFormatter::GetModularFeatureName()));
	UEdGraph* Graph = NewObject<UEdGraph>();
	int32 Value = -1;
	FString Error;
	EXPECT_EQ(TryExternal(EPref::Auto, Graph, Value, Error), EAttempt::NotAttempted);
	// NotAttempted with an empty error tells the caller to use the built-in layout. Only the
	// explicit request for the external formatter turns its absence into a failure.
	EXPECT_EQ(TryExternal(EPref::Dravik, Graph, Value, Error), EAttempt::NotAttempted);
	EXPECT_TRUE(Error.IsEmpty());
	EXPECT_EQ(TryExternal(EPref::BlueprintAssist, Graph, Value, Error), EAttempt::Failed);
	EXPECT_EQ(Utf8(Error), "Blueprint Assist formatter is not available — install Blueprint Assist and restart the editor, or use formatter='auto'.");
	EXPECT_EQ(Value, -1);
	EXPECT_FALSE(WillTryExternal(EPref::Auto, Graph));
}

TEST(FormatterParam, TryExternalAsEachPreferenceAllows)
{
	UEdGraph* Supported = NewObject<UEdGraph>();
	UEdGraph* Unsupported = NewObject<UEdGraph>();

	struct FCase
	{
		EPref Pref;
		UEdGraph* Graph;
		bool bFormatterSucceeds;
		EAttempt Expected;
		int32 ExpectedFormatCalls;
		const char* ExpectedError;
		bool bWillTry;
	};
	// The rows pair Auto and BlueprintAssist over the same situations. When formatting fails, Auto
	// reports NotAttempted but still passes on the error text, while BlueprintAssist reports
	// Failed. WillTryExternal is true for a supported graph even if formatting then fails, because
	// it cannot know the outcome.
	const FCase Cases[] = {
		{ EPref::Auto, Supported, true, EAttempt::Formatted, 1, "", true },
		{ EPref::BlueprintAssist, Supported, true, EAttempt::Formatted, 1, "", true },
		{ EPref::Auto, Supported, false, EAttempt::NotAttempted, 1, "layout engine gave up", true },
		{ EPref::BlueprintAssist, Supported, false, EAttempt::Failed, 1, "layout engine gave up", true },
		{ EPref::Auto, Unsupported, true, EAttempt::NotAttempted, 0, "", false },
		{ EPref::BlueprintAssist, Unsupported, true, EAttempt::Failed, 0, "Blueprint Assist does not support this graph type.", false },
		{ EPref::Auto, nullptr, true, EAttempt::NotAttempted, 0, "", false },
		{ EPref::BlueprintAssist, nullptr, true, EAttempt::Failed, 0, "Blueprint Assist does not support this graph type.", false },
		{ EPref::Dravik, Supported, true, EAttempt::NotAttempted, 0, "", false },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(testing::Message() << "pref " << int(Case.Pref) << (Case.Graph == Supported ? " supported" : Case.Graph ? " unsupported" : " null")
											<< (Case.bFormatterSucceeds ? " succeeds" : " fails"));
		// Created anew for each row and unregistered at the end of the iteration, so one formatter
		// is registered at a time and its counters start at zero.
		FFakeFormatter Formatter(Supported, Case.bFormatterSucceeds);
		EXPECT_EQ(WillTryExternal(Case.Pref, Case.Graph), Case.bWillTry);
		EXPECT_EQ(Formatter.FormatCalls, 0) << "WillTryExternal never formats";
		int32 Value = -1;
		FString Error;
		EXPECT_EQ(TryExternal(Case.Pref, Case.Graph, Value, Error), Case.Expected);
		EXPECT_EQ(Formatter.FormatCalls, Case.ExpectedFormatCalls);
		EXPECT_EQ(Utf8(Error), Case.ExpectedError);
		// The fake delivers 42 on success. In the other rows the starting -1 must survive.
		EXPECT_EQ(Value, Case.Expected == EAttempt::Formatted ? 42 : -1);
		// This count covers the WillTryExternal call as well as TryExternal: with EPref::Dravik
		// both decide without consulting the formatter.
		if (Case.Pref == EPref::Dravik)
		{
			EXPECT_EQ(Formatter.CanFormatCalls, 0) << "the built-in layout never asks the formatter";
		}
	}
}

TEST(FormatterParam, TheFirstRegisteredFormatterIsUsed)
{
	UEdGraph* Graph = NewObject<UEdGraph>();
	// Declaration order is registration order here. Both fakes accept the graph and would succeed,
	// so the call counts alone show which one was chosen.
	FFakeFormatter First(Graph, true);
	FFakeFormatter Second(Graph, true);
	int32 Value = 0;
	FString Error;
	EXPECT_EQ(TryExternal(EPref::Auto, Graph, Value, Error), EAttempt::Formatted);
	EXPECT_EQ(First.FormatCalls, 1);
	EXPECT_EQ(Second.FormatCalls, 0);
}

TEST(FormatterParam, SetUsedAndUsedName)
{
	EXPECT_STREQ(Utf8(UsedName(true)).c_str(), "blueprint_assist");
	EXPECT_STREQ(Utf8(UsedName(false)).c_str(), "dravik");
	EXPECT_EQ(Utf8(AutoName), "auto");
	EXPECT_EQ(Utf8(BAName), "blueprint_assist");
	EXPECT_EQ(Utf8(DravikName), "dravik");

	TSharedPtr<FJsonObject> Result = Json(R"({"nodes":3})");
	SetUsed(Result, true);
	EXPECT_EQ(Text(Result), R"({"nodes":3,"formatter_used":"blueprint_assist"})");
	// A second call overwrites the field in place instead of adding another, so the last formatter
	// reported is the one the client sees.
	SetUsed(Result, false);
	EXPECT_EQ(Text(Result), R"({"nodes":3,"formatter_used":"dravik"})");
	// A null result object is accepted and ignored. Reaching the end without a crash is the check.
	SetUsed(nullptr, true);
}
