// FJsonValue: the conversions between kinds, the As* fallbacks and their log lines, CompareEqual and Duplicate.
#include "json_test_helpers.h"

#include "StandIn/LogCapture.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

using namespace JsonTest;

namespace
{
	using FValueFactory = std::function<TSharedPtr<FJsonValue>()>;
	// The accessor's result as text, or nothing when it reports failure.
	using FAccessor = std::function<std::optional<std::string>(const FJsonValue&)>;

	std::string NumberText(double Value)
	{
		char Buffer[64];
		const auto Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value);
		return std::string(Buffer, Result.ptr);
	}

	std::string NumberText(float Value)
	{
		char Buffer[64];
		const auto Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value);
		return std::string(Buffer, Result.ptr);
	}

	template <class IntType>
	FAccessor IntegerAccessor()
	{
		return [](const FJsonValue& Value) -> std::optional<std::string>
		{
			IntType Out = 0;
			if (!Value.TryGetNumber(Out))
			{
				return std::nullopt;
			}
			return std::to_string(Out);
		};
	}

	const FAccessor AsTryString = [](const FJsonValue& Value) -> std::optional<std::string>
	{
		FString Out;
		return Value.TryGetString(Out) ? std::optional<std::string>(Utf8(Out)) : std::nullopt;
	};

	const FAccessor AsTryDouble = [](const FJsonValue& Value) -> std::optional<std::string>
	{
		double Out = 0.0;
		return Value.TryGetNumber(Out) ? std::optional<std::string>(NumberText(Out)) : std::nullopt;
	};

	const FAccessor AsTryFloat = [](const FJsonValue& Value) -> std::optional<std::string>
	{
		float Out = 0.0f;
		return Value.TryGetNumber(Out) ? std::optional<std::string>(NumberText(Out)) : std::nullopt;
	};

	const FAccessor AsTryBool = [](const FJsonValue& Value) -> std::optional<std::string>
	{
		bool Out = false;
		return Value.TryGetBool(Out) ? std::optional<std::string>(Out ? "true" : "false") : std::nullopt;
	};

	const FAccessor AsTryArray = [](const FJsonValue& Value) -> std::optional<std::string>
	{
		const TArray<TSharedPtr<FJsonValue>>* Out = nullptr;
		return Value.TryGetArray(Out) ? std::optional<std::string>(std::to_string(Out->Num()) + " elements") : std::nullopt;
	};

	const FAccessor AsTryObject = [](const FJsonValue& Value) -> std::optional<std::string>
	{
		const TSharedPtr<FJsonObject>* Out = nullptr;
		return Value.TryGetObject(Out) ? std::optional<std::string>(std::to_string((*Out)->Values.Num()) + " members") : std::nullopt;
	};

	TSharedPtr<FJsonValue> Str(const char* Text) { return MakeShared<FJsonValueString>(FromUtf8(Text)); }
	TSharedPtr<FJsonValue> Num(double Value) { return MakeShared<FJsonValueNumber>(Value); }
	TSharedPtr<FJsonValue> NumStr(const char* Text) { return MakeShared<FJsonValueNumberString>(FromUtf8(Text)); }
	TSharedPtr<FJsonValue> Bool(bool bValue) { return MakeShared<FJsonValueBoolean>(bValue); }
	TSharedPtr<FJsonValue> Null() { return MakeShared<FJsonValueNull>(); }
	TSharedPtr<FJsonValue> Arr() { return MakeShared<FJsonValueArray>(TArray<TSharedPtr<FJsonValue>>{Num(1), Num(2)}); }
	TSharedPtr<FJsonValue> Obj()
	{
		TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
		Object->SetNumberField(TEXT("a"), 1);
		return MakeShared<FJsonValueObject>(Object);
	}

	struct FConversionCase
	{
		const char* Name;
		FValueFactory Make;
		const char* AccessorName;
		FAccessor Accessor;
		std::optional<std::string> Expected;
	};

	const std::optional<std::string> Fails = std::nullopt;
}

// One row per (value, accessor): whether the conversion succeeds and what it gives.
TEST(JsonValue, ConversionsBetweenKinds)
{
	const std::vector<FConversionCase> Cases = {
		// Strings: TryGetString gives the text; numbers only from plain decimal text; bool always converts (ToBool).
		{"string 12.7", [] { return Str("12.7"); }, "string", AsTryString, "12.7"},
		{"string 12.7", [] { return Str("12.7"); }, "double", AsTryDouble, "12.7"},
		{"string 12.7", [] { return Str("12.7"); }, "float", AsTryFloat, "12.7"},
		{"string 12.7", [] { return Str("12.7"); }, "int32 (cut, as Atoi)", IntegerAccessor<int32>(), "12"},
		{"string 12.7", [] { return Str("12.7"); }, "int64 (cut)", IntegerAccessor<int64>(), "12"},
		{"string 12.7", [] { return Str("12.7"); }, "uint8 (through double, rounded)", IntegerAccessor<uint8>(), "13"},
		{"string 12.7", [] { return Str("12.7"); }, "bool (Atoi 12)", AsTryBool, "true"},
		{"string -42", [] { return Str("-42"); }, "int32", IntegerAccessor<int32>(), "-42"},
		{"string -42", [] { return Str("-42"); }, "uint32", IntegerAccessor<uint32>(), Fails},
		{"string -42", [] { return Str("-42"); }, "uint64", IntegerAccessor<uint64>(), Fails},
		{"string +7", [] { return Str("+7"); }, "double", AsTryDouble, "7"},
		{"string 99999999999", [] { return Str("99999999999"); }, "int32", IntegerAccessor<int32>(), Fails},
		{"string 99999999999", [] { return Str("99999999999"); }, "int64", IntegerAccessor<int64>(), "99999999999"},
		{"string 18446744073709551615", [] { return Str("18446744073709551615"); }, "uint64 (exact)", IntegerAccessor<uint64>(), "18446744073709551615"},
		{"string 300", [] { return Str("300"); }, "uint8", IntegerAccessor<uint8>(), Fails},
		{"string 300", [] { return Str("300"); }, "int16", IntegerAccessor<int16>(), "300"},
		{"string 1e3", [] { return Str("1e3"); }, "double (no exponents)", AsTryDouble, Fails},
		{"string 1e3", [] { return Str("1e3"); }, "int32", IntegerAccessor<int32>(), Fails},
		{"string ' 5'", [] { return Str(" 5"); }, "double (no blanks)", AsTryDouble, Fails},
		{"string ' 5'", [] { return Str(" 5"); }, "bool (Atoi skips blanks)", AsTryBool, "true"},
		{"string 1.2.3", [] { return Str("1.2.3"); }, "double", AsTryDouble, Fails},
		{"string -", [] { return Str("-"); }, "double (the engine's numeric test lets it through)", AsTryDouble, "0"},
		{"string empty", [] { return Str(""); }, "double", AsTryDouble, Fails},
		{"string empty", [] { return Str(""); }, "bool", AsTryBool, "false"},
		{"string abc", [] { return Str("abc"); }, "double", AsTryDouble, Fails},
		{"string abc", [] { return Str("abc"); }, "bool", AsTryBool, "false"},
		{"string TRUE", [] { return Str("TRUE"); }, "bool", AsTryBool, "true"},
		{"string yes", [] { return Str("yes"); }, "bool", AsTryBool, "true"},
		{"string On", [] { return Str("On"); }, "bool", AsTryBool, "true"},
		{"string off", [] { return Str("off"); }, "bool", AsTryBool, "false"},
		{"string 0", [] { return Str("0"); }, "bool", AsTryBool, "false"},
		{"string 0.9", [] { return Str("0.9"); }, "bool (Atoi 0)", AsTryBool, "false"},
		{"string abc", [] { return Str("abc"); }, "array", AsTryArray, Fails},
		{"string abc", [] { return Str("abc"); }, "object", AsTryObject, Fails},

		// Numbers: text without needless decimals; integers rounded half away from zero after a range check.
		{"number 12.7", [] { return Num(12.7); }, "string", AsTryString, "12.7"},
		{"number 12.7", [] { return Num(12.7); }, "int32 (rounded)", IntegerAccessor<int32>(), "13"},
		{"number 12.7", [] { return Num(12.7); }, "bool", AsTryBool, "true"},
		{"number 2.5", [] { return Num(2.5); }, "int32", IntegerAccessor<int32>(), "3"},
		{"number -2.5", [] { return Num(-2.5); }, "int32", IntegerAccessor<int32>(), "-3"},
		{"number -2.4", [] { return Num(-2.4); }, "int64", IntegerAccessor<int64>(), "-2"},
		{"number 0", [] { return Num(0); }, "bool", AsTryBool, "false"},
		{"number 0", [] { return Num(0); }, "string", AsTryString, "0"},
		{"number -0", [] { return Num(-0.0); }, "string", AsTryString, "0"},
		{"number -32602", [] { return Num(-32602); }, "string", AsTryString, "-32602"},
		{"number 0.1", [] { return Num(0.1); }, "string", AsTryString, "0.1"},
		{"number 1/3", [] { return Num(1.0 / 3.0); }, "string (six decimals at most)", AsTryString, "0.333333"},
		{"number 123456.789", [] { return Num(123456.789); }, "string", AsTryString, "123456.789"},
		{"number 1e-7", [] { return Num(1e-7); }, "string", AsTryString, "0"},
		{"number 1e20", [] { return Num(1e20); }, "string", AsTryString, "100000000000000000000"},
		{"number 1e20", [] { return Num(1e20); }, "int64", IntegerAccessor<int64>(), Fails},
		{"number 1e20", [] { return Num(1e20); }, "uint64", IntegerAccessor<uint64>(), Fails},
		{"number 255", [] { return Num(255); }, "uint8", IntegerAccessor<uint8>(), "255"},
		{"number 255.4", [] { return Num(255.4); }, "uint8 (range is checked before rounding)", IntegerAccessor<uint8>(), Fails},
		{"number 256", [] { return Num(256); }, "uint8", IntegerAccessor<uint8>(), Fails},
		{"number -0.4", [] { return Num(-0.4); }, "uint8", IntegerAccessor<uint8>(), Fails},
		{"number -128", [] { return Num(-128); }, "int8", IntegerAccessor<int8>(), "-128"},
		{"number -129", [] { return Num(-129); }, "int8", IntegerAccessor<int8>(), Fails},
		{"number 65535", [] { return Num(65535); }, "uint16", IntegerAccessor<uint16>(), "65535"},
		{"number 2147483647", [] { return Num(2147483647.0); }, "int32", IntegerAccessor<int32>(), "2147483647"},
		{"number 2147483648", [] { return Num(2147483648.0); }, "int32", IntegerAccessor<int32>(), Fails},
		{"number -2147483648", [] { return Num(-2147483648.0); }, "int32", IntegerAccessor<int32>(), "-2147483648"},
		{"number 4294967295", [] { return Num(4294967295.0); }, "uint32", IntegerAccessor<uint32>(), "4294967295"},
		{"number -1", [] { return Num(-1); }, "uint32", IntegerAccessor<uint32>(), Fails},
		{"number 2^63", [] { return Num(9223372036854775808.0); }, "int64 (2^63 does not fit)", IntegerAccessor<int64>(), Fails},
		{"number 2^63", [] { return Num(9223372036854775808.0); }, "uint64", IntegerAccessor<uint64>(), "9223372036854775808"},
		{"number -2^63", [] { return Num(-9223372036854775808.0); }, "int64", IntegerAccessor<int64>(), "-9223372036854775808"},
		{"number 2^64", [] { return Num(18446744073709551616.0); }, "uint64 (2^64 does not fit)", IntegerAccessor<uint64>(), Fails},
		{"number NaN", [] { return Num(std::numeric_limits<double>::quiet_NaN()); }, "int32", IntegerAccessor<int32>(), Fails},
		{"number NaN", [] { return Num(std::numeric_limits<double>::quiet_NaN()); }, "float", AsTryFloat, Fails},
		{"number 3.4e38", [] { return Num(3.4e38); }, "float", AsTryFloat, "3.4e+38"},
		{"number 3.5e38", [] { return Num(3.5e38); }, "float", AsTryFloat, Fails},
		{"number 1", [] { return Num(1); }, "array", AsTryArray, Fails},

		// Number text kept from the reader: integers read exactly, other text by the double rules.
		{"number text 12345678901234567890", [] { return NumStr("12345678901234567890"); }, "uint64 (exact)", IntegerAccessor<uint64>(), "12345678901234567890"},
		{"number text 12345678901234567890", [] { return NumStr("12345678901234567890"); }, "int64", IntegerAccessor<int64>(), Fails},
		{"number text 12345678901234567890", [] { return NumStr("12345678901234567890"); }, "string", AsTryString, "12345678901234567890"},
		{"number text 1.50", [] { return NumStr("1.50"); }, "double", AsTryDouble, "1.5"},
		{"number text 1.5", [] { return NumStr("1.5"); }, "int32 (rounded)", IntegerAccessor<int32>(), "2"},
		{"number text 1e3", [] { return NumStr("1e3"); }, "int32", IntegerAccessor<int32>(), "1000"},
		{"number text abc", [] { return NumStr("abc"); }, "double", AsTryDouble, Fails},

		// Booleans: "true"/"false" and 1/0.
		{"bool true", [] { return Bool(true); }, "string", AsTryString, "true"},
		{"bool false", [] { return Bool(false); }, "string", AsTryString, "false"},
		{"bool true", [] { return Bool(true); }, "double", AsTryDouble, "1"},
		{"bool false", [] { return Bool(false); }, "int32", IntegerAccessor<int32>(), "0"},
		{"bool true", [] { return Bool(true); }, "uint8", IntegerAccessor<uint8>(), "1"},
		{"bool true", [] { return Bool(true); }, "bool", AsTryBool, "true"},
		{"bool true", [] { return Bool(true); }, "object", AsTryObject, Fails},

		// Null, arrays and objects convert to nothing but themselves.
		{"null", Null, "string", AsTryString, Fails},
		{"null", Null, "double", AsTryDouble, Fails},
		{"null", Null, "int32", IntegerAccessor<int32>(), Fails},
		{"null", Null, "bool", AsTryBool, Fails},
		{"null", Null, "array", AsTryArray, Fails},
		{"null", Null, "object", AsTryObject, Fails},
		{"array", Arr, "string", AsTryString, Fails},
		{"array", Arr, "double", AsTryDouble, Fails},
		{"array", Arr, "bool", AsTryBool, Fails},
		{"array", Arr, "array", AsTryArray, "2 elements"},
		{"array", Arr, "object", AsTryObject, Fails},
		{"object", Obj, "string", AsTryString, Fails},
		{"object", Obj, "double", AsTryDouble, Fails},
		{"object", Obj, "bool", AsTryBool, Fails},
		{"object", Obj, "array", AsTryArray, Fails},
		{"object", Obj, "object", AsTryObject, "1 members"},
	};

	for (const FConversionCase& Case : Cases)
	{
		const TSharedPtr<FJsonValue> Value = Case.Make();
		EXPECT_EQ(Case.Accessor(*Value), Case.Expected) << Case.Name << " as " << Case.AccessorName;
	}
}

TEST(JsonValue, KindsAndNullness)
{
	struct FCase
	{
		TSharedPtr<FJsonValue> Value;
		EJson Type;
		bool bIsNull;
	};
	const std::vector<FCase> Cases = {
		{Str("x"), EJson::String, false},
		{Num(1), EJson::Number, false},
		{NumStr("1"), EJson::Number, false},
		{Bool(false), EJson::Boolean, false},
		{Null(), EJson::Null, true},
		{Arr(), EJson::Array, false},
		{Obj(), EJson::Object, false},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Case.Value->Type, Case.Type);
		EXPECT_EQ(Case.Value->IsNull(), Case.bIsNull);
	}
}

// A failed As* gives the default and logs an error naming both kinds.
TEST(JsonValue, AsFallbacksLogAndReturnDefaults)
{
	{
		StandIn::FLogCapture Capture;
		EXPECT_EQ(Utf8(Arr()->AsString()), "");
		EXPECT_TRUE(Capture.Contains(TEXT("Json Value of type 'Array' used as a 'String'.")));
	}
	{
		StandIn::FLogCapture Capture;
		EXPECT_EQ(Null()->AsNumber(), 0.0);
		EXPECT_TRUE(Capture.Contains(TEXT("Json Value of type 'Null' used as a 'Number'.")));
	}
	{
		StandIn::FLogCapture Capture;
		EXPECT_FALSE(Obj()->AsBool());
		EXPECT_TRUE(Capture.Contains(TEXT("Json Value of type 'Object' used as a 'Boolean'.")));
	}
	{
		StandIn::FLogCapture Capture;
		EXPECT_EQ(Num(3)->AsArray().Num(), 0);
		EXPECT_TRUE(Capture.Contains(TEXT("Json Value of type 'Number' used as a 'Array'.")));
	}
	{
		StandIn::FLogCapture Capture;
		const TSharedPtr<FJsonObject>& Fallback = Str("x")->AsObject();
		ASSERT_TRUE(Fallback.IsValid()) << "AsObject falls back to an empty object, not null";
		EXPECT_EQ(Fallback->Values.Num(), 0);
		EXPECT_TRUE(Capture.Contains(TEXT("Json Value of type 'String' used as a 'Object'.")));
		const TArray<StandIn::FLogCapture::FLine> Lines = Capture.GetLines();
		ASSERT_EQ(Lines.Num(), 1);
		EXPECT_EQ(Utf8(Lines[0].Category), "LogJson");
		EXPECT_EQ(Lines[0].Verbosity, ELogVerbosity::Error);
	}
	{
		// Conversions that succeed log nothing.
		StandIn::FLogCapture Capture;
		EXPECT_EQ(Str("2.5")->AsNumber(), 2.5);
		EXPECT_EQ(Utf8(Num(2.5)->AsString()), "2.5");
		EXPECT_TRUE(Bool(true)->AsBool());
		EXPECT_EQ(Capture.GetLines().Num(), 0);
	}
}

TEST(JsonValue, CompareEqual)
{
	struct FCase
	{
		const char* Lhs;
		const char* Rhs;
		bool bEqual;
	};
	const std::vector<FCase> Cases = {
		{"1", "1.0", true},
		{"1", "1e0", true},
		{"1", "2", false},
		{"1", "\"1\"", false},
		{"true", "1", false},
		{"true", "true", true},
		{"true", "false", false},
		{"null", "null", true},
		{"null", "false", false},
		{"\"abc\"", "\"abc\"", true},
		// Strings compare as FString does: without case.
		{"\"abc\"", "\"ABC\"", true},
		{"\"abc\"", "\"abd\"", false},
		{"\"\"", "null", false},
		{"[1,2]", "[1,2]", true},
		{"[1,2]", "[2,1]", false},
		{"[1]", "[1,1]", false},
		{"[]", "{}", false},
		{"[]", "[]", true},
		{"{}", "{}", true},
		// Member order does not matter; member names ignore case.
		{R"({"a":1,"b":2})", R"({"b":2,"a":1})", true},
		{R"({"a":1})", R"({"A":1})", true},
		{R"({"a":1})", R"({"b":1})", false},
		{R"({"a":1})", R"({"a":1,"b":null})", false},
		{R"({"a":null})", R"({"a":1})", false},
		{R"({"a":{"b":[1,"x",{"c":true}]}})", R"({"a":{"b":[1,"x",{"c":true}]}})", true},
		{R"({"a":{"b":[1,"x",{"c":true}]}})", R"({"a":{"b":[1,"x",{"c":false}]}})", false},
	};
	for (const FCase& Case : Cases)
	{
		const TSharedPtr<FJsonValue> Lhs = ParseValue(Case.Lhs);
		const TSharedPtr<FJsonValue> Rhs = ParseValue(Case.Rhs);
		ASSERT_TRUE(Lhs.IsValid() && Rhs.IsValid()) << Case.Lhs << " / " << Case.Rhs;
		EXPECT_EQ(FJsonValue::CompareEqual(*Lhs, *Rhs), Case.bEqual) << Case.Lhs << " vs " << Case.Rhs;
		EXPECT_EQ(FJsonValue::CompareEqual(*Rhs, *Lhs), Case.bEqual) << Case.Rhs << " vs " << Case.Lhs;
	}

	// Kept number text equals the same number; NaN equals nothing, itself included.
	EXPECT_TRUE(FJsonValue::CompareEqual(*NumStr("1.50"), *Num(1.5)));
	const TSharedPtr<FJsonValue> NaN = Num(std::numeric_limits<double>::quiet_NaN());
	EXPECT_FALSE(FJsonValue::CompareEqual(*NaN, *NaN));

	// Null elements inside arrays are compared, not dereferenced.
	const TSharedPtr<FJsonValue> WithHole = MakeShared<FJsonValueArray>(TArray<TSharedPtr<FJsonValue>>{nullptr, Num(1)});
	const TSharedPtr<FJsonValue> SameHole = MakeShared<FJsonValueArray>(TArray<TSharedPtr<FJsonValue>>{nullptr, Num(1)});
	const TSharedPtr<FJsonValue> NoHole = MakeShared<FJsonValueArray>(TArray<TSharedPtr<FJsonValue>>{Null(), Num(1)});
	EXPECT_TRUE(FJsonValue::CompareEqual(*WithHole, *SameHole));
	EXPECT_FALSE(FJsonValue::CompareEqual(*WithHole, *NoHole));
}

TEST(JsonValue, DuplicateIsDeep)
{
	const TSharedPtr<FJsonValue> Original = ParseValue(R"({"a":[1,{"b":"x"}],"n":null,"t":true})");
	ASSERT_TRUE(Original.IsValid());
	const TSharedPtr<FJsonValue> Copy = FJsonValue::Duplicate(Original);
	ASSERT_TRUE(Copy.IsValid());
	EXPECT_TRUE(FJsonValue::CompareEqual(*Original, *Copy));

	// Changing the copy's nested object leaves the original alone.
	const TSharedPtr<FJsonObject> CopiedInner = Copy->AsObject()->GetArrayField(TEXT("a"))[1]->AsObject();
	CopiedInner->SetStringField(TEXT("b"), TEXT("changed"));
	EXPECT_EQ(Utf8(Original->AsObject()->GetArrayField(TEXT("a"))[1]->AsObject()->GetStringField(TEXT("b"))), "x");
	EXPECT_FALSE(FJsonValue::CompareEqual(*Original, *Copy));

	// Kept number text stays text.
	const TSharedPtr<FJsonValue> Big = FJsonValue::Duplicate(NumStr("12345678901234567890"));
	uint64 Exact = 0;
	ASSERT_TRUE(Big->TryGetNumber(Exact));
	EXPECT_EQ(Exact, 12345678901234567890ull);
}

TEST(JsonValue, AsArgumentTypeReadsIntoTheArgument)
{
	const TSharedPtr<FJsonValue> Number = Num(4.25);
	double D = 0;
	FString S;
	bool B = false;
	Number->AsArgumentType(D);
	Number->AsArgumentType(S);
	Number->AsArgumentType(B);
	EXPECT_EQ(D, 4.25);
	EXPECT_EQ(Utf8(S), "4.25");
	EXPECT_TRUE(B);
}
