// The JSON reader over UTF-8 bytes (TJsonReaderFactory<UTF8CHAR>::CreateFromView): it reads what the TCHAR
// reader reads from the same bytes turned into text by FUTF8ToTCHAR, malformed bytes and errors included.
#include "json_test_helpers.h"

#include <gtest/gtest.h>

#include <string>

using namespace JsonTest;

namespace
{
	// The value read from the bytes, condensed; "<error>" when the reader refused them.
	std::string ReadUtf8(const std::string& Bytes)
	{
		TSharedPtr<FJsonValue> Value;
		const FUtf8StringView View(reinterpret_cast<const UTF8CHAR*>(Bytes.data()), static_cast<int32>(Bytes.size()));
		if (!FJsonSerializer::Deserialize(TJsonReaderFactory<UTF8CHAR>::CreateFromView(View), Value))
		{
			return "<error>";
		}
		return CondensedValue(Value);
	}

	// The same bytes as the endpoint used to read them: converted to TCHAR text first, then parsed.
	std::string ReadConverted(const std::string& Bytes)
	{
		const FUTF8ToTCHAR Converted(Bytes.data(), static_cast<int32>(Bytes.size()));
		TSharedPtr<FJsonValue> Value;
		if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(FString::ConstructFromPtrSize(Converted.Get(), Converted.Length())), Value))
		{
			return "<error>";
		}
		return CondensedValue(Value);
	}
}

TEST(JsonUtf8Reader, ReadsWhatTheTcharReaderReadsFromTheConvertedText)
{
	struct FCase
	{
		const char* Name;
		std::string Bytes;
		std::string Expected;
	};
	const std::vector<FCase> Cases = {
		{"a call", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x","arguments":{"n":-1.5e3,"b":[true,false,null]}}})",
			R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x","arguments":{"n":-1500,"b":[true,false,null]}}})"},
		{"a batch", R"([{"a":1},2,"three"])", R"([{"a":1},2,"three"])"},
		{"two-, three- and four-byte characters", "[\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\"]", "[\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\"]"},
		{"a member name in UTF-8", "{\"\xC3\xA9t\xC3\xA9\":1}", "{\"\xC3\xA9t\xC3\xA9\":1}"},
		{"escapes and a surrogate pair", R"(["\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"])", "[\"\\\"\\\\/\\b\\f\\n\\r\\t\xC3\xA9\xF0\x9F\x98\x80\"]"},
		{"a lone continuation byte", "[\"a\x80z\"]", "[\"a\xEF\xBF\xBDz\"]"},
		{"an overlong NUL", "[\"\xC0\x80\"]", "[\"\xEF\xBF\xBD\xEF\xBF\xBD\"]"},
		{"a sequence cut by the closing quote", "[\"\xE2\x82\"]", "[\"\xEF\xBF\xBD\"]"},
		{"an encoded surrogate", "[\"\xED\xA0\x80\"]", "[\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"]"},
		{"a lead byte past U+10FFFF", "[\"\xF5\x80\x80\x80\"]", "[\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"]"},
		{"a sequence cut by the end", "[\"\xF0\x9F", "<error>"},
		{"a byte order mark", "\xEF\xBB\xBF{}", "<error>"},
		{"a non-ASCII byte between tokens", "[1,\xC2\xA0 2]", "<error>"},
		{"a raw control character", "[\"a\tb\"]", "<error>"},
		{"an escaped NUL", R"(["\u0000"])", "<error>"},
		{"a lone low surrogate", R"(["\udc00"])", "<error>"},
		{"trailing garbage", R"({"a":1} x)", "<error>"},
		{"a trailing comma", R"([1,])", "<error>"},
		{"a number with a leading zero", R"([01])", "<error>"},
		{"empty", "", "<error>"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		EXPECT_EQ(ReadUtf8(Case.Bytes), Case.Expected);
		EXPECT_EQ(ReadConverted(Case.Bytes), Case.Expected);
	}
}

// A view ends where its length says, not at a zero byte: the bytes after it are not read.
TEST(JsonUtf8Reader, ReadsOnlyTheViewedBytes)
{
	const std::string Bytes = "{\"a\":\"b\"}garbage";
	TSharedPtr<FJsonObject> Object;
	EXPECT_TRUE(FJsonSerializer::Deserialize(TJsonReaderFactory<UTF8CHAR>::CreateFromView(FUtf8StringView(reinterpret_cast<const UTF8CHAR*>(Bytes.data()), 9)), Object));
	EXPECT_EQ(Condensed(Object), R"({"a":"b"})");
	EXPECT_FALSE(FJsonSerializer::Deserialize(TJsonReaderFactory<UTF8CHAR>::CreateFromView(FUtf8StringView(reinterpret_cast<const UTF8CHAR*>(Bytes.data()), 8)), Object));
}
