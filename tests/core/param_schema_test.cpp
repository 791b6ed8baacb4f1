// Parameter schemas: the entry builder, aliases, unknown members, the public schema and strict mode.
#include <gtest/gtest.h>

#include "TessaronParamSchema.h"
#include "TessaronTestUtils.h"

using namespace TessaronTest;

TEST(ParamSchema, AddSchemaParamWritesKeysInOrderAndOnlyWhenGiven)
{
	struct FCase
	{
		const char* Name;
		std::function<void(TSharedPtr<FJsonObject>&)> Add;
		std::string Expected;
	};
	const std::vector<FCase> Cases = {
		{ "plain", [](TSharedPtr<FJsonObject>& S) { Tessaron::AddSchemaParam(S, TEXT("p"), TEXT("string"), TEXT("A path"), false); },
		  R"({"p":{"type":"string","description":"A path","required":false}})" },
		{ "everything", [](TSharedPtr<FJsonObject>& S)
		  { Tessaron::AddSchemaParam(S, TEXT("p"), TEXT("integer"), TEXT("d"), true, TEXT("3"), true, { TEXT("count"), TEXT("n") }, ETessaronParamKind::AssetPath); },
		  R"({"p":{"type":"integer","description":"d","required":true,"default":"3","aliases":["count","n"],"kind":"AssetPath"}})" },
		{ "an empty default is still written when flagged", [](TSharedPtr<FJsonObject>& S)
		  { Tessaron::AddSchemaParam(S, TEXT("p"), TEXT("string"), TEXT("d"), false, FString(), true); },
		  R"({"p":{"type":"string","description":"d","required":false,"default":""}})" },
		{ "a default without the flag is not", [](TSharedPtr<FJsonObject>& S)
		  { Tessaron::AddSchemaParam(S, TEXT("p"), TEXT("string"), TEXT("d"), false, TEXT("x"), false); },
		  R"({"p":{"type":"string","description":"d","required":false}})" },
		{ "disk path", [](TSharedPtr<FJsonObject>& S)
		  { Tessaron::AddSchemaParam(S, TEXT("p"), TEXT("string"), TEXT("d"), false, FString(), false, {}, ETessaronParamKind::DiskPath); },
		  R"({"p":{"type":"string","description":"d","required":false,"kind":"DiskPath"}})" },
		{ "gameplay tag", [](TSharedPtr<FJsonObject>& S)
		  { Tessaron::AddSchemaParam(S, TEXT("p"), TEXT("string"), TEXT("d"), false, FString(), false, {}, ETessaronParamKind::GameplayTag); },
		  R"({"p":{"type":"string","description":"d","required":false,"kind":"GameplayTag"}})" },
		{ "unknown kinds write Other", [](TSharedPtr<FJsonObject>& S)
		  { Tessaron::AddSchemaParam(S, TEXT("p"), TEXT("string"), TEXT("d"), false, FString(), false, {}, static_cast<ETessaronParamKind>(9)); },
		  R"({"p":{"type":"string","description":"d","required":false,"kind":"Other"}})" },
		{ "adding a name again replaces the entry in place", [](TSharedPtr<FJsonObject>& S)
		  {
			  Tessaron::AddSchemaParam(S, TEXT("a"), TEXT("string"), TEXT("first"), true);
			  Tessaron::AddSchemaParam(S, TEXT("b"), TEXT("string"), TEXT("d"), false);
			  Tessaron::AddSchemaParam(S, TEXT("a"), TEXT("number"), TEXT("second"), false);
		  },
		  R"({"a":{"type":"number","description":"second","required":false},"b":{"type":"string","description":"d","required":false}})" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Case.Add(Schema);
		EXPECT_EQ(Text(Schema), Case.Expected);
	}
}

TEST(ParamSchema, ApplyAliases)
{
	const char* const SchemaText = R"({"path":{"type":"string","description":"d","required":true,"aliases":["p","file"]},"mode":{"type":"string","description":"d","required":false,"aliases":["m"]},"plain":"not an entry"})";
	struct FCase
	{
		const char* Name;
		const char* Params;
		bool bOk;
		std::string ParamsAfter;
		std::string Error;
	};
	const std::vector<FCase> Cases = {
		{ "alias renamed", R"({"x":1,"p":"a"})", true, R"({"x":1,"path":"a"})", "" },
		{ "alias names compare without case", R"({"P":"a"})", true, R"({"path":"a"})", "" },
		{ "a null alias value moves as null", R"({"m":null})", true, R"({"mode":null})", "" },
		{ "the first alias wins and the other stays", R"({"file":"f","p":"a"})", true, R"({"file":"f","path":"a"})", "" },
		{ "canonical and alias collide", R"({"path":"a","file":"f"})", false, R"({"path":"a","file":"f"})",
		  "Param collision: both canonical 'path' and alias 'file' supplied. Use only one. — supply either the canonical param OR its alias, never both." },
		{ "earlier renames stay when a later entry collides", R"({"p":"a","mode":"x","m":"y"})", false, R"({"mode":"x","m":"y","path":"a"})",
		  "Param collision: both canonical 'mode' and alias 'm' supplied. Use only one. — supply either the canonical param OR its alias, never both." },
		{ "nothing to rename", R"({"path":"a"})", true, R"({"path":"a"})", "" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const TSharedPtr<FJsonObject> Params = Json(Case.Params);
		FString Error;
		EXPECT_EQ(FTessaronParamSchema::ApplyAliases(Json(SchemaText), Params, Error), Case.bOk);
		EXPECT_EQ(Text(Params), Case.ParamsAfter);
		EXPECT_EQ(Utf8(Error), Case.Error);
	}

	FString Error;
	EXPECT_TRUE(FTessaronParamSchema::ApplyAliases(nullptr, Json(R"({"p":1})"), Error));
	EXPECT_TRUE(FTessaronParamSchema::ApplyAliases(Json(SchemaText), nullptr, Error));
	EXPECT_TRUE(Error.IsEmpty());
}

TEST(ParamSchema, FindUnknownKeys)
{
	const TSharedPtr<FJsonObject> Schema = Json(R"({"path":{"type":"string","description":"d","required":true,"aliases":["p","file",3]},"plain":"not an entry"})");
	struct FCase
	{
		const char* Params;
		std::vector<std::string> Unknown;
	};
	const std::vector<FCase> Cases = {
		{ R"({"path":1,"zed":2,"Plain":3,"FILE":4,"asset_path":5,"Asset_Path":6,"_mcp_nonce":7,"3":8})", { "zed", "_mcp_nonce" } },
		{ R"({"b":1,"a":2})", { "b", "a" } },
		{ "{}", {} },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Params);
		std::vector<std::string> Unknown;
		for (const FString& Name : FTessaronParamSchema::FindUnknownKeys(Schema, Json(Case.Params)))
		{
			Unknown.push_back(Utf8(Name));
		}
		EXPECT_EQ(Unknown, Case.Unknown);
	}
	EXPECT_EQ(FTessaronParamSchema::FindUnknownKeys(nullptr, Json(R"({"a":1})")).Num(), 0);
	EXPECT_EQ(FTessaronParamSchema::FindUnknownKeys(Schema, nullptr).Num(), 0);
}

TEST(ParamSchema, BuildPublicInputSchema)
{
	const TSharedPtr<FJsonObject> Schema = Json(R"({
		"flag":{"type":"bool","description":"d","required":true,"default":"true","kind":"Other","aliases":["f"]},
		"Flag2":{"type":"Bool","description":"d","required":false},
		"count":{"type":"integer","description":"d","required":0,"minimum":1,"MAXIMUM":9,"x-custom":1},
		"mode":{"type":"string","description":"d","required":true,"enum":["a","b"],"items":{"type":"string"}},
		"loose":"a string entry",
		"num":3
	})");
	TSharedPtr<FJsonObject> Properties = Json(R"({"stale":1})");
	TArray<FString> Required = { TEXT("stale") };
	FTessaronParamSchema::BuildPublicInputSchema(Schema, Properties, Required);

	EXPECT_EQ(Text(Properties),
		R"({"flag":{"type":"boolean","description":"d","default":"true"},)"
		R"("Flag2":{"type":"boolean","description":"d"},)"
		R"("count":{"type":"integer","description":"d","minimum":1,"MAXIMUM":9},)"
		R"("mode":{"type":"string","description":"d","enum":["a","b"],"items":{"type":"string"}}})");
	ASSERT_EQ(Required.Num(), 2);
	EXPECT_EQ(Utf8(Required[0]), "flag");
	EXPECT_EQ(Utf8(Required[1]), "mode");

	FTessaronParamSchema::BuildPublicInputSchema(nullptr, Properties, Required);
	EXPECT_EQ(Text(Properties), "{}");
	EXPECT_EQ(Required.Num(), 0);
}

TEST(ParamSchema, StrictParamsIsExactlyOne)
{
	const std::vector<std::pair<const char*, bool>> Cases = {
		{ nullptr, false }, { "", false }, { "1", true }, { "0", false }, { "true", false }, { "yes", false }, { "01", false }, { " 1", false },
	};
	for (const auto& [Value, bExpected] : Cases)
	{
		SCOPED_TRACE(Value ? Value : "<unset>");
		FScopedStrictParams Strict(Value);
		EXPECT_EQ(FTessaronParamSchema::IsStrictParamsEnabled(), bExpected);
	}
}
