// Response shaping: field lists, row fields, dotted paths, compaction, and no change to shared objects.
#include <gtest/gtest.h>

#include "TessaronJsonUtils.h"
#include "TessaronTestUtils.h"

using namespace TessaronTest;

namespace
{
	struct FShapingCase
	{
		const char* Name;
		const char* Result;
		const char* Params;
		std::string Expected;
		std::vector<std::string> Warnings;
	};

	const char* const RowsWarningEmpty = "`_row_fields:[]` is empty — no-op. Provide one or more row field names to filter list payloads.";
	const char* const RowsWarningMissing = "`_row_fields` skipped — no top-level array-of-objects (list payload) found in response.";
	const char* const PathsWarningEmpty = "`_path_fields:[]` is empty — no-op. Provide one or more dotted paths (e.g., \"uclass.class_name\").";
	const char* const Exclusive = "`_fields` and `_omit` are mutually exclusive; honoring `_fields`, ignoring `_omit`.";
}

TEST(ResponseShaping, Table)
{
	const std::vector<FShapingCase> Cases = {
		{ "fields keep members ignoring case", R"({"Name":1,"id":2})", R"({"_fields":["name"]})", R"({"Name":1})", {} },
		{ "fields naming missing members are ignored", R"({"a":1,"b":2})", R"({"_fields":["a","nope"]})", R"({"a":1})", {} },
		{ "empty lists change nothing", R"({"a":1,"b":2})", R"({"_fields":[],"_omit":[]})", R"({"a":1,"b":2})", {} },
		{ "fields as a string holding a JSON array", R"({"a":1,"b":2})", R"({"_fields":"[\"b\"]"})", R"({"b":2})", {} },
		{ "fields as a plain name is ignored", R"({"a":1,"b":2})", R"({"_fields":"b"})", R"({"a":1,"b":2})", {} },
		{ "fields as a comma list is ignored", R"({"a":1,"b":2})", R"({"_fields":"a,b"})", R"({"a":1,"b":2})", {} },
		{ "fields skip non-string elements", R"({"a":1,"b":2,"3":3})", R"({"_fields":[{"x":1},null,"b",3]})", R"({"b":2,"3":3})", {} },
		{ "fields and omit: fields win with a warning", R"({"a":1,"b":2,"c":3})", R"({"_fields":["a","b"],"_omit":["a"]})", R"({"a":1,"b":2})", { Exclusive } },
		{ "omit alone", R"({"a":1,"b":2,"c":3})", R"({"_omit":["B","c"]})", R"({"a":1})", {} },
		{ "row fields filter the one list payload", R"({"items":[{"id":1,"x":2},{"id":3}],"count":2})", R"({"_row_fields":["id"]})",
		  R"({"items":[{"id":1},{"id":3}],"count":2})", {} },
		{ "an empty array is no list payload", R"({"empty":[],"rows":[{"a":1,"b":2}]})", R"({"_row_fields":["b"]})",
		  R"({"empty":[],"rows":[{"b":2}]})", {} },
		{ "two list payloads are ambiguous", R"({"x":[{"a":1}],"y":[{"a":2}]})", R"({"_row_fields":["a"]})",
		  R"({"x":[{"a":1}],"y":[{"a":2}]})", { "_row_fields ambiguous: multiple list payloads found (x, y) — use _path_fields" } },
		{ "an array with a number is no list payload", R"({"items":[{"a":1},2]})", R"({"_row_fields":["a"]})",
		  R"({"items":[{"a":1},2]})", { RowsWarningMissing } },
		{ "an array with a null is no list payload", R"({"items":[{"a":1},null]})", R"({"_row_fields":["a"]})",
		  R"({"items":[{"a":1},null]})", { RowsWarningMissing } },
		{ "unmatched row keys empty the rows and list the keys sorted", R"({"items":[{"zeta":1,"Beta":2},{"alpha":3}]})", R"({"_row_fields":["nope"]})",
		  R"({"items":[{},{}]})", { "_row_fields matched no keys in the list payload; available row keys: [alpha, Beta, zeta]" } },
		{ "one match anywhere means no warning", R"({"items":[{"a":1},{"b":2}]})", R"({"_row_fields":["a"]})",
		  R"({"items":[{"a":1},{}]})", {} },
		{ "row fields as an empty array", R"({"items":[{"a":1}]})", R"({"_row_fields":[]})", R"({"items":[{"a":1}]})", { RowsWarningEmpty } },
		{ "row fields as a plain string", R"({"items":[{"a":1}]})", R"({"_row_fields":"a"})", R"({"items":[{"a":1}]})", { RowsWarningEmpty } },
		{ "row fields as null", R"({"items":[{"a":1}]})", R"({"_row_fields":null})", R"({"items":[{"a":1}]})", { RowsWarningEmpty } },
		{ "fields that remove the only payload leave row fields nothing", R"({"items":[{"a":1}],"n":1})", R"({"_fields":["n"],"_row_fields":["a"]})",
		  R"({"n":1})", { RowsWarningMissing } },
		{ "path keeps a nested member", R"({"a":{"b":1,"c":2},"d":3})", R"({"_path_fields":["a.b"]})", R"({"a":{"b":1}})", {} },
		{ "path names are spelled as given", R"({"a":{"b":1,"c":2},"d":3})", R"({"_path_fields":["A.B"]})", R"({"A":{"B":1}})", {} },
		{ "a path through a number matches nothing", R"({"a":{"b":1,"c":2},"d":3})", R"({"_path_fields":["a.b.x"]})", "{}",
		  { "_path_fields matched no paths; top-level keys available: [a, d]" } },
		{ "arrays are not entered", R"({"items":[{"a":1}],"Z":1})", R"({"_path_fields":["items.0"]})", "{}",
		  { "_path_fields matched no paths; top-level keys available: [items, Z]" } },
		{ "empty path parts are dropped", R"({"a":{"b":1},"c":2})", R"({"_path_fields":["a..b",".c",""]})", R"({"a":{"b":1},"c":2})", {} },
		{ "a whole value of any kind", R"({"list":[1,2],"s":"x","o":{"p":null}})", R"({"_path_fields":["list","o.p"]})", R"({"list":[1,2],"o":{"p":null}})", {} },
		{ "a.b then a leaves the whole a", R"({"a":{"b":1,"c":2}})", R"({"_path_fields":["a.b","a"]})", R"({"a":{"b":1,"c":2}})", {} },
		{ "a then a.b leaves the whole a", R"({"a":{"b":1,"c":2}})", R"({"_path_fields":["a","a.b"]})", R"({"a":{"b":1,"c":2}})", {} },
		// The object built for a.b is dropped when a replaces it; the object built next for c must still land.
		{ "a path after one that replaced a built object", R"({"a":{"b":1,"c":2},"c":{"d":3}})", R"({"_path_fields":["a.b","a","c.d"]})",
		  R"({"a":{"b":1,"c":2},"c":{"d":3}})", {} },
		{ "paths as a stringified array", R"({"a":{"b":1},"c":2})", R"({"_path_fields":"[\"c\"]"})", R"({"c":2})", {} },
		{ "paths as an empty array", R"({"a":1})", R"({"_path_fields":[]})", R"({"a":1})", { PathsWarningEmpty } },
		{ "compact drops empty top-level members only", R"({"n":null,"s":"","a":[],"o":{},"zero":0,"f":false,"deep":{"e":[]},"t":"x"})",
		  R"({"_compact_json":true})", R"({"zero":0,"f":false,"deep":{"e":[]},"t":"x"})", {} },
		{ "compact as text in any case", R"({"n":null,"t":"x"})", R"({"_compact_json":"TRUE"})", R"({"t":"x"})", {} },
		{ "compact as text 1", R"({"n":null,"t":"x"})", R"({"_compact_json":"1"})", R"({"t":"x"})", {} },
		{ "compact false", R"({"n":null,"t":"x"})", R"({"_compact_json":"no"})", R"({"n":null,"t":"x"})", {} },
		{ "everything in order", R"({"items":[{"id":1,"x":{"y":2}}],"meta":{"k":""},"drop":1,"e":""})",
		  R"({"_omit":["drop"],"_row_fields":["x"],"_path_fields":["items","meta.k","e"],"_compact_json":true})",
		  R"({"items":[{"x":{"y":2}}],"meta":{"k":""}})", {} },
		{ "no shaping members", R"({"a":1})", R"({"other":1})", R"({"a":1})", {} },
	};

	for (const FShapingCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		TSharedPtr<FJsonObject> Result = Json(Case.Result);
		ASSERT_TRUE(Result.IsValid());
		TArray<FString> Warnings = { TEXT("earlier") };
		ApplyResponseShaping(Result, Json(Case.Params), Warnings);
		EXPECT_EQ(Text(Result), Case.Expected);

		std::vector<std::string> Got;
		for (int32 Index = 1; Index < Warnings.Num(); ++Index)
		{
			Got.push_back(Utf8(Warnings[Index]));
		}
		EXPECT_EQ(Utf8(Warnings[0]), "earlier") << "warnings are only appended";
		EXPECT_EQ(Got, Case.Warnings);
	}
}

TEST(ResponseShaping, NullInputsChangeNothing)
{
	TSharedPtr<FJsonObject> Result = Json(R"({"a":1,"b":null})");
	const FJsonObject* Before = Result.Get();
	TArray<FString> Warnings;
	ApplyResponseShaping(Result, nullptr, Warnings);
	EXPECT_EQ(Result.Get(), Before);
	EXPECT_EQ(Text(Result), R"({"a":1,"b":null})");

	TSharedPtr<FJsonObject> NullResult;
	ApplyResponseShaping(NullResult, Json(R"({"_fields":["a"],"_path_fields":[]})"), Warnings);
	EXPECT_FALSE(NullResult.IsValid());
	EXPECT_EQ(Warnings.Num(), 0);
}

// A handler's result often shares objects with data it keeps (a cache, a registry's schema objects).
// Shaping must leave every one of those untouched.
TEST(ResponseShaping, ObjectsSharedWithTheOriginalResultStayUnchanged)
{
	const std::vector<const char*> ParamSets = {
		R"({"_fields":["items"]})",
		R"({"_omit":["meta"]})",
		R"({"_row_fields":["id"]})",
		R"({"_path_fields":["meta","meta.inner.k","items"]})",
		R"({"_path_fields":["meta.inner","meta"]})",
		R"({"_compact_json":true})",
		R"({"_fields":["items","meta","empty"],"_row_fields":["nope"],"_path_fields":["items","meta.inner.k","meta.other"],"_compact_json":"true"})",
	};
	for (const char* ParamsText : ParamSets)
	{
		SCOPED_TRACE(ParamsText);
		const TSharedPtr<FJsonObject> Original = Json(R"({"items":[{"id":1,"x":2},{"id":3,"y":4}],"meta":{"inner":{"k":1,"j":2},"other":3},"empty":""})");
		const std::string Before = Text(Original);
		const TSharedPtr<FJsonObject> Meta = Original->GetObjectField(TEXT("meta"));
		const TSharedPtr<FJsonObject> FirstRow = Original->GetArrayField(TEXT("items"))[0]->AsObject();

		TSharedPtr<FJsonObject> Shaped = Original;
		TArray<FString> Warnings;
		ApplyResponseShaping(Shaped, Json(ParamsText), Warnings);

		EXPECT_EQ(Text(Original), Before) << "shaped: " << Text(Shaped);
		EXPECT_EQ(Text(Meta), R"({"inner":{"k":1,"j":2},"other":3})");
		EXPECT_EQ(Text(FirstRow), R"({"id":1,"x":2})");
		EXPECT_NE(Shaped.Get(), Original.Get());
	}
}

// Rows built in code can be object values that hold no object; they are passed over, not read.
TEST(ResponseShaping, RowsHoldingNoObjectAreSkipped)
{
	TSharedPtr<FJsonObject> Result = Json(R"({"count":2})");
	Result->SetArrayField(TEXT("items"), { MakeShared<FJsonValueObject>(TSharedPtr<FJsonObject>()), MakeShared<FJsonValueObject>(Json(R"({"a":1,"b":2})")) });
	TArray<FString> Warnings;
	ApplyResponseShaping(Result, Json(R"({"_row_fields":["a"]})"), Warnings);

	const TArray<TSharedPtr<FJsonValue>>& Items = Result->GetArrayField(TEXT("items"));
	ASSERT_EQ(Items.Num(), 2);
	EXPECT_EQ(Items[0]->Type, EJson::Object);
	EXPECT_FALSE(Items[0]->AsObject().IsValid());
	EXPECT_EQ(Text(Items[1]->AsObject()), R"({"a":1})");
	EXPECT_EQ(Warnings.Num(), 0);

	// With no object row at all, nothing matched and no row key exists: no warning either.
	TSharedPtr<FJsonObject> OnlyEmpty = MakeShared<FJsonObject>();
	OnlyEmpty->SetArrayField(TEXT("items"), { MakeShared<FJsonValueObject>(TSharedPtr<FJsonObject>()) });
	ApplyResponseShaping(OnlyEmpty, Json(R"({"_row_fields":["a"]})"), Warnings);
	ASSERT_EQ(OnlyEmpty->GetArrayField(TEXT("items")).Num(), 1);
	EXPECT_EQ(Warnings.Num(), 0);
}
