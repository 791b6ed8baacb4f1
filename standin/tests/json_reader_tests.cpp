// The JSON reader and FJsonSerializer::Deserialize: what reads, what is refused, and what the tree holds.
#include "json_test_helpers.h"

#include <gtest/gtest.h>

#include <string>

using namespace JsonTest;

TEST(JsonReader, RoundTripsKeepMemberOrder)
{
	const std::vector<std::string> Texts = {
		R"({})",
		R"({"a":1})",
		R"({"zeta":1,"alpha":2,"mid":3})",
		R"({"a":1,"b":"x","c":true,"d":false,"e":null,"f":[1,2.5,-3],"g":{"h":[]},"i":{}})",
		R"({"nested":{"deeper":{"deepest":[[],[[]],{"k":[{"x":"y"}]}]}}})",
		R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"Invalid params"}})",
		R"({"":"empty name","sp ace":" "})",
	};
	for (const std::string& Text : Texts)
	{
		const TSharedPtr<FJsonObject> Object = ParseObject(Text);
		ASSERT_TRUE(Object.IsValid()) << Text;
		EXPECT_EQ(Condensed(Object), Text);
	}
}

TEST(JsonReader, WhiteSpaceBetweenTokensAndAroundTheValue)
{
	const TSharedPtr<FJsonObject> Object = ParseObject(" \t\r\n{ \"a\" : [ 1 , 2 ] ,\n\"b\"\t:\r\n{ } }\n\n ");
	ASSERT_TRUE(Object.IsValid());
	EXPECT_EQ(Condensed(Object), R"({"a":[1,2],"b":{}})");
}

TEST(JsonReader, TopLevelValuesOfEveryKind)
{
	struct FCase
	{
		const char* Text;
		EJson Type;
		const char* Written;
	};
	const std::vector<FCase> Cases = {
		{"{}", EJson::Object, "{}"},
		{"[1,[2]]", EJson::Array, "[1,[2]]"},
		{"\"text\"", EJson::String, "\"text\""},
		{"-12.5e1", EJson::Number, "-125"},
		{"true", EJson::Boolean, "true"},
		{"null", EJson::Null, "null"},
	};
	for (const FCase& Case : Cases)
	{
		const TSharedPtr<FJsonValue> Value = ParseValue(Case.Text);
		ASSERT_TRUE(Value.IsValid()) << Case.Text;
		EXPECT_EQ(Value->Type, Case.Type) << Case.Text;
		EXPECT_EQ(CondensedValue(Value), Case.Written) << Case.Text;
	}

	// Asking for an object or an array is stricter: the top level must be of that kind.
	TSharedPtr<FJsonObject> Object;
	EXPECT_FALSE(FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(TEXT("[1]")), Object));
	EXPECT_FALSE(FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(TEXT("\"x\"")), Object));
	EXPECT_FALSE(Object.IsValid());
	TArray<TSharedPtr<FJsonValue>> Array;
	EXPECT_FALSE(FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(TEXT("{}")), Array));
	ASSERT_TRUE(FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(TEXT("[1,\"two\",null]")), Array));
	ASSERT_EQ(Array.Num(), 3);
	EXPECT_EQ(Array[0]->AsNumber(), 1.0);
	EXPECT_EQ(Utf8(Array[1]->AsString()), "two");
	EXPECT_TRUE(Array[2]->IsNull());
}

TEST(JsonReader, StringEscapesAndUnicode)
{
	struct FCase
	{
		const char* Json;
		std::u16string Expected;
	};
	const std::vector<FCase> Cases = {
		{R"("plain")", u"plain"},
		{R"("\"\\\/\b\f\n\r\t")", u"\"\\/\b\f\n\r\t"},
		{R"("\u0041\u00e9\u4E2D")", u"A\u00e9\u4e2d"},
		{R"("\u0001\u001F")", u"\u0001\u001f"},
		// A surrogate pair in escapes is one character outside the BMP.
		{R"("\ud83d\ude00")", u"\U0001F600"},
		{R"("\uD83D\uDE00x")", u"\U0001F600x"},
		// Raw UTF-8 (already UTF-16 in the FString) passes through.
		{"\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\"", u"\u00e9\u4e2d\U0001F600"},
		{R"("a'b")", u"a'b"},
		{"\"\x7F\"", u"\u007f"},
	};
	for (const FCase& Case : Cases)
	{
		const TSharedPtr<FJsonValue> Value = ParseValue(Case.Json);
		ASSERT_TRUE(Value.IsValid()) << Case.Json;
		const FString Text = Value->AsString();
		EXPECT_EQ(std::u16string(*Text, Text.Len()), Case.Expected) << Case.Json;
	}
}

TEST(JsonReader, NumbersBecomeDoubles)
{
	struct FCase
	{
		const char* Json;
		double Expected;
	};
	const std::vector<FCase> Cases = {
		{"0", 0.0},
		{"-0", -0.0},
		{"7", 7.0},
		{"-32602", -32602.0},
		{"0.5", 0.5},
		{"1e3", 1000.0},
		{"1E+3", 1000.0},
		{"25e-1", 2.5},
		{"9007199254740993", 9007199254740992.0},
		{"1e-400", 0.0},
		{"1.7976931348623157e308", 1.7976931348623157e308},
	};
	for (const FCase& Case : Cases)
	{
		const TSharedPtr<FJsonValue> Value = ParseValue(Case.Json);
		ASSERT_TRUE(Value.IsValid()) << Case.Json;
		EXPECT_EQ(Value->Type, EJson::Number) << Case.Json;
		EXPECT_EQ(Value->AsNumber(), Case.Expected) << Case.Json;
	}
}

TEST(JsonReader, StoreNumbersAsStringsKeepsTheText)
{
	TSharedPtr<FJsonObject> Object;
	const FString Text = TEXT(R"({"big":12345678901234567890,"f":1.50,"e":1E+2,"neg":-0})");
	ASSERT_TRUE(FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), Object, FJsonSerializer::EFlags::StoreNumbersAsStrings));
	uint64 Big = 0;
	ASSERT_TRUE(Object->TryGetNumberField(TEXT("big"), Big));
	EXPECT_EQ(Big, 12345678901234567890ull);
	EXPECT_EQ(Object->GetNumberField(TEXT("f")), 1.5);
	// Written back exactly as read.
	EXPECT_EQ(Condensed(Object), R"({"big":12345678901234567890,"f":1.50,"e":1E+2,"neg":-0})");

	// Without the flag the same text goes through double.
	const TSharedPtr<FJsonObject> Plain = ParseObject(Utf8(Text));
	ASSERT_TRUE(Plain.IsValid());
	EXPECT_EQ(Condensed(Plain), R"({"big":1.2345678901234567e+19,"f":1.5,"e":100,"neg":-0})");
}

// A repeated name keeps the first member's place and the last value and spelling, as SetField does.
TEST(JsonReader, RepeatedMemberNames)
{
	const TSharedPtr<FJsonObject> Object = ParseObject(R"({"a":1,"b":2,"A":3})");
	ASSERT_TRUE(Object.IsValid());
	EXPECT_EQ(Object->Values.Num(), 2);
	EXPECT_EQ(Condensed(Object), R"({"A":3,"b":2})");
}

// Every malformed input fails cleanly: false, an error message, and the output left as it was.
TEST(JsonReader, MalformedInputIsRefused)
{
	const std::vector<std::string> Inputs = {
		"",
		"   ",
		"{",
		"}",
		"[",
		"]",
		"{]",
		"[}",
		"[1}",
		R"({"a":1)",
		R"({"a":1,})",
		"[1,]",
		"[,1]",
		"[1,,2]",
		"{,}",
		R"({"a" 1})",
		R"({"a":})",
		R"({"a"})",
		"{a:1}",
		"{'a':1}",
		"['a']",
		R"({"a":1 "b":2})",
		"[1 2]",
		// Anything after the top-level value.
		R"({"a":1}x)",
		R"({"a":1} {})",
		"[] []",
		"{}}",
		"1 2",
		"{} // comment",
		"/* comment */ {}",
		// Numbers outside the grammar or the range of a double.
		"01",
		"[01]",
		"[-]",
		"[-a]",
		"[1.]",
		"[.5]",
		"[+1]",
		"[1e]",
		"[1e+]",
		"[0x10]",
		"[1.5.2]",
		"[NaN]",
		"[Infinity]",
		"[-Infinity]",
		"[1e400]",
		"[-1e400]",
		// Literals are lower case and complete.
		"[tru]",
		"[True]",
		"[NULL]",
		"[nul]",
		"[falsey]",
		"[undefined]",
		// Strings.
		R"(["abc])",
		R"(["abc)",
		R"(["a\x"])",
		R"(["a\'"])",
		R"(["a\u12"])",
		R"(["a\uZZZZ"])",
		R"(["\uD800"])",
		R"(["\uDC00"])",
		R"(["\uD800\u0041"])",
		R"(["\uD800\n"])",
		R"(["\u0000"])",
		"[\"a\x01b\"]",
		"[\"line\nbreak\"]",
		"[\"tab\there\"]",
		"[\"\x1F\"]",
		R"(["a"b"])",
		R"(["\)",
	};
	for (const std::string& Input : Inputs)
	{
		const TSharedRef<TJsonReader<>> Reader = TJsonReaderFactory<>::Create(FromUtf8(Input));
		TSharedPtr<FJsonValue> Value = MakeShared<FJsonValueString>(TEXT("untouched"));
		const TSharedPtr<FJsonValue> Before = Value;
		EXPECT_FALSE(FJsonSerializer::Deserialize(Reader, Value)) << "accepted: " << Input;
		EXPECT_EQ(Value, Before) << "output changed for: " << Input;
		EXPECT_FALSE(Reader->GetErrorMessage().IsEmpty()) << "no message for: " << Input;

		TSharedPtr<FJsonObject> Object;
		EXPECT_FALSE(FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(FromUtf8(Input)), Object)) << Input;
		EXPECT_FALSE(Object.IsValid()) << Input;
	}
}

TEST(JsonReader, ErrorMessageNamesTheLine)
{
	const TSharedRef<TJsonReader<>> Reader = TJsonReaderFactory<>::Create(TEXT("{\n  \"a\": 1,\n  \"b\": tru\n}"));
	TSharedPtr<FJsonObject> Object;
	EXPECT_FALSE(FJsonSerializer::Deserialize(Reader, Object));
	EXPECT_NE(Utf8(Reader->GetErrorMessage()).find("Line: 3"), std::string::npos) << Utf8(Reader->GetErrorMessage());
	EXPECT_EQ(Reader->GetLineNumber(), 3u);
}

namespace
{
	std::string Nested(int32 Depth, const std::string& Open, const std::string& Close, const std::string& Inner = "")
	{
		std::string Text;
		Text.reserve(static_cast<size_t>(Depth) * (Open.size() + Close.size()) + Inner.size());
		for (int32 Index = 0; Index < Depth; ++Index)
		{
			Text += Open;
		}
		Text += Inner;
		for (int32 Index = 0; Index < Depth; ++Index)
		{
			Text += Close;
		}
		return Text;
	}
}

// Nesting is bounded: up to the limit it reads (and writes back), beyond it fails cleanly without deep recursion.
TEST(JsonReader, DeepNestingIsBounded)
{
	const int32 Limit = UE::Json::MaxReaderNestingDepth;

	const std::string DeepestArrays = Nested(Limit, "[", "]", "1");
	const TSharedPtr<FJsonValue> Arrays = ParseValue(DeepestArrays);
	ASSERT_TRUE(Arrays.IsValid());
	EXPECT_EQ(CondensedValue(Arrays), DeepestArrays);

	const std::string DeepestObjects = Nested(Limit, R"({"a":)", "}", "null");
	const TSharedPtr<FJsonValue> Objects = ParseValue(DeepestObjects);
	ASSERT_TRUE(Objects.IsValid());
	EXPECT_EQ(CondensedValue(Objects), DeepestObjects);

	const std::vector<std::string> TooDeep = {
		Nested(Limit + 1, "[", "]"),
		Nested(Limit + 1, R"({"a":)", "}", "1"),
		Nested(200000, "[", "]"),
		Nested(200000, "[", ""),
		Nested(100000, R"({"a":[)", "]}", "0"),
	};
	for (const std::string& Text : TooDeep)
	{
		const TSharedRef<TJsonReader<>> Reader = TJsonReaderFactory<>::Create(FromUtf8(Text));
		TSharedPtr<FJsonValue> Value;
		EXPECT_FALSE(FJsonSerializer::Deserialize(Reader, Value)) << Text.size();
		EXPECT_FALSE(Value.IsValid());
		EXPECT_NE(Utf8(Reader->GetErrorMessage()).find("nested too deeply"), std::string::npos) << Utf8(Reader->GetErrorMessage());
	}
}

// The pull reader: notations in order, member names, values, and a clean end.
TEST(JsonReader, PullReaderNotations)
{
	const TSharedRef<TJsonReader<>> Reader = TJsonReaderFactory<>::Create(TEXT(R"({"a":[1,"x",true,null],"b":{}} )"));
	struct FStep
	{
		EJsonNotation Notation;
		const char* Identifier;
	};
	const std::vector<FStep> Steps = {
		{EJsonNotation::ObjectStart, ""},
		{EJsonNotation::ArrayStart, "a"},
		{EJsonNotation::Number, ""},
		{EJsonNotation::String, ""},
		{EJsonNotation::Boolean, ""},
		{EJsonNotation::Null, ""},
		{EJsonNotation::ArrayEnd, ""},
		{EJsonNotation::ObjectStart, "b"},
		{EJsonNotation::ObjectEnd, ""},
		{EJsonNotation::ObjectEnd, ""},
	};
	for (size_t Index = 0; Index < Steps.size(); ++Index)
	{
		EJsonNotation Notation = EJsonNotation::Error;
		ASSERT_TRUE(Reader->ReadNext(Notation)) << "step " << Index;
		EXPECT_EQ(Notation, Steps[Index].Notation) << "step " << Index;
		EXPECT_EQ(Utf8(Reader->GetIdentifier()), Steps[Index].Identifier) << "step " << Index;
		if (Notation == EJsonNotation::Number)
		{
			EXPECT_EQ(Reader->GetValueAsNumber(), 1.0);
			EXPECT_EQ(Utf8(Reader->GetValueAsNumberString()), "1");
		}
		if (Notation == EJsonNotation::String)
		{
			EXPECT_EQ(Utf8(Reader->GetValueAsString()), "x");
		}
		if (Notation == EJsonNotation::Boolean)
		{
			EXPECT_TRUE(Reader->GetValueAsBoolean());
		}
	}
	EJsonNotation Notation = EJsonNotation::Error;
	EXPECT_FALSE(Reader->ReadNext(Notation));
	EXPECT_TRUE(Reader->GetErrorMessage().IsEmpty());
}

TEST(JsonReader, SkipObjectAndSkipArray)
{
	const TSharedRef<TJsonReader<>> Reader = TJsonReaderFactory<>::Create(TEXT(R"({"skip":{"x":[1,{"y":2}]},"list":[[1],[2]],"keep":5})"));
	EJsonNotation Notation;
	ASSERT_TRUE(Reader->ReadNext(Notation));
	ASSERT_EQ(Notation, EJsonNotation::ObjectStart);
	ASSERT_TRUE(Reader->ReadNext(Notation));
	ASSERT_EQ(Notation, EJsonNotation::ObjectStart);
	ASSERT_TRUE(Reader->SkipObject());
	ASSERT_TRUE(Reader->ReadNext(Notation));
	ASSERT_EQ(Notation, EJsonNotation::ArrayStart);
	ASSERT_TRUE(Reader->SkipArray());
	ASSERT_TRUE(Reader->ReadNext(Notation));
	ASSERT_EQ(Notation, EJsonNotation::Number);
	EXPECT_EQ(Utf8(Reader->GetIdentifier()), "keep");
	EXPECT_EQ(Reader->GetValueAsNumber(), 5.0);
}
