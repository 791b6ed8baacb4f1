// The property writer: one JSON value into one reflected property of every kind, with its route, value text,
// read-back check and change notification.
#include "PropertyWriterTestSupport.h"
#include "WriterTestTypes.h"

#include "GameplayTagContainer.h"
#include "InputCoreTypes.h"

#include <vector>

using namespace Tessaron::PropertyWriter;
using namespace PropertyWriterTest;
using TessaronTest::Utf8;

using PropertyWriter = FPropertyWriterTest;

// Each table row gives the field, the JSON sent, then the expected route, value text and stored
// text. A refused row has null in those three and the expected error at the end. A null inside a
// row that does succeed leaves that one text unpinned.
TEST_F(PropertyWriter, Booleans)
{
	// Words are read leniently: "Yes" and "1" are true, and "maybe" is written as false instead of
	// being refused. Numbers count as true when they are not zero, so -2.5 is true. Only JSON
	// kinds with no boolean reading, null and arrays here, give an error and write nothing.
	RunCases({
		{"bEnabled", "true", "fast_path:Bool", "true", "True"},
		{"bEnabled", "\"Yes\"", "fast_path:Bool", "true", "True"},
		{"bEnabled", "\"1\"", "fast_path:Bool", "true", "True"},
		{"bEnabled", "\"no\"", "fast_path:Bool", "false", "False"},
		{"bEnabled", "\"maybe\"", "fast_path:Bool", "false", "False"},
		{"bEnabled", "0", "fast_path:Bool", "false", "False"},
		{"bEnabled", "-2.5", "fast_path:Bool", "true", "True"},
		{"bEnabled", "null", nullptr, nullptr, nullptr, "FBoolProperty expects boolean/number/string"},
		{"bEnabled", "[true]", nullptr, nullptr, nullptr, "FBoolProperty expects boolean/number/string"},
		{"bBitFirst", "true", "fast_path:Bool", "true", "True"},
		{"bBitSecond", "false", "fast_path:Bool", "false", "False"},
		{"bWideBit", "1", "fast_path:Bool", "true", "True"},
	});
}

// Bit-fields can share one storage unit, so a write that stored a whole byte or word would change
// the flag next door. Both directions are tried: setting the first bit must leave the second set,
// and clearing the second must leave the first set.
TEST_F(PropertyWriter, BitFieldsKeepTheirNeighbours)
{
	// The starting values have to be known, or the later checks would prove nothing: a neighbour
	// that was already wrong would look like one that was overwritten. ASSERT ends the test here
	// if the fixture starts differently.
	ASSERT_FALSE(Fixture->bBitFirst);
	ASSERT_TRUE(Fixture->bBitSecond);
	EXPECT_TRUE(WriteProperty(Fixture, Prop("bBitFirst"), JsonValueOf("true")).bSuccess);
	EXPECT_TRUE(Fixture->bBitFirst);
	EXPECT_TRUE(Fixture->bBitSecond);
	EXPECT_TRUE(WriteProperty(Fixture, Prop("bBitSecond"), JsonValueOf("false")).bSuccess);
	EXPECT_TRUE(Fixture->bBitFirst);
	EXPECT_FALSE(Fixture->bBitSecond);
}

TEST_F(PropertyWriter, Numbers)
{
	// The limits of the small types go in unchanged, such as -128 for 8 bits and 65535 for
	// unsigned 16 bits. 16777217 is 2^24+1, which a float cannot hold, so its row shows that a
	// double field is not written by way of a float. Value text and stored text differ for
	// fractions: 2.5 against 2.500000.
	RunCases({
		{"Int8Value", "-128", "fast_path:Numeric(int)", "-128", "-128"},
		{"Int16Value", "32767", "fast_path:Numeric(int)", "32767", "32767"},
		{"IntValue", "42", "fast_path:Numeric(int)", "42", "42"},
		{"IntValue", "\"12.7\"", "fast_path:Numeric(int)", "12", "12"},
		{"IntValue", "-7.9", "fast_path:Numeric(int)", "-7", "-7"},
		{"IntValue", "true", "fast_path:Numeric(int)", "1", "1"},
		{"IntValue", "\"12abc\"", nullptr, nullptr, nullptr, "string '12abc' is not numeric"},
		{"IntValue", "null", nullptr, nullptr, nullptr, "numeric property expects number/boolean/numeric-string"},
		{"IntValue", "{}", nullptr, nullptr, nullptr, "numeric property expects number/boolean/numeric-string"},
		{"Int64Value", "9007199254740991", "fast_path:Numeric(int)", "9007199254740991", "9007199254740991"},
		{"ByteValue", "255", "fast_path:Numeric(int)", "255", "255"},
		{"UInt16Value", "65535", "fast_path:Numeric(int)", "65535", "65535"},
		{"UInt32Value", "4294967295", "fast_path:Numeric(int)", "4294967295", "4294967295"},
		{"UInt64Value", "5", "fast_path:Numeric(int)", "5", "5"},
		{"FloatValue", "2.5", "fast_path:Numeric(float)", "2.5", "2.500000"},
		{"FloatValue", "3", "fast_path:Numeric(float)", "3.0", "3.000000"},
		{"FloatValue", "0.1", "fast_path:Numeric(float)", "0.1", "0.100000"},
		{"DoubleValue", "\"-1.25\"", "fast_path:Numeric(float)", "-1.25", "-1.250000"},
		{"DoubleValue", "16777217", "fast_path:Numeric(float)", "16777217.0", "16777217.000000"},
		{"FixedInts", "9", "fast_path:Numeric(int)", "9", "9"},
	});
}

// Digits into a 64-bit field are read as the whole number they are, not through a double (which holds whole
// numbers exactly only up to 2^53): 1234567890123456789 is stored as itself, not as ...768, and the extremes
// of both fields go in. The JSON layer holds a JSON number as a double, so one past 2^53 may already be another
// number than the one sent: it is refused, never stored rounded.
TEST_F(PropertyWriter, WholeNumbersOf64BitsAreReadExactly)
{
	// A fraction of zeros is still a whole number, so "...789.000" keeps its digits, while
	// "...789.5" falls back to a double and shows up as ...768.0 in the error. The JSON number
	// 9007199254740993 arrives as ...992, which is why the message names another number than the
	// row. In the last row 2147483648 parses well as 64 bits but wraps in the 32-bit field, so it
	// is the read-back that refuses it.
	RunCases({
		{"Int64Value", "\"1234567890123456789\"", "fast_path:Numeric(int)", "1234567890123456789", "1234567890123456789"},
		{"Int64Value", "\"9223372036854775807\"", "fast_path:Numeric(int)", "9223372036854775807", "9223372036854775807"},
		{"Int64Value", "\"-9223372036854775808\"", "fast_path:Numeric(int)", "-9223372036854775808", "-9223372036854775808"},
		{"Int64Value", "\"-1234567890123456789.000\"", "fast_path:Numeric(int)", "-1234567890123456789", "-1234567890123456789"},
		{"UInt64Value", "\"18446744073709551615\"", "fast_path:Numeric(int)", "18446744073709551615", "18446744073709551615"},
		{"UInt64Value", "\"9223372036854775808\"", "fast_path:Numeric(int)", "9223372036854775808", "9223372036854775808"},
		{"UInt64Value", "\"12345678901234567890\"", "fast_path:Numeric(int)", "12345678901234567890", "12345678901234567890"},
		{"Int64Value", "\"9223372036854775808\"", nullptr, nullptr, nullptr, "number 9223372036854775808 is outside the signed 64-bit range"},
		{"UInt64Value", "\"18446744073709551616\"", nullptr, nullptr, nullptr, "number 18446744073709551616 is outside the unsigned 64-bit range"},
		{"UInt64Value", "\"-1\"", nullptr, nullptr, nullptr, "number -1 is negative; the field holds unsigned numbers"},
		{"Int64Value", "\"1234567890123456789.5\"", nullptr, nullptr, nullptr,
			"number 1234567890123456768.0 is beyond 2^53 and not written as whole digits, so it cannot be read exactly"},
		{"Int64Value", "9007199254740993", nullptr, nullptr, nullptr,
			"number 9007199254740992.0 is beyond 2^53, where a JSON number is not exact; send it as a string of digits"},
		{"UInt64Value", "9223372036854775808", nullptr, nullptr, nullptr,
			"number 9223372036854775808.0 is beyond 2^53, where a JSON number is not exact; send it as a string of digits"},
		// Ordinary numbers: small ones as JSON numbers or digits, the largest exact JSON number, a fraction cut.
		{"Int64Value", "-42", "fast_path:Numeric(int)", "-42", "-42"},
		{"Int64Value", "\"42\"", "fast_path:Numeric(int)", "42", "42"},
		{"Int64Value", "-9007199254740991", "fast_path:Numeric(int)", "-9007199254740991", "-9007199254740991"},
		{"UInt64Value", "\"7.9\"", "fast_path:Numeric(int)", "7", "7"},
		{"IntValue", "\"-2147483648\"", "fast_path:Numeric(int)", "-2147483648", "-2147483648"},
		{"IntValue", "\"2147483648\"", nullptr, nullptr, nullptr, "write-verify int failed: wrote 2147483648 read -2147483648"},
	});
}

// The import-text route reads back what it stored too: a set text with a number its elements cannot hold
// would be stored clamped, one read in part would keep what came before; both are refused and the property
// keeps its value. Ordinary set texts are written, duplicates kept once.
TEST_F(PropertyWriter, ImportTextWritesReadBackWhatWasAsked)
{
	// The [1] in the first error is a zero-based position, the second element. For "(3,1,3)" the
	// value text repeats the request while the stored text is "(3,1)", so a caller who wants the
	// real contents has to look at the field and not at the value text.
	RunCases({
		{"IntSet", "\"(1,99999999999)\"", nullptr, nullptr, nullptr, "ImportText of '(1,99999999999)' makes [1] a number outside the range of its field"},
		{"IntSet", "\"(1,2)junk\"", nullptr, nullptr, nullptr, "ImportText of '(1,2)junk' left 'junk' unread"},
		{"IntSet", "\"(3,1,3)\"", "import_text", "(3,1,3)", "(3,1)"},
		{"IntSet", "\"()\"", "import_text", "()", "()"},
		{"NameSet", "\"(Alpha,\\\"Beta Gamma\\\")\"", "import_text", nullptr, "(\"Alpha\",\"Beta Gamma\")"},
	});
}

// A value the property cannot hold is refused and the old value stays (the read-back differs).
TEST_F(PropertyWriter, ValuesThePropertyCannotHoldAreRefusedAndRestored)
{
	// The read values are the low bits that fit the field: 300 - 256 = 44, 128 becomes -128 in a
	// signed byte, -1 becomes 65535 in 16 bits and 2^32 becomes 0. The two 64-bit rows fail
	// earlier, with a range message instead of a write-verify one, because the number cannot even
	// be turned into the field's type.
	RunCases({
		{"ByteValue", "300", nullptr, nullptr, nullptr, "write-verify int failed: wrote 300 read 44"},
		{"Int8Value", "128", nullptr, nullptr, nullptr, "write-verify int failed: wrote 128 read -128"},
		{"UInt16Value", "-1", nullptr, nullptr, nullptr, "write-verify int failed: wrote -1 read 65535"},
		{"IntValue", "4294967296", nullptr, nullptr, nullptr, "write-verify int failed: wrote 4294967296 read 0"},
		{"Int64Value", "1e19", nullptr, nullptr, nullptr, "number 10000000000000000000.0 is outside the signed 64-bit range"},
		{"UInt64Value", "-1", nullptr, nullptr, nullptr, "number -1 is negative; the field holds unsigned numbers"},
	});

	// A float overflows to infinity: refused too.
	const FWriteResult Overflow = WriteProperty(Fixture, Prop("FloatValue"), JsonValueOf("1e39"));
	// The double nearest to 1e39 lies a little below it and prints as a long run of digits. Only
	// the start and the end of the message are compared, which is enough to show the number asked
	// for and the infinity that was read back.
	EXPECT_FALSE(Overflow.bSuccess);
	EXPECT_TRUE(Overflow.Error.StartsWith(TEXT("write-verify float failed: wrote 99999999999999993"))) << Utf8(Overflow.Error);
	EXPECT_TRUE(Overflow.Error.EndsWith(TEXT(" read inf"))) << Utf8(Overflow.Error);
	// Infinity was in the field for a moment during the write; the refusal has to take it out
	// again.
	EXPECT_EQ(Fixture->FloatValue, 0.0f);

	// The restored value is the old one, not a default.
	Fixture->ByteValue = 17;
	// Zero could not tell a restore from a reset, so both fields get other values first. 4.5 has
	// an exact float form, which lets the check below compare without a tolerance.
	Fixture->FloatValue = 4.5f;
	EXPECT_FALSE(WriteProperty(Fixture, Prop("ByteValue"), JsonValueOf("300")).bSuccess);
	EXPECT_FALSE(WriteProperty(Fixture, Prop("FloatValue"), JsonValueOf("1e39")).bSuccess);
	EXPECT_EQ(Fixture->ByteValue, 17);
	EXPECT_EQ(Fixture->FloatValue, 4.5f);
}

// A float field holds the float nearest to the number, and that is what the read-back compares with: every
// one-decimal value in [4096, 8192) (a float's step there is 1/2048, so 5000.3 is stored as 5000.2998...)
// and values of every size above it are written, not refused.
TEST_F(PropertyWriter, FloatFieldsHoldTheNearestFloatOfAnyOrdinaryValue)
{
	std::vector<double> Values;
	// Counting in whole tenths and dividing gives the double nearest to each decimal, as a caller
	// would send it; adding 0.1 again and again would drift. The loop makes 40960 values, from
	// 4096.0 to 8191.9.
	for (int32 Tenths = 40960; Tenths < 81920; ++Tenths)
	{
		Values.push_back(Tenths / 10.0);
	}
	// These go beyond the dense range: larger steps between floats, 2^24+1 which has to become
	// 16777216, a value close to the largest float, a negative one and two small ones.
	for (const double Value : {8192.1, 12345.6, 65536.7, 1048576.3, 16777217.0, 123456789.1, 3.0e38, -5000.3, 0.001, 1e-30})
	{
		Values.push_back(Value);
	}
	int32 Refused = 0;
	for (const double Value : Values)
	{
		// The number is handed over as a JSON value directly, with no text to parse, so that a
		// failure here can only come from the writer. The stored value must equal the cast
		// exactly; being merely close is not enough.
		const FWriteResult Result = WriteProperty(Fixture, Prop("FloatValue"), MakeShared<FJsonValueNumber>(Value));
		if (!Result.bSuccess || Fixture->FloatValue != static_cast<float>(Value))
		{
			ADD_FAILURE() << Value << ": " << Utf8(Result.Error);
			// Five failures are enough to show a pattern. If the comparison broke altogether, the
			// 40970 values would otherwise flood the log.
			if (++Refused == 5)
			{
				break;
			}
		}
	}

	// The value text is what the field holds; a double field keeps the number exactly.
	const FWriteResult Nearest = WriteProperty(Fixture, Prop("FloatValue"), JsonValueOf("5000.3"));
	EXPECT_EQ(Utf8(Nearest.Path), "fast_path:Numeric(float)");
	// The expected text is made from the float, not from 5000.3, so it carries the digits that
	// were really stored. The second argument asks for at least one digit after the point, as in
	// the "3.0" of whole values.
	EXPECT_EQ(Utf8(Nearest.ValueRepr), Utf8(FString::SanitizeFloat(static_cast<float>(5000.3), 1)));
	// 16777217 loses its last unit in the float field and counts as written, because 16777216 is
	// the nearest float. The same number stays whole in a double field. 1e308 is finite for a
	// double, so it must not be taken for an overflow; its long texts are left open.
	RunCases({
		{"FloatValue", "16777217", "fast_path:Numeric(float)", "16777216.0", "16777216.000000"},
		{"DoubleValue", "5000.3", "fast_path:Numeric(float)", "5000.3", "5000.300000"},
		{"DoubleValue", "1e308", "fast_path:Numeric(float)", nullptr, nullptr},
	});
}

// A fixed-size array is one property that covers all its elements, and a write that names no index
// reaches element 0. The other two must keep 2 and 3: a single number is not spread over the
// array.
TEST_F(PropertyWriter, OnlyTheFirstElementOfAFixedArrayIsWritten)
{
	EXPECT_TRUE(WriteProperty(Fixture, Prop("FixedInts"), JsonValueOf("9")).bSuccess);
	EXPECT_EQ(Fixture->FixedInts[0], 9);
	EXPECT_EQ(Fixture->FixedInts[1], 2);
	EXPECT_EQ(Fixture->FixedInts[2], 3);
}

TEST_F(PropertyWriter, Enums)
{
	// Names match with or without the enum's prefix and in another case. The two enum kinds read
	// numbers differently: an index for Mode, a value for LegacyEnum. An index is cut like other
	// numbers, so 1.9 picks entry 1, Walk. A boolean is not taken as 0 or 1 here, although an
	// integer field does accept it.
	RunCases({
		{"Mode", "\"Run\"", "enum_by_name", "Run", "Run"},
		{"Mode", "\"ETessaronFixtureMode::Walk\"", "enum_by_name", "Walk", "Walk"},
		{"Mode", "\"run\"", "enum_by_name", "Run", "Run"},
		// A number is an entry index: entry 2 is Run, whose value is 5.
		{"Mode", "2", "enum_by_name", "Run", "Run"},
		{"Mode", "1.9", "enum_by_name", "Walk", "Walk"},
		{"Mode", "\"Fly\"", nullptr, nullptr, nullptr, "enum value not found in ETessaronFixtureMode"},
		{"Mode", "7", nullptr, nullptr, nullptr, "enum value not found in ETessaronFixtureMode"},
		{"Mode", "-1", nullptr, nullptr, nullptr, "enum value not found in ETessaronFixtureMode"},
		{"Mode", "true", nullptr, nullptr, nullptr, "enum value not found in ETessaronFixtureMode"},
		{"LegacyEnum", "\"TFL_Third\"", "byte_enum_by_name", "TFL_Third", "TFL_Third"},
		// A number is the value itself.
		{"LegacyEnum", "1", "byte_enum_by_name", "TFL_Second", "TFL_Second"},
		{"LegacyEnum", "\"Nope\"", nullptr, nullptr, nullptr, "byte-enum value not found in ETessaronFixtureLegacy"},
		{"LegacyEnum", "null", nullptr, nullptr, nullptr, "byte-enum value not found in ETessaronFixtureLegacy"},
	});
	// The table compares names only. Reading the member shows that the enumerator's own value, 5,
	// was stored and not the index 2 that was sent.
	EXPECT_TRUE(WriteProperty(Fixture, Prop("Mode"), JsonValueOf("2")).bSuccess);
	EXPECT_EQ(Fixture->Mode, ETessaronFixtureMode::Run);
}

// A number that is no value of the byte's enum would store a value the enum does not have.
TEST_F(PropertyWriter, ByteEnumValuesOutsideTheEnumAreRefused)
{
	// 257 is the telling row: cut to a byte it would be 1, which is TFL_Second, a valid entry. The
	// number therefore has to be checked against the enum before it is narrowed, because a check
	// of the stored byte would find nothing wrong.
	RunCases({
		{"LegacyEnum", "9", nullptr, nullptr, nullptr, "byte-enum value not found in ETessaronFixtureLegacy"},
		{"LegacyEnum", "257", nullptr, nullptr, nullptr, "byte-enum value not found in ETessaronFixtureLegacy"},
	});
}

TEST_F(PropertyWriter, StringsNamesAndTexts)
{
	// A string field turns numbers and booleans into text, and a whole number gets a decimal: 5
	// becomes "5.0". Name and text fields are stricter and take only a string or null. Null means
	// the empty value of each kind: an empty string, the name None or an empty text.
	RunCases({
		{"Name", "\"hello\"", "fast_path:Str", "hello", "hello"},
		{"Name", "5", "fast_path:Str", "5.0", "5.0"},
		{"Name", "2.25", "fast_path:Str", "2.25", "2.25"},
		{"Name", "true", "fast_path:Str", "true", "true"},
		{"Name", "null", "fast_path:Str", "", ""},
		{"Name", "[\"a\"]", nullptr, nullptr, nullptr, "FStrProperty expects string/number/boolean/null"},
		{"Tag", "\"Spawn_Point\"", "fast_path:Name", "Spawn_Point", "Spawn_Point"},
		{"Tag", "null", "fast_path:Name", "None", "None"},
		{"Tag", "3", nullptr, nullptr, nullptr, "FNameProperty expects string/null"},
		{"Caption", "\"Hello there\"", "fast_path:Text", "Hello there", nullptr},
		{"Caption", "null", "fast_path:Text", "", nullptr},
		{"Caption", "1", nullptr, nullptr, nullptr, "FTextProperty expects string/null"},
	});
	// The Caption rows above leave the stored text open, so the member itself is read here to show
	// that the words arrived.
	EXPECT_TRUE(WriteProperty(Fixture, Prop("Caption"), JsonValueOf("\"Hello there\"")).bSuccess);
	EXPECT_EQ(Utf8(Fixture->Caption.ToString()), "Hello there");
}

TEST_F(PropertyWriter, ImportTextFallback)
{
	// Property kinds without a route of their own are handed to the engine's text import. JSON
	// null becomes the word None, which clears the weak reference. An unclosed "(1," and a path
	// with no object behind it both fail there, and the error repeats the text that was tried.
	RunCases({
		{"IntSet", "\"(1,2,3)\"", "import_text", "(1,2,3)", "(1,2,3)"},
		{"NameSet", "\"(Alpha,Beta)\"", "import_text", "(Alpha,Beta)", nullptr},
		{"WeakRef", "\"/Game/Fixture/Meshes/Cube.Cube\"", "import_text", "/Game/Fixture/Meshes/Cube.Cube", nullptr},
		{"LazyRef", "\"/Game/Fixture/Meshes/Cube.Cube\"", "import_text", "/Game/Fixture/Meshes/Cube.Cube", nullptr},
		{"InterfaceRef", "\"/Game/Fixture/Materials/Rock.Rock\"", "import_text", "/Game/Fixture/Materials/Rock.Rock", nullptr},
		{"WeakRef", "null", "import_text", "None", nullptr},
		{"IntSet", "\"(1,\"", nullptr, nullptr, nullptr, "ImportText failed (text='(1,')"},
		{"InterfaceRef", "\"/Game/Fixture/Missing/Nothing.Nothing\"", nullptr, nullptr, nullptr,
			"ImportText failed (text='/Game/Fixture/Missing/Nothing.Nothing')"},
	});
	// For references the value text only repeats the path that was sent. These checks follow the
	// stored reference to see that it leads to the very object the fixture made.
	EXPECT_TRUE(WriteProperty(Fixture, Prop("WeakRef"), JsonValueOf("\"/Game/Fixture/Meshes/Cube.Cube\"")).bSuccess);
	EXPECT_EQ(Fixture->WeakRef.Get(), Cube);
	EXPECT_TRUE(WriteProperty(Fixture, Prop("InterfaceRef"), JsonValueOf("\"/Game/Fixture/Materials/Rock.Rock\"")).bSuccess);
	EXPECT_EQ(Fixture->InterfaceRef.GetObject(), Rock);
}

TEST_F(PropertyWriter, TextFormOfJsonValues)
{
	struct FCase
	{
		const char* Json;
		const char* Text;
	};
	// A number within a tiny distance of a whole one is written without a fraction: 2.999999999
	// gives 3, and -0.000000001 gives 0 with no minus sign. 1e20 is whole too but lies past the
	// signed 64-bit range, so it keeps its decimal form. Null becomes None, the import word for an
	// empty reference.
	const FCase Cases[] = {
		{"null", "None"},
		{"\"as is\"", "as is"},
		{"3", "3"},
		{"-42", "-42"},
		{"2.999999999", "3"},
		{"2.5", "2.5"},
		{"1e20", "100000000000000000000.0"},
		{"-0.000000001", "0"},
		{"true", "true"},
		{"false", "false"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Json);
		FString Text;
		ASSERT_TRUE(JsonValueToImportText(JsonValueOf(Case.Json), Text));
		EXPECT_EQ(Utf8(Text), Case.Text);
	}
	FString Text;
	ASSERT_TRUE(JsonValueToImportText(JsonValueOf("[1,{\"a\":2}]"), Text));
	// Arrays and objects come out as indented JSON text. Only the opening bracket, one indented
	// line and one member are checked, which leaves the rest of the layout free to change.
	EXPECT_TRUE(Text.StartsWith(TEXT("[")) && Text.Contains(TEXT("\n\t")) && Text.Contains(TEXT("\"a\": 2"))) << Utf8(Text);
	// With no value at all the function reports failure through its result; that is not the same
	// as JSON null, which converts to None.
	EXPECT_FALSE(JsonValueToImportText(nullptr, Text));
}

TEST_F(PropertyWriter, Arrays)
{
	// The last row needs an asset that exists but has the wrong class. Without this one the path
	// would lead to nothing, and the row would no longer test the class check.
	TessaronFixture::FindOrCreateAsset<UTessaronFixturePlainObject>(TEXT("/Game/Fixture/Plain/Thing"));
	// Elements are judged more strictly than single fields: 5 is refused in a string array, while
	// a lone string field stores it as "5.0". The count in an error covers the whole array:
	// [1,"x",3] gives 2/3 because checking goes on after the bad element, but only the first error
	// is told. A struct element given as text keeps defaults for what it leaves out, such as
	// Weight=1.
	RunCases({
		{"Numbers", "[1,2,3]", "array", "[3 items]", "(1,2,3)"},
		{"Numbers", "[]", "array", "[0 items]", "()"},
		{"Numbers", "[true,2.9]", "array", "[2 items]", "(1,2)"},
		{"Strings", "[\"a\",\"b c\"]", "array", "[2 items]", "(\"a\",\"b c\")"},
		{"Modes", "[\"Run\",1]", "array", "[2 items]", "(Run,Walk)"},
		{"Points", "[[1,2,3],{\"x\":4,\"y\":5,\"z\":6}]", "array", "[2 items]", "((X=1.000000,Y=2.000000,Z=3.000000),(X=4.000000,Y=5.000000,Z=6.000000))"},
		{"InnerArray", "[\"(Score=5,Label=\\\"five\\\")\"]", "array", "[1 items]", "((Score=5,Label=\"five\",Weight=1.000000,Tags=()))"},
		{"AssetArray", "[\"/Game/Fixture/Meshes/Cube.Cube\",null]", "array", "[2 items]", nullptr},
		{"Numbers", "{}", nullptr, nullptr, nullptr, "FArrayProperty expects JSON array"},
		{"Numbers", "[1,\"x\",3]", nullptr, nullptr, nullptr,
			"array write rejected (property unchanged): 2/3 ok; first error: [1]: inner Numeric expects number"},
		{"Strings", "[\"a\",5]", nullptr, nullptr, nullptr, "array write rejected (property unchanged): 1/2 ok; first error: [1]: inner Str expects string"},
		{"Modes", "[\"Fly\"]", nullptr, nullptr, nullptr,
			"array write rejected (property unchanged): 0/1 ok; first error: [0]: enum value not found in ETessaronFixtureMode"},
		{"AssetArray", "[\"/Game/Fixture/Materials/Rock.Rock\",\"/Game/Fixture/Plain/Thing.Thing\"]", nullptr, nullptr, nullptr,
			"array write rejected (property unchanged): 1/2 ok; first error: [1]: asset '/Game/Fixture/Plain/Thing.Thing' is TessaronFixturePlainObject, expected TessaronFixtureAsset"},
	});
}

TEST_F(PropertyWriter, ArrayWritesReplaceTheContentsOrLeaveThemWhole)
{
	// The old array is longer than anything written below. Elements left over from it would show
	// after the write of [1], and a half-done write would show after the refused one.
	Fixture->Numbers = {7, 8, 9, 10};
	EXPECT_FALSE(WriteProperty(Fixture, Prop("Numbers"), JsonValueOf("[1,\"x\",3]")).bSuccess);
	EXPECT_EQ(Fixture->Numbers, (TArray<int32>{7, 8, 9, 10}));
	EXPECT_TRUE(WriteProperty(Fixture, Prop("Numbers"), JsonValueOf("[1]")).bSuccess);
	EXPECT_EQ(Fixture->Numbers, (TArray<int32>{1}));
	EXPECT_TRUE(WriteProperty(Fixture, Prop("AssetArray"), JsonValueOf("[\"/Game/Fixture/Meshes/Cube.Cube\",null]")).bSuccess);
	// The count comes first and ends the test if it is wrong, since the next lines index the
	// array. The null element has to stay as an empty slot: dropping it would move later elements
	// to other positions.
	ASSERT_EQ(Fixture->AssetArray.Num(), 2);
	EXPECT_EQ(Fixture->AssetArray[0], Cube);
	EXPECT_EQ(Fixture->AssetArray[1], nullptr);
}

// Array elements get the same read-back check as single values.
TEST_F(PropertyWriter, ArrayElementsTheInnerPropertyCannotHoldAreRefused)
{
	Fixture->Numbers = {7};
	RunCases({
		{"Numbers", "[1,4294967296]", nullptr, nullptr, nullptr,
			"array write rejected (property unchanged): 1/2 ok; first error: [1]: write-verify int failed: wrote 4294967296 read 0"},
	});
	// The table compares the error; this write is made again so that the array can be looked at
	// afterwards. The 1 was a good element, yet it must not get in on its own.
	EXPECT_FALSE(WriteProperty(Fixture, Prop("Numbers"), JsonValueOf("[1,4294967296]")).bSuccess);
	EXPECT_EQ(Fixture->Numbers, (TArray<int32>{7}));
}

// A JSON object becomes the map's pairs: keys through the key's text import, values like array elements.
TEST_F(PropertyWriter, Maps)
{
	// The value text is the request as indented JSON, while the stored text is the map in the
	// engine's own form. Keys always arrive as strings, so "5" has to be converted for an integer
	// key and "five" fails. As with arrays, one bad pair leaves the whole map as it was.
	RunCases({
		{"StringToInt", "{\"a\":1,\"b\":2}", "map:import_text", "{\n\t\"a\": 1,\n\t\"b\": 2\n}", "((\"a\",1),(\"b\",2))"},
		{"StringToInt", "{}", "map:import_text", "{\n}", "()"},
		{"IntToString", "{\"5\":\"five\"}", "map:import_text", nullptr, "((5,\"five\"))"},
		{"StringToVector", "{\"up\":[0,0,1]}", "map:import_text", nullptr, "((\"up\",(X=0.000000,Y=0.000000,Z=1.000000)))"},
		{"NameToInner", "{\"k\":\"(Score=3)\"}", "map:import_text", nullptr, nullptr},
		{"StringToInt", "[1]", nullptr, nullptr, nullptr, "FMapProperty expects JSON object"},
		{"StringToInt", "{\"a\":1,\"b\":\"x\"}", nullptr, nullptr, nullptr,
			"map write rejected (property unchanged): 1/2 ok; first error: [b]: inner Numeric expects number"},
		{"IntToString", "{\"five\":\"5\"}", nullptr, nullptr, nullptr,
			"map write rejected (property unchanged): 0/1 ok; first error: [five]: key does not import as int32"},
	});
}

// A key is the whole member name or nothing: one the import reads only in part ("12abc" as 12) is refused, and
// so is a second member whose key is the same key as an earlier one ("1" and "01"), which would replace it.
TEST_F(PropertyWriter, MapKeysAreReadWholeAndNeverMerged)
{
	// A key is compared with all earlier ones, not just the last: "+7" meets "7" with "2" in
	// between. Spaces around the digits are allowed. The range check writes the key as a number
	// would be written to an int32 field, hence the wrapped value in its message: 99999999999 - 23
	// * 2^32 = 1215752191.
	RunCases({
		{"IntToString", "{\"12abc\":\"x\"}", nullptr, nullptr, nullptr,
			"map write rejected (property unchanged): 0/1 ok; first error: [12abc]: key is not read whole as int32 ('abc' left)"},
		{"IntToString", "{\"1\":\"a\",\"01\":\"b\"}", nullptr, nullptr, nullptr,
			"map write rejected (property unchanged): 1/2 ok; first error: [01]: key is the same int32 key as '1'"},
		{"IntToString", "{\"7\":\"a\",\"2\":\"b\",\"+7\":\"c\"}", nullptr, nullptr, nullptr,
			"map write rejected (property unchanged): 2/3 ok; first error: [+7]: key is the same int32 key as '7'"},
		{"IntToString", "{\" 5 \":\"five\",\"6\":\"six\"}", "map:import_text", nullptr, "((5,\"five\"),(6,\"six\"))"},
		// The import would clamp these to 2147483647, where they would also meet each other.
		{"IntToString", "{\"99999999999\":\"x\"}", nullptr, nullptr, nullptr,
			"map write rejected (property unchanged): 0/1 ok; first error: [99999999999]: key is no int32 value: write-verify int failed: wrote 99999999999 read 1215752191"},
		{"IntToString", "{\"2147483647\":\"a\",\"2147483648\":\"b\"}", nullptr, nullptr, nullptr,
			"map write rejected (property unchanged): 1/2 ok; first error: [2147483648]: key is no int32 value: write-verify int failed: wrote 2147483648 read -2147483648"},
		{"IntToString", "{\"-2147483648\":\"low\",\"2147483647\":\"high\"}", "map:import_text", nullptr, "((-2147483648,\"low\"),(2147483647,\"high\"))"},
	});
}

// Map keys that name objects are paths from the caller like any other: checked before the import loads them.
TEST_F(PropertyWriter, ObjectMapKeysAreCheckedPaths)
{
	// The fixture's maps have no object keys, so this test makes an object of its own in the
	// transient package and destroys it at the end.
	UWriterProbe* Probe = NewObject<UWriterProbe>(GetTransientPackage());
	FProperty* Weights = Probe->GetClass()->FindPropertyByName(TEXT("Weights"));
	const FWriteResult Written = WriteProperty(Probe, Weights, JsonValueOf("{\"/Game/Fixture/Meshes/Cube.Cube\": 2}"));
	EXPECT_EQ(Utf8(Written.Path), "map:import_text") << Utf8(Written.Error);
	ASSERT_EQ(Probe->Weights.Num(), 1);
	EXPECT_EQ(Probe->Weights[Cube], 2);

	// The message comes from the path check and names the '..', not from a failed import. That is
	// the proof that the path was turned down before the engine tried to load it.
	const FWriteResult Refused = WriteProperty(Probe, Weights, JsonValueOf("{\"/Game/../Secrets/Key.Key\": 1}"));
	EXPECT_EQ(Utf8(Refused.Error),
		"map write rejected (property unchanged): 0/1 ok; first error: [/Game/../Secrets/Key.Key]: invalid asset path '/Game/../Secrets/Key.Key': '..' is not allowed");
	EXPECT_EQ(Probe->Weights.Num(), 1);
	StandIn::DestroyObject(Probe);
}

// A property marked PasswordField holds a secret: the write goes through, but neither the value text nor an
// error names what was written or read back. "PasswordField=false" marks no secret.
TEST_F(PropertyWriter, SecretsAreNeverEchoed)
{
	// The stored text shows that the secret did reach the field, while the value text says only
	// <hidden>, even for null, so a caller cannot learn that a secret is empty. The array row
	// would normally get the error about expected types; a secret gets one fixed sentence instead.
	// Name is the control: an ordinary string is still shown.
	RunCases({
		{"ApiKey", "\"sk-live-123\"", "fast_path:Str", "<hidden>", "sk-live-123"},
		{"SessionToken", "\"tok-9\"", "fast_path:Str", "<hidden>", "tok-9"},
		{"ApiKey", "42", "fast_path:Str", "<hidden>", "42.0"},
		{"ApiKey", "null", "fast_path:Str", "<hidden>", ""},
		{"ApiKey", "[\"sk-live-123\"]", nullptr, nullptr, nullptr, "could not write secret property 'ApiKey' (details hidden)"},
		{"Name", "\"visible\"", "fast_path:Str", "visible", "visible"},
	});

	struct FCase
	{
		const char* Prop;
		const char* Json;
		bool bSuccess;
		const char* Repr;
		const char* Error;
	};
	const FCase Cases[] = {
		{"SecretPin", "7", true, "<hidden>", ""},
		{"SecretPin", "300", false, "", "could not write secret property 'SecretPin' (details hidden)"},
		{"SecretPin", "\"12abc\"", false, "", "could not write secret property 'SecretPin' (details hidden)"},
		{"Motto", "\"open book\"", true, "open book", ""},
	};
	UWriterProbe* Probe = NewObject<UWriterProbe>(GetTransientPackage());
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.Prop) + " <- " + Case.Json);
		const FWriteResult Result = WriteProperty(Probe, Probe->GetClass()->FindPropertyByName(FName(*TessaronTest::Str(Case.Prop))), JsonValueOf(Case.Json));
		EXPECT_EQ(Result.bSuccess, Case.bSuccess);
		EXPECT_EQ(Utf8(Result.ValueRepr), Case.Repr);
		EXPECT_EQ(Utf8(Result.Error), Case.Error);
	}
	// The rows share one object and run in order: the first stores 7 and the next two are refused,
	// so 7 must still be there. Moving the rows would change what this line proves.
	EXPECT_EQ(Probe->SecretPin, 7) << "a refused secret keeps its old value";
	StandIn::DestroyObject(Probe);
}
