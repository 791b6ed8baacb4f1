// The JSON writer and FJsonSerializer::Serialize: condensed and pretty layout, numbers, escapes, the writer calls.
#include "json_test_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace JsonTest;

namespace
{
	using FCondensedWriter = TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>;
	using FCondensedFactory = TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>;

	std::string NumberMember(double Value)
	{
		const TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
		Object->SetNumberField(TEXT("n"), Value);
		return Condensed(Object);
	}
}

// Numbers in a DOM are doubles written with %.17g: integers stay integers, fractions show every digit.
TEST(JsonWriter, NumberFormatting)
{
	struct FCase
	{
		double Value;
		const char* Text;
	};
	const std::vector<FCase> Cases = {
		{-32602, "-32602"},
		{0, "0"},
		{-0.0, "-0"},
		{1, "1"},
		{0.5, "0.5"},
		{0.1, "0.10000000000000001"},
		{static_cast<double>(0.1f), "0.10000000149011612"},
		{1.0 / 3.0, "0.33333333333333331"},
		{3.14159, "3.1415899999999999"},
		{1e-7, "9.9999999999999995e-08"},
		{1e17, "1e+17"},
		{1e21, "1e+21"},
		{12345678901234567.0, "12345678901234568"},
		{123456789012345678.0, "1.2345678901234568e+17"},
		{9007199254740992.0, "9007199254740992"},
		{4294967295.0, "4294967295"},
		{-2147483648.0, "-2147483648"},
		{1.7976931348623157e308, "1.7976931348623157e+308"},
		{5e-324, "4.9406564584124654e-324"},
		// Not representable in JSON: written as null so the document stays readable.
		{std::numeric_limits<double>::infinity(), "null"},
		{-std::numeric_limits<double>::infinity(), "null"},
		{std::numeric_limits<double>::quiet_NaN(), "null"},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(NumberMember(Case.Value), std::string(R"({"n":)") + Case.Text + "}") << Case.Text;
	}
}

TEST(JsonWriter, WriteValueOverloadsForEachType)
{
	FString Out;
	const TSharedRef<FCondensedWriter> Writer = FCondensedFactory::Create(&Out);
	Writer->WriteObjectStart();
	Writer->WriteValue(TEXT("i32"), static_cast<int32>(-5));
	Writer->WriteValue(TEXT("i64"), std::numeric_limits<int64>::max());
	Writer->WriteValue(TEXT("i64min"), std::numeric_limits<int64>::min());
	Writer->WriteValue(TEXT("u32"), std::numeric_limits<uint32>::max());
	Writer->WriteValue(TEXT("u64"), std::numeric_limits<uint64>::max());
	Writer->WriteValue(TEXT("u8"), static_cast<uint8>(200));
	// A float is written with %g (six significant digits), a double with %.17g.
	Writer->WriteValue(TEXT("f"), 0.1f);
	Writer->WriteValue(TEXT("fbig"), 1e7f);
	Writer->WriteValue(TEXT("fmany"), 123456789.0f);
	Writer->WriteValue(TEXT("d"), 0.1);
	Writer->WriteValue(TEXT("t"), true);
	Writer->WriteValue(TEXT("fa"), false);
	Writer->WriteValue(TEXT("s"), TEXT("text"));
	Writer->WriteValue(TEXT("fs"), FString(TEXT("fstring")));
	Writer->WriteNull(TEXT("nul"));
	Writer->WriteValue(TEXT("strings"), TArray<FString>{TEXT("a"), TEXT("b")});
	Writer->WriteValue(TEXT("ints"), TArray<int32>{1, 2});
	Writer->WriteRawJSONValue(TEXT("raw"), TEXT(R"({"x":[1,2]})"));
	Writer->WriteObjectEnd();
	EXPECT_TRUE(Writer->Close());
	EXPECT_EQ(Utf8(Out),
		R"({"i32":-5,"i64":9223372036854775807,"i64min":-9223372036854775808,"u32":4294967295,"u64":18446744073709551615,"u8":200,)"
		R"("f":0.1,"fbig":1e+07,"fmany":1.23457e+08,"d":0.10000000000000001,"t":true,"fa":false,"s":"text","fs":"fstring","nul":null,)"
		R"("strings":["a","b"],"ints":[1,2],"raw":{"x":[1,2]}})");
}

TEST(JsonWriter, StringEscaping)
{
	struct FCase
	{
		std::u16string Value;
		const char* Written;
	};
	const std::vector<FCase> Cases = {
		{u"plain", R"("plain")"},
		{u"a\"b", R"("a\"b")"},
		{u"back\\slash", R"("back\\slash")"},
		{u"/", R"("/")"},
		{u"\b\f\n\r\t", R"("\b\f\n\r\t")"},
		{u"\u0001\u001f\u000b", R"("\u0001\u001f\u000b")"},
		{u"\u007f", "\"\x7F\""},
		{u"\u00e9\u4e2d\U0001F600", "\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\""},
		{u"<script>&'", R"("<script>&'")"},
	};
	for (const FCase& Case : Cases)
	{
		const FString Value(Case.Value.c_str());
		const TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
		Object->SetStringField(TEXT("s"), Value);
		EXPECT_EQ(Condensed(Object), std::string(R"({"s":)") + Case.Written + "}") << Case.Written;

		// Member names are escaped the same way, and what is written reads back unchanged.
		const TSharedPtr<FJsonObject> Named = MakeShared<FJsonObject>();
		Named->SetNumberField(Value, 1);
		EXPECT_EQ(Condensed(Named), std::string("{") + Case.Written + ":1}") << Case.Written;
		const TSharedPtr<FJsonObject> Back = ParseObject(Condensed(Object));
		ASSERT_TRUE(Back.IsValid()) << Case.Written;
		const FString Read = Back->GetStringField(TEXT("s"));
		EXPECT_EQ(std::u16string(*Read, Read.Len()), Case.Value) << Case.Written;
	}
}

TEST(JsonWriter, CondensedHasNoBlanks)
{
	const TSharedPtr<FJsonObject> Object = ParseObject(R"({ "a" : [ 1 , "x" , { } , [ ] ] , "b" : { "c" : null } })");
	ASSERT_TRUE(Object.IsValid());
	EXPECT_EQ(Condensed(Object), R"({"a":[1,"x",{},[]],"b":{"c":null}})");
}

// The engine's pretty layout: tabs, "key": value, short values of an array on one line, named objects' braces on the
// next line, empty arrays as [] and empty objects as an opening and a closing brace on two lines.
TEST(JsonWriter, PrettyLayout)
{
	struct FCase
	{
		const char* Json;
		std::string Pretty;
	};
	const std::vector<FCase> Cases = {
		{"{}", "{\n}"},
		{"[]", "[]"},
		{R"({"a":1})", "{\n\t\"a\": 1\n}"},
		{R"({"a":1,"b":"x"})", "{\n\t\"a\": 1,\n\t\"b\": \"x\"\n}"},
		{R"({"c":[1,2]})", "{\n\t\"c\": [ 1, 2 ]\n}"},
		{R"({"t":[true,false,null]})", "{\n\t\"t\": [ true, false, null ]\n}"},
		{R"({"f":[]})", "{\n\t\"f\": []\n}"},
		{R"({"h":["s","t"]})", "{\n\t\"h\": [\n\t\t\"s\",\n\t\t\"t\"\n\t]\n}"},
		{R"({"d":{"e":true}})", "{\n\t\"d\":\n\t{\n\t\t\"e\": true\n\t}\n}"},
		{R"({"g":{}})", "{\n\t\"g\":\n\t{\n\t}\n}"},
		{R"({"i":[{"j":null}]})", "{\n\t\"i\": [\n\t\t{\n\t\t\t\"j\": null\n\t\t}\n\t]\n}"},
		{R"([{"name":"A","type":"int"},{"name":"B","type":"float"}])",
			"[\n\t{\n\t\t\"name\": \"A\",\n\t\t\"type\": \"int\"\n\t},\n\t{\n\t\t\"name\": \"B\",\n\t\t\"type\": \"float\"\n\t}\n]"},
		{R"([1,"x",true,[2],{}])", "[ 1,\n\t\"x\",\n\ttrue,\n\t[ 2 ],\n\t{\n\t}\n]"},
		{R"([[1],[]])", "[\n\t[ 1 ],\n\t[]\n]"},
	};
	for (const FCase& Case : Cases)
	{
		const TSharedPtr<FJsonValue> Value = ParseValue(Case.Json);
		ASSERT_TRUE(Value.IsValid()) << Case.Json;
		EXPECT_EQ(PrettyValue(Value), Lines(Case.Pretty)) << Case.Json;
	}
}

// The default factory is the pretty writer; the text reads back as the same tree.
TEST(JsonWriter, PrettyIsTheDefaultAndReadsBack)
{
	const std::string Text = R"({"jsonrpc":"2.0","id":null,"result":{"items":[{"a":1},{"b":[true,"x"]}],"count":2,"empty":{}}})";
	const TSharedPtr<FJsonObject> Object = ParseObject(Text);
	ASSERT_TRUE(Object.IsValid());

	FString Out;
	const TSharedRef<TJsonWriter<>> Writer = TJsonWriterFactory<>::Create(&Out);
	EXPECT_TRUE(FJsonSerializer::Serialize(Object.ToSharedRef(), Writer));
	EXPECT_NE(Utf8(Out).find('\t'), std::string::npos);

	const TSharedPtr<FJsonObject> Back = ParseObject(Utf8(Out));
	ASSERT_TRUE(Back.IsValid());
	EXPECT_EQ(Condensed(Back), Text);
}

// WriteValue("Foo", Bar) is the same as WriteIdentifierPrefix("Foo") followed by WriteValue(Bar), in both layouts.
TEST(JsonWriter, IdentifierPrefixMatchesNamedWrites)
{
	auto WriteNamed = [](FString& Out, auto Writer)
	{
		Writer->WriteObjectStart();
		Writer->WriteValue(TEXT("n"), 1);
		Writer->WriteValue(TEXT("s"), TEXT("x"));
		Writer->WriteNull(TEXT("z"));
		Writer->WriteObjectStart(TEXT("o"));
		Writer->WriteValue(TEXT("b"), true);
		Writer->WriteObjectEnd();
		Writer->WriteArrayStart(TEXT("a"));
		Writer->WriteValue(2);
		Writer->WriteValue(TEXT("y"));
		Writer->WriteArrayEnd();
		Writer->WriteRawJSONValue(TEXT("r"), TEXT("[3]"));
		Writer->WriteObjectEnd();
		EXPECT_TRUE(Writer->Close());
	};
	auto WritePrefixed = [](FString& Out, auto Writer)
	{
		Writer->WriteObjectStart();
		Writer->WriteIdentifierPrefix(TEXT("n"));
		Writer->WriteValue(1);
		Writer->WriteIdentifierPrefix(TEXT("s"));
		Writer->WriteValue(TEXT("x"));
		Writer->WriteIdentifierPrefix(TEXT("z"));
		Writer->WriteNull();
		Writer->WriteIdentifierPrefix(TEXT("o"));
		Writer->WriteObjectStart();
		Writer->WriteIdentifierPrefix(TEXT("b"));
		Writer->WriteValue(true);
		Writer->WriteObjectEnd();
		Writer->WriteIdentifierPrefix(TEXT("a"));
		Writer->WriteArrayStart();
		Writer->WriteValue(2);
		Writer->WriteValue(TEXT("y"));
		Writer->WriteArrayEnd();
		Writer->WriteIdentifierPrefix(TEXT("r"));
		Writer->WriteRawJSONValue(TEXT("[3]"));
		Writer->WriteObjectEnd();
		EXPECT_TRUE(Writer->Close());
	};

	FString NamedPretty, PrefixedPretty, NamedCondensed, PrefixedCondensed;
	WriteNamed(NamedPretty, TJsonWriterFactory<>::Create(&NamedPretty));
	WritePrefixed(PrefixedPretty, TJsonWriterFactory<>::Create(&PrefixedPretty));
	WriteNamed(NamedCondensed, FCondensedFactory::Create(&NamedCondensed));
	WritePrefixed(PrefixedCondensed, FCondensedFactory::Create(&PrefixedCondensed));

	EXPECT_EQ(Utf8(NamedCondensed), R"({"n":1,"s":"x","z":null,"o":{"b":true},"a":[2,"y"],"r":[3]})");
	EXPECT_EQ(Utf8(PrefixedCondensed), Utf8(NamedCondensed));
	EXPECT_EQ(Utf8(NamedPretty), Lines("{\n\t\"n\": 1,\n\t\"s\": \"x\",\n\t\"z\": null,\n\t\"o\":\n\t{\n\t\t\"b\": true\n\t},\n\t\"a\": [ 2,\n\t\t\"y\"\n\t],\n\t\"r\": [3]\n}"));
	EXPECT_EQ(Utf8(PrefixedPretty), Utf8(NamedPretty));
}

TEST(JsonWriter, SerializeSingleValuesAndArrays)
{
	// A value with an identifier goes into an object the caller opened.
	{
		FString Out;
		const TSharedRef<FCondensedWriter> Writer = FCondensedFactory::Create(&Out);
		Writer->WriteObjectStart();
		const TSharedPtr<FJsonValue> List = ParseValue("[1,{\"k\":\"v\"}]");
		EXPECT_TRUE(FJsonSerializer::Serialize(List, TEXT("list"), Writer, false));
		EXPECT_FALSE(Writer->Close()) << "the object is still open";
		FJsonSerializer::Serialize(MakeShared<FJsonValueString>(TEXT("s")), TEXT("str"), Writer, false);
		Writer->WriteObjectEnd();
		EXPECT_TRUE(Writer->Close());
		EXPECT_EQ(Utf8(Out), R"({"list":[1,{"k":"v"}],"str":"s"})");
	}
	// Without an identifier it is the whole document.
	{
		EXPECT_EQ(CondensedValue(MakeShared<FJsonValueNumber>(5)), "5");
		EXPECT_EQ(CondensedValue(MakeShared<FJsonValueString>(TEXT("s"))), "\"s\"");
		EXPECT_EQ(PrettyValue(MakeShared<FJsonValueBoolean>(false)), "false");
		EXPECT_EQ(CondensedValue(MakeShared<FJsonValueNull>()), "null");
	}
	// An array of values.
	{
		FString Out;
		const TArray<TSharedPtr<FJsonValue>> Array = {MakeShared<FJsonValueNumber>(1), MakeShared<FJsonValueString>(TEXT("two")), MakeShared<FJsonValueNull>()};
		EXPECT_TRUE(FJsonSerializer::Serialize(Array, FCondensedFactory::Create(&Out)));
		EXPECT_EQ(Utf8(Out), R"([1,"two",null])");
	}
	// A null entry in a hand-built tree is written as null rather than crashing.
	{
		const TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
		Object->SetField(TEXT("hole"), nullptr);
		Object->SetArrayField(TEXT("holes"), TArray<TSharedPtr<FJsonValue>>{nullptr});
		Object->SetField(TEXT("emptyobj"), MakeShared<FJsonValueObject>(nullptr));
		EXPECT_EQ(Condensed(Object), R"({"hole":null,"holes":[null],"emptyobj":null})");
	}
}

TEST(JsonWriter, CloseReportsUnbalancedOutput)
{
	FString Out;
	const TSharedRef<FCondensedWriter> Writer = FCondensedFactory::Create(&Out);
	Writer->WriteObjectStart();
	Writer->WriteArrayStart(TEXT("a"));
	EXPECT_EQ(Writer->GetCurrentElementType(), EJson::Array);
	EXPECT_FALSE(Writer->Close());
	Writer->WriteArrayEnd();
	EXPECT_FALSE(Writer->Close());
	Writer->WriteObjectEnd();
	EXPECT_TRUE(Writer->Close());
	EXPECT_EQ(Utf8(Out), R"({"a":[]})");
}

// The writer appends to the string it was given.
TEST(JsonWriter, AppendsToTheGivenString)
{
	FString Out = TEXT("prefix:");
	const TSharedRef<FCondensedWriter> Writer = FCondensedFactory::Create(&Out);
	Writer->WriteArrayStart();
	Writer->WriteValue(1);
	Writer->WriteArrayEnd();
	Writer->Close();
	EXPECT_EQ(Utf8(Out), "prefix:[1]");
}
