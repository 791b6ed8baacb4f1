// FJsonObject: member order and name case, the typed getters and setters, their fallbacks and log lines.
#include "json_test_helpers.h"

#include "StandIn/LogCapture.h"

#include <gtest/gtest.h>

using namespace JsonTest;

namespace
{
	std::vector<std::string> Keys(const FJsonObject& Object)
	{
		std::vector<std::string> Out;
		for (const auto& Pair : Object.Values)
		{
			Out.push_back(Utf8(Pair.Key));
		}
		return Out;
	}
}

TEST(JsonObject, MemberNamesIgnoreCase)
{
	const TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
	Object->SetStringField(TEXT("Name"), TEXT("value"));

	EXPECT_TRUE(Object->HasField(TEXT("name")));
	EXPECT_TRUE(Object->HasField(TEXT("NAME")));
	EXPECT_TRUE(Object->HasTypedField<EJson::String>(TEXT("nAmE")));
	EXPECT_FALSE(Object->HasTypedField<EJson::Number>(TEXT("name")));
	EXPECT_TRUE(Object->TryGetField(TEXT("name")).IsValid());
	EXPECT_EQ(Utf8(Object->GetStringField(TEXT("NAME"))), "value");

	FString Out;
	EXPECT_TRUE(Object->TryGetStringField(TEXT("name"), Out));
	EXPECT_EQ(Utf8(Out), "value");

	Object->RemoveField(TEXT("NAME"));
	EXPECT_FALSE(Object->HasField(TEXT("Name")));
	EXPECT_EQ(Object->Values.Num(), 0);
}

// Setting an existing name again keeps its place and takes the new spelling; a removed slot is reused next.
TEST(JsonObject, InsertionOrderAndSlotReuse)
{
	const TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
	Object->SetNumberField(TEXT("zeta"), 1);
	Object->SetNumberField(TEXT("alpha"), 2);
	Object->SetNumberField(TEXT("mid"), 3);
	EXPECT_EQ(Condensed(Object), R"({"zeta":1,"alpha":2,"mid":3})");

	Object->SetStringField(TEXT("ALPHA"), TEXT("again"));
	EXPECT_EQ(Keys(*Object), (std::vector<std::string>{"zeta", "ALPHA", "mid"}));
	EXPECT_EQ(Condensed(Object), R"({"zeta":1,"ALPHA":"again","mid":3})");

	Object->RemoveField(TEXT("zeta"));
	Object->SetBoolField(TEXT("new"), true);
	EXPECT_EQ(Condensed(Object), R"({"new":true,"ALPHA":"again","mid":3})");

	Object->SetBoolField(TEXT("last"), false);
	EXPECT_EQ(Condensed(Object), R"({"new":true,"ALPHA":"again","mid":3,"last":false})");
}

TEST(JsonObject, SettersStoreTheRightKinds)
{
	const TSharedPtr<FJsonObject> Inner = MakeShared<FJsonObject>();
	Inner->SetStringField(TEXT("k"), TEXT("v"));

	const TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
	Object->SetStringField(TEXT("s"), TEXT("text"));
	Object->SetNumberField(TEXT("n"), -32602);
	Object->SetBoolField(TEXT("b"), true);
	Object->SetArrayField(TEXT("a"), TArray<TSharedPtr<FJsonValue>>{MakeShared<FJsonValueNumber>(1), MakeShared<FJsonValueString>(TEXT("two"))});
	Object->SetObjectField(TEXT("o"), Inner);
	// A null object becomes a JSON null, not a dangling object value.
	Object->SetObjectField(TEXT("nothing"), nullptr);
	Object->SetField(TEXT("explicit_null"), MakeShared<FJsonValueNull>());

	EXPECT_TRUE(Object->HasTypedField<EJson::String>(TEXT("s")));
	EXPECT_TRUE(Object->HasTypedField<EJson::Number>(TEXT("n")));
	EXPECT_TRUE(Object->HasTypedField<EJson::Boolean>(TEXT("b")));
	EXPECT_TRUE(Object->HasTypedField<EJson::Array>(TEXT("a")));
	EXPECT_TRUE(Object->HasTypedField<EJson::Object>(TEXT("o")));
	EXPECT_TRUE(Object->HasTypedField<EJson::Null>(TEXT("nothing")));
	EXPECT_TRUE(Object->HasTypedField(TEXT("explicit_null"), EJson::Null));
	EXPECT_EQ(Condensed(Object), R"({"s":"text","n":-32602,"b":true,"a":[1,"two"],"o":{"k":"v"},"nothing":null,"explicit_null":null})");

	// The object value is shared, not copied.
	Inner->SetNumberField(TEXT("added"), 5);
	EXPECT_EQ(Object->GetObjectField(TEXT("o"))->GetNumberField(TEXT("added")), 5.0);
}

TEST(JsonObject, TypedGettersOnPresentMembers)
{
	const TSharedPtr<FJsonObject> Object = ParseObject(R"({"s":"hello","n":3.75,"neg":-3.75,"big":1e12,"b":true,"a":[1,2,3],"o":{"x":1},"numtext":"42"})");
	ASSERT_TRUE(Object.IsValid());

	StandIn::FLogCapture Capture;
	EXPECT_EQ(Utf8(Object->GetStringField(TEXT("s"))), "hello");
	EXPECT_EQ(Object->GetNumberField(TEXT("n")), 3.75);
	// GetIntegerField truncates like a cast; beyond int32 it saturates.
	EXPECT_EQ(Object->GetIntegerField(TEXT("n")), 3);
	EXPECT_EQ(Object->GetIntegerField(TEXT("neg")), -3);
	EXPECT_EQ(Object->GetIntegerField(TEXT("big")), 2147483647);
	EXPECT_TRUE(Object->GetBoolField(TEXT("b")));
	EXPECT_EQ(Object->GetArrayField(TEXT("a")).Num(), 3);
	EXPECT_EQ(Object->GetObjectField(TEXT("o"))->GetNumberField(TEXT("x")), 1.0);
	// The untyped getters convert like the values do.
	EXPECT_EQ(Utf8(Object->GetStringField(TEXT("n"))), "3.75");
	EXPECT_EQ(Object->GetNumberField(TEXT("numtext")), 42.0);
	EXPECT_EQ(Capture.GetLines().Num(), 0);
}

// A missing member gives the default; the engine logs a warning for the lookup and an error for the conversion.
TEST(JsonObject, GettersOnMissingOrMistypedMembersLogAndDefault)
{
	const TSharedPtr<FJsonObject> Object = ParseObject(R"({"n":1,"s":"x"})");
	ASSERT_TRUE(Object.IsValid());
	{
		StandIn::FLogCapture Capture;
		EXPECT_EQ(Utf8(Object->GetStringField(TEXT("missing"))), "");
		EXPECT_TRUE(Capture.Contains(TEXT("Field missing was not found.")));
		EXPECT_TRUE(Capture.Contains(TEXT("Json Value of type 'Null' used as a 'String'.")));
		const TArray<StandIn::FLogCapture::FLine> Lines = Capture.GetLines();
		ASSERT_EQ(Lines.Num(), 2);
		EXPECT_EQ(Lines[0].Verbosity, ELogVerbosity::Warning);
		EXPECT_EQ(Lines[1].Verbosity, ELogVerbosity::Error);
	}
	{
		StandIn::FLogCapture Capture;
		EXPECT_EQ(Object->GetNumberField(TEXT("missing")), 0.0);
		EXPECT_EQ(Object->GetIntegerField(TEXT("missing")), 0);
		EXPECT_FALSE(Object->GetBoolField(TEXT("missing")));
		EXPECT_EQ(Object->GetArrayField(TEXT("missing")).Num(), 0);
		const TSharedPtr<FJsonObject>& Fallback = Object->GetObjectField(TEXT("missing"));
		ASSERT_TRUE(Fallback.IsValid());
		EXPECT_EQ(Fallback->Values.Num(), 0);
		EXPECT_EQ(Capture.Count(TEXT("Field missing was not found.")), 5);
	}
	{
		StandIn::FLogCapture Capture;
		EXPECT_EQ(Object->GetArrayField(TEXT("n")).Num(), 0);
		EXPECT_TRUE(Capture.Contains(TEXT("Field n is of the wrong type.")));
		EXPECT_EQ(Object->GetField<EJson::Object>(TEXT("s"))->Type, EJson::Null);
		EXPECT_EQ(Object->GetField<EJson::None>(TEXT("s"))->Type, EJson::String);
	}
}

TEST(JsonObject, TryGettersFailQuietlyAndConvertLikeValues)
{
	const TSharedPtr<FJsonObject> Object = ParseObject(R"({"str42":"42","strx":"x","num":42.6,"t":true,"zero":0,"yes":"yes","nul":null,"arr":[1],"obj":{}})");
	ASSERT_TRUE(Object.IsValid());
	StandIn::FLogCapture Capture;

	double D = -1;
	int32 I = -1;
	uint8 U8 = 0;
	FString S;
	bool B = false;
	const TArray<TSharedPtr<FJsonValue>>* A = nullptr;
	const TSharedPtr<FJsonObject>* O = nullptr;

	EXPECT_FALSE(Object->TryGetNumberField(TEXT("missing"), D));
	EXPECT_FALSE(Object->TryGetStringField(TEXT("missing"), S));
	EXPECT_FALSE(Object->TryGetBoolField(TEXT("missing"), B));
	EXPECT_FALSE(Object->TryGetArrayField(TEXT("missing"), A));
	EXPECT_FALSE(Object->TryGetObjectField(TEXT("missing"), O));
	EXPECT_EQ(D, -1);

	EXPECT_TRUE(Object->TryGetNumberField(TEXT("str42"), D));
	EXPECT_EQ(D, 42.0);
	EXPECT_FALSE(Object->TryGetNumberField(TEXT("strx"), D));
	EXPECT_TRUE(Object->TryGetNumberField(TEXT("num"), I));
	EXPECT_EQ(I, 43);
	EXPECT_TRUE(Object->TryGetNumberField(TEXT("t"), U8));
	EXPECT_EQ(U8, 1);
	EXPECT_FALSE(Object->TryGetNumberField(TEXT("nul"), D));

	EXPECT_TRUE(Object->TryGetStringField(TEXT("num"), S));
	EXPECT_EQ(Utf8(S), "42.6");
	EXPECT_FALSE(Object->TryGetStringField(TEXT("arr"), S));

	EXPECT_TRUE(Object->TryGetBoolField(TEXT("yes"), B));
	EXPECT_TRUE(B);
	EXPECT_TRUE(Object->TryGetBoolField(TEXT("zero"), B));
	EXPECT_FALSE(B);
	EXPECT_FALSE(Object->TryGetBoolField(TEXT("obj"), B));

	EXPECT_FALSE(Object->TryGetArrayField(TEXT("obj"), A));
	ASSERT_TRUE(Object->TryGetArrayField(TEXT("ARR"), A));
	EXPECT_EQ(A->Num(), 1);
	EXPECT_FALSE(Object->TryGetObjectField(TEXT("arr"), O));
	ASSERT_TRUE(Object->TryGetObjectField(TEXT("obj"), O));
	EXPECT_EQ((*O)->Values.Num(), 0);

	EXPECT_EQ(Capture.GetLines().Num(), 0);
}

TEST(JsonObject, TryGetStringArrayField)
{
	struct FCase
	{
		const char* Json;
		bool bOk;
		std::vector<std::string> Strings;
	};
	const std::vector<FCase> Cases = {
		{R"({"f":["a","b"]})", true, {"a", "b"}},
		{R"({"f":[]})", true, {}},
		// Elements convert like TryGetString: numbers and booleans become text.
		{R"({"f":["a",1.5,true]})", true, {"a", "1.5", "true"}},
		{R"({"f":["a",null]})", false, {"keep"}},
		{R"({"f":["a",["b"]]})", false, {"keep"}},
		{R"({"f":"a"})", false, {"keep"}},
		{R"({"g":["a"]})", false, {"keep"}},
	};
	for (const FCase& Case : Cases)
	{
		const TSharedPtr<FJsonObject> Object = ParseObject(Case.Json);
		ASSERT_TRUE(Object.IsValid()) << Case.Json;
		TArray<FString> Out;
		Out.Add(TEXT("keep"));
		EXPECT_EQ(Object->TryGetStringArrayField(TEXT("f"), Out), Case.bOk) << Case.Json;
		std::vector<std::string> Got;
		for (const FString& Element : Out)
		{
			Got.push_back(Utf8(Element));
		}
		EXPECT_EQ(Got, Case.Strings) << Case.Json;
	}
}

TEST(JsonObject, DuplicateCopiesMembersDeeply)
{
	const TSharedPtr<FJsonObject> Source = ParseObject(R"({"a":{"b":[1,2]},"c":"x"})");
	ASSERT_TRUE(Source.IsValid());
	const TSharedPtr<FJsonObject> Dest = MakeShared<FJsonObject>();
	Dest->SetNumberField(TEXT("kept"), 1);
	FJsonObject::Duplicate(Source, Dest);
	EXPECT_EQ(Condensed(Dest), R"({"kept":1,"a":{"b":[1,2]},"c":"x"})");

	Dest->GetObjectField(TEXT("a"))->SetBoolField(TEXT("b"), false);
	EXPECT_EQ(Condensed(Source), R"({"a":{"b":[1,2]},"c":"x"})");
}
