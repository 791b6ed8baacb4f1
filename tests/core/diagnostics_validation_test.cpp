// The validation collector and the uniform parameter errors it builds.
#include <gtest/gtest.h>

#include "TessaronDiagnostics.h"
#include "TessaronTestUtils.h"

using namespace TessaronTest;
using namespace Tessaron::Diagnostics;

TEST(ValidationDiagnostics, ToErrorComposesMessageAndRecords)
{
	struct FCase
	{
		const char* Name;
		std::function<void(FValidationCollector&)> Fill;
		std::string Message;
		std::string Validation;
	};
	const std::vector<FCase> Cases = {
		{ "no issues gives the prefix alone", [](FValidationCollector&) {}, "Invalid params", "[]" },
		{ "plain issue", [](FValidationCollector& C) { C.Add(TEXT("count"), TEXT("must be positive"), FString()); },
		  "Invalid params — count: must be positive", R"([{"field":"count","reason":"must be positive"}])" },
		{ "hint", [](FValidationCollector& C) { C.Add(TEXT("path"), TEXT("not found"), TEXT("use /Game/...")); },
		  "Invalid params — path: not found (hint: use /Game/...)", R"([{"field":"path","reason":"not found","hint":"use /Game/..."}])" },
		{ "allowed values", [](FValidationCollector& C) { C.AddOneOf(TEXT("mode"), TEXT("unknown mode"), { TEXT("a"), TEXT("b"), TEXT("c") }); },
		  "Invalid params — mode: unknown mode (allowed: a, b, c)", R"([{"field":"mode","reason":"unknown mode","allowed":["a","b","c"]}])" },
		{ "two issues in order", [](FValidationCollector& C)
		  {
			  C.Add(TEXT("b"), TEXT("second letter"), FString());
			  C.AddOneOf(TEXT("a"), TEXT("first letter"), { TEXT("x") });
		  },
		  "Invalid params — b: second letter; a: first letter (allowed: x)",
		  R"([{"field":"b","reason":"second letter"},{"field":"a","reason":"first letter","allowed":["x"]}])" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FValidationCollector Collector;
		Case.Fill(Collector);
		const FTessaronActionResult Error = Collector.ToError(TEXT("Invalid params"), -32602);
		EXPECT_FALSE(Error.bSuccess);
		EXPECT_EQ(Error.ErrorCode, -32602);
		EXPECT_EQ(Utf8(Error.ErrorMessage), Case.Message);
		EXPECT_FALSE(Error.ErrorData.IsValid());
		ASSERT_TRUE(Error.Result.IsValid());
		TSharedPtr<FJsonObject> Expected = Json(("{\"_validation\":" + Case.Validation + ",\"error\":\"\"}").c_str());
		Expected->SetStringField(TEXT("error"), Error.ErrorMessage);
		EXPECT_EQ(Text(Error.Result), Text(Expected));
		EXPECT_EQ(Collector.HasErrors(), Collector.Num() > 0);
	}
}

TEST(ValidationDiagnostics, ToErrorLeavesTheCollectorAndBuildsNewObjects)
{
	FValidationCollector Collector;
	Collector.Add(TEXT("x"), TEXT("bad"), TEXT("fix"));
	const FTessaronActionResult First = Collector.ToError(TEXT("Prefix"), 7);
	const FTessaronActionResult Second = Collector.ToError(TEXT("Prefix"), 7);
	EXPECT_EQ(Collector.Num(), 1);
	EXPECT_NE(First.Result.Get(), Second.Result.Get());
	EXPECT_EQ(Text(First.Result), Text(Second.Result));
	EXPECT_EQ(Utf8(Collector.GetIssues()[0].Hint), "fix");

	const FValidationCollector Copy = Collector;
	Collector.Add(TEXT("y"), TEXT("worse"), FString());
	EXPECT_EQ(Copy.Num(), 1);
}

TEST(ValidationDiagnostics, MakeValidationErrorUsesTheUniformPrefix)
{
	const FTessaronActionResult Error = MakeValidationError(TEXT("asset_path"), TEXT("is empty"), TEXT("pass a /Game/ path"), -32011);
	EXPECT_EQ(Error.ErrorCode, -32011);
	EXPECT_EQ(Utf8(Error.ErrorMessage), "Invalid params — asset_path: is empty (hint: pass a /Game/ path)");
	EXPECT_EQ(Text(Error.Result),
		R"J({"_validation":[{"field":"asset_path","reason":"is empty","hint":"pass a /Game/ path"}],"error":"Invalid params — asset_path: is empty (hint: pass a /Game/ path)"})J");
}
