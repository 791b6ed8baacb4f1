// JSON-RPC envelopes, parsing and condensed writing.
#include <gtest/gtest.h>

#include "TessaronJsonUtils.h"
#include "TessaronTestUtils.h"

using namespace TessaronTest;

TEST(JsonUtils, Envelopes)
{
	const TSharedPtr<FJsonValue> NumberId = MakeShared<FJsonValueNumber>(7);
	const TSharedPtr<FJsonValue> StringId = MakeShared<FJsonValueString>(TEXT("req-1"));
	const TSharedPtr<FJsonValue> Data = MakeShared<FJsonValueObject>(Json(R"({"hint":"x"})"));
	const TSharedPtr<FJsonObject> Payload = Json(R"({"tools":[]})");

	struct FCase
	{
		const char* Name;
		TSharedPtr<FJsonObject> Envelope;
		std::string Expected;
	};
	const std::vector<FCase> Cases = {
		{ "error with id and data", FTessaronJsonUtils::ErrorResponse(NumberId, FTessaronJsonUtils::ErrInvalidParams, TEXT("bad"), Data),
		  R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"bad","data":{"hint":"x"}}})" },
		{ "error without id or data", FTessaronJsonUtils::ErrorResponse(nullptr, -32700, TEXT("Parse error")),
		  R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})" },
		{ "success with a string id", FTessaronJsonUtils::SuccessResponse(StringId, MakeShared<FJsonValueBoolean>(true)),
		  R"({"jsonrpc":"2.0","id":"req-1","result":true})" },
		{ "success without id leaves it out", FTessaronJsonUtils::SuccessResponse(nullptr, MakeShared<FJsonValueNumber>(1)),
		  R"({"jsonrpc":"2.0","result":1})" },
		{ "success without result gives {}", FTessaronJsonUtils::SuccessResponse(NumberId, nullptr),
		  R"({"jsonrpc":"2.0","id":7,"result":{}})" },
		{ "success object", FTessaronJsonUtils::SuccessObject(NumberId, Payload),
		  R"({"jsonrpc":"2.0","id":7,"result":{"tools":[]}})" },
		{ "success string", FTessaronJsonUtils::SuccessString(NumberId, TEXT("pong \"quoted\"")),
		  R"({"jsonrpc":"2.0","id":7,"result":{"message":"pong \"quoted\""}})" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		EXPECT_EQ(Text(Case.Envelope), Case.Expected);
	}

	// The given values are shared into the envelope, not copied.
	const TSharedPtr<FJsonObject> Envelope = FTessaronJsonUtils::SuccessObject(NumberId, Payload);
	EXPECT_EQ(Envelope->GetObjectField(TEXT("result")).Get(), Payload.Get());
	EXPECT_EQ(Envelope->TryGetField(TEXT("id")).Get(), NumberId.Get());
}

TEST(JsonUtils, ErrorCodeConstants)
{
	EXPECT_EQ(FTessaronJsonUtils::ErrParseError, -32700);
	EXPECT_EQ(FTessaronJsonUtils::ErrInvalidRequest, -32600);
	EXPECT_EQ(FTessaronJsonUtils::ErrMethodNotFound, -32601);
	EXPECT_EQ(FTessaronJsonUtils::ErrInvalidParams, -32602);
	EXPECT_EQ(FTessaronJsonUtils::ErrInternalError, -32603);
	EXPECT_EQ(FTessaronJsonUtils::ErrOptionalDepUnavailable, -32010);
	EXPECT_EQ(FTessaronJsonUtils::ErrPreconditionFailed, -32011);
}

TEST(JsonUtils, ParseGivesObjectsOnly)
{
	const std::vector<std::pair<const char*, std::string>> Cases = {
		{ R"({"a":[1,[2,{"b":null}]],"c":{"d":"e"}})", R"({"a":[1,[2,{"b":null}]],"c":{"d":"e"}})" },
		{ R"(  { "spaced" : true }  )", R"({"spaced":true})" },
		{ "[1,2]", "<null>" },
		{ "\"text\"", "<null>" },
		{ "42", "<null>" },
		{ "", "<null>" },
		{ "{\"a\":", "<null>" },
		{ "{'a':1}", "<null>" },
	};
	for (const auto& [Input, Expected] : Cases)
	{
		SCOPED_TRACE(Input);
		EXPECT_EQ(Text(FTessaronJsonUtils::Parse(Str(Input))), Expected);
	}
}

TEST(JsonUtils, SerializeIsCondensedInInsertionOrder)
{
	TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
	Object->SetStringField(TEXT("zeta"), TEXT("a b"));
	Object->SetNumberField(TEXT("alpha"), -32602);
	Object->SetNumberField(TEXT("float"), static_cast<double>(0.1f));
	Object->SetArrayField(TEXT("list"), { MakeShared<FJsonValueNull>(), MakeShared<FJsonValueBoolean>(false) });
	EXPECT_EQ(Utf8(FTessaronJsonUtils::Serialize(Object)), R"({"zeta":"a b","alpha":-32602,"float":0.10000000149011612,"list":[null,false]})");
	EXPECT_EQ(Utf8(FTessaronJsonUtils::Serialize(MakeShared<FJsonObject>())), "{}");
}

TEST(JsonUtils, StringArrayToJson)
{
	const TSharedRef<FJsonValue> Empty = FTessaronJsonUtils::StringArrayToJson({});
	EXPECT_EQ(Empty->Type, EJson::Array);
	EXPECT_EQ(Empty->AsArray().Num(), 0);

	TSharedPtr<FJsonObject> Holder = MakeShared<FJsonObject>();
	Holder->SetField(TEXT("names"), FTessaronJsonUtils::StringArrayToJson({ TEXT("b"), TEXT("a"), TEXT("b") }));
	EXPECT_EQ(Text(Holder), R"({"names":["b","a","b"]})");
}
