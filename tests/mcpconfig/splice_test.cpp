// The splice of the "dravik" entry into an existing .mcp.json: exact output text for each layout, the
// refusals with their outcomes, and the verification that stops a splice that would change the meaning.
#include "McpConfigTestUtils.h"

#include "Dom/JsonObject.h"
#include "StandIn/LogCapture.h"
#include "TessaronJsonUtils.h"
#include "TessaronMcpConfigInstall.h"

using namespace McpConfigTest;
using TessaronMcpConfig::EInstallOutcome;

namespace
{
	// The table cases pass this command and build their expected texts from it by plain
	// concatenation. That works only because it holds no quote or backslash: a value that JSON
	// must escape would read differently in the output, and the exact comparisons would fail. It
	// also has to stay above the other constants, which use it during their own initialization.
	const std::string Cmd = "Plugins/Dravik/Binaries/Mac/dravik_proxy";

	// Expects text with bare line feeds and puts a carriage return before each one, so "{\n}"
	// grows from three characters to four. Text that already has CR LF line ends would come out
	// with "\r\r\n".
	std::string Crlf(std::string Text)
	{
		std::string Out;
		for (char Char : Text)
		{
			if (Char == '\n')
			{
				Out += '\r';
			}
			Out += Char;
		}
		return Out;
	}

	// The block the splice puts first into "mcpServers" with a two-space unit and line feeds.
	const std::string TwoSpaceEntry = "    \"dravik\": {\n      \"command\": \"" + Cmd + "\",\n      \"args\": []\n    },\n";

	// One successful splice. Input and Expected are whole file texts, not fragments, so a row also
	// pins whatever must stay untouched around the new entry. Name ends up in the test's name, so
	// it has to be unique and made of letters and digits.
	struct FAddedCase
	{
		const char* Name;
		std::string Input;
		std::string Expected;
	};

	// The new entry goes first in the servers object, in the indent unit and line ends of the
	// input. With siblings present, the insertion is a line end, the entry and a comma, placed
	// right after the opening brace. In the TwoSpaces row the old line end then follows the comma
	// and puts "other" on its own line. In the Minified row the same characters are inserted, but
	// nothing follows the comma except the old text, so "other" stays on the entry's last line.
	const FAddedCase AddedCases[] = {
		{"EmptyServersBecomesTheFreshFile",
			"{\n  \"mcpServers\": {}\n}\n",
			"{\n  \"mcpServers\": {\n    \"dravik\": {\n      \"command\": \"" + Cmd + "\",\n      \"args\": []\n    }\n  }\n}\n"},
		{"EmptyServersWithSpaceBetweenBraces",
			"{\n  \"mcpServers\": {  \n  }\n}\n",
			"{\n  \"mcpServers\": {\n    \"dravik\": {\n      \"command\": \"" + Cmd + "\",\n      \"args\": []\n    }\n  }\n}\n"},
		{"TwoSpaces",
			"{\n  \"mcpServers\": {\n    \"other\": {\n      \"command\": \"x\"\n    }\n  }\n}\n",
			"{\n  \"mcpServers\": {\n" + TwoSpaceEntry + "    \"other\": {\n      \"command\": \"x\"\n    }\n  }\n}\n"},
		{"FourSpaces",
			"{\n    \"mcpServers\": {\n        \"other\": {\n            \"command\": \"x\"\n        }\n    }\n}\n",
			"{\n    \"mcpServers\": {\n        \"dravik\": {\n            \"command\": \"" + Cmd
				+ "\",\n            \"args\": []\n        },\n        \"other\": {\n            \"command\": \"x\"\n        }\n    }\n}\n"},
		{"Tabs",
			"{\n\t\"mcpServers\": {\n\t\t\"other\": {\n\t\t\t\"command\": \"x\"\n\t\t}\n\t}\n}\n",
			"{\n\t\"mcpServers\": {\n\t\t\"dravik\": {\n\t\t\t\"command\": \"" + Cmd
				+ "\",\n\t\t\t\"args\": []\n\t\t},\n\t\t\"other\": {\n\t\t\t\"command\": \"x\"\n\t\t}\n\t}\n}\n"},
		{"CrLf",
			Crlf("{\n  \"mcpServers\": {\n    \"other\": {\n      \"command\": \"x\"\n    }\n  }\n}\n"),
			Crlf("{\n  \"mcpServers\": {\n" + TwoSpaceEntry + "    \"other\": {\n      \"command\": \"x\"\n    }\n  }\n}\n")},
		{"SiblingWithEscapedQuoteAndWindowsPath",
			"{\n  \"mcpServers\": {\n    \"win\": {\n      \"command\": \"C:\\\\Tools\\\\srv.exe\",\n      \"args\": [\"say \\\"hi\\\"\"]\n    }\n  }\n}\n",
			"{\n  \"mcpServers\": {\n" + TwoSpaceEntry
				+ "    \"win\": {\n      \"command\": \"C:\\\\Tools\\\\srv.exe\",\n      \"args\": [\"say \\\"hi\\\"\"]\n    }\n  }\n}\n"},
		{"SiblingWithNestedEnvOnOneLine",
			"{\n  \"mcpServers\": {\n    \"other\": {\"command\": \"x\", \"env\": {\"A\": \"1\", \"mcpServers\": \"decoy\"}}\n  }\n}\n",
			"{\n  \"mcpServers\": {\n" + TwoSpaceEntry
				+ "    \"other\": {\"command\": \"x\", \"env\": {\"A\": \"1\", \"mcpServers\": \"decoy\"}}\n  }\n}\n"},
		{"NoServersMemberBecomesFirstMember",
			"{\n  \"theme\": \"dark\"\n}\n",
			"{\n  \"mcpServers\": {\n    \"dravik\": {\n      \"command\": \"" + Cmd + "\",\n      \"args\": []\n    }\n  },\n  \"theme\": \"dark\"\n}\n"},
		{"EmptyRoot",
			"{}",
			"{\n  \"mcpServers\": {\n    \"dravik\": {\n      \"command\": \"" + Cmd + "\",\n      \"args\": []\n    }\n  }\n}"},
		{"NestedDecoyKeyBeforeTheRealOne",
			"{\n  \"tool\": {\"mcpServers\": \"not this\"},\n  \"mcpServers\": {\n    \"other\": {\"command\": \"x\"}\n  }\n}\n",
			"{\n  \"tool\": {\"mcpServers\": \"not this\"},\n  \"mcpServers\": {\n" + TwoSpaceEntry + "    \"other\": {\"command\": \"x\"}\n  }\n}\n"},
		{"DecoyInsideAStringValue",
			"{\n  \"note\": \"\\\"mcpServers\\\": {\",\n  \"mcpServers\": {\n    \"other\": {\"command\": \"x\"}\n  }\n}\n",
			"{\n  \"note\": \"\\\"mcpServers\\\": {\",\n  \"mcpServers\": {\n" + TwoSpaceEntry + "    \"other\": {\"command\": \"x\"}\n  }\n}\n"},
		{"StringEndingInEscapedBackslash",
			"{\n  \"dir\": \"C:\\\\\",\n  \"mcpServers\": {\n    \"other\": {\"command\": \"x\"}\n  }\n}\n",
			"{\n  \"dir\": \"C:\\\\\",\n  \"mcpServers\": {\n" + TwoSpaceEntry + "    \"other\": {\"command\": \"x\"}\n  }\n}\n"},
		{"ServerNamedMcpServers",
			"{\n  \"mcpServers\": {\n    \"mcpServers\": {\"command\": \"x\"}\n  }\n}\n",
			"{\n  \"mcpServers\": {\n" + TwoSpaceEntry + "    \"mcpServers\": {\"command\": \"x\"}\n  }\n}\n"},
		{"OlderTessaronEntryStays",
			"{\n  \"mcpServers\": {\n    \"a\": {\"command\": \"a\"},\n    \"tessaron\": {\"command\": \"old\"}\n  }\n}\n",
			"{\n  \"mcpServers\": {\n" + TwoSpaceEntry + "    \"a\": {\"command\": \"a\"},\n    \"tessaron\": {\"command\": \"old\"}\n  }\n}\n"},
		{"KeyCaseDiffers",
			"{\n  \"MCPSERVERS\": {\n    \"other\": {\"command\": \"x\"}\n  }\n}\n",
			"{\n  \"MCPSERVERS\": {\n" + TwoSpaceEntry + "    \"other\": {\"command\": \"x\"}\n  }\n}\n"},
		{"Minified",
			"{\"mcpServers\":{\"other\":{\"command\":\"x\"}}}",
			"{\"mcpServers\":{\n    \"dravik\": {\n      \"command\": \"" + Cmd + "\",\n      \"args\": []\n    },\"other\":{\"command\":\"x\"}}}"},
	};

	// Adds nothing of its own; it exists to carry the parameter type for the table above.
	class SpliceAdded : public testing::TestWithParam<FAddedCase>
	{
	};

	TEST_P(SpliceAdded, InsertsOneBlockAndKeepsEveryOtherCharacter)
	{
		const FAddedCase& Case = GetParam();
		FString NewText;
		// Starts at a value that no row expects, so the check below passes only if the splice
		// really sets the outcome.
		EInstallOutcome Outcome = EInstallOutcome::Disabled;
		ASSERT_TRUE(TessaronMcpConfig::SpliceDravikEntry(F(Case.Input), F(Cmd), NewText, Outcome));
		EXPECT_EQ(Outcome, EInstallOutcome::Added);
		// Compares the complete text, including the end of the file: the EmptyRoot row has no
		// final line feed in its input and must not gain one.
		EXPECT_EQ(U8(NewText), Case.Expected);

		// The exact comparison would accept an expected text that is itself broken JSON, so the
		// result is parsed as well. In the KeyCaseDiffers row the servers object is still spelled
		// "MCPSERVERS", so the lookup of "mcpServers" below has to ignore letter case for that row
		// to pass.
		const TSharedPtr<FJsonObject> Parsed = FTessaronJsonUtils::Parse(NewText);
		ASSERT_TRUE(Parsed.IsValid());
		EXPECT_EQ(U8(Parsed->GetObjectField(TEXT("mcpServers"))->GetObjectField(TEXT("dravik"))->GetStringField(TEXT("command"))), Cmd);
	}

	// The generator replaces the default numbering with the row's name, so a failure names its
	// layout.
	INSTANTIATE_TEST_SUITE_P(Layouts, SpliceAdded, testing::ValuesIn(AddedCases),
		[](const testing::TestParamInfo<FAddedCase>& Info) { return std::string(Info.param.Name); });

	// States the line end rule apart from any expected text: even if the CrLf row and its literal
	// were changed together, a single bare line feed in the output would still fail here.
	TEST(Splice, CrLfFileGetsOnlyCrLfLineEnds)
	{
		const std::string Input = Crlf("{\n  \"mcpServers\": {\n    \"other\": {\"command\": \"x\"}\n  }\n}\n");
		FString NewText;
		EInstallOutcome Outcome;
		ASSERT_TRUE(TessaronMcpConfig::SpliceDravikEntry(F(Input), F(Cmd), NewText, Outcome));
		const std::string Out = U8(NewText);
		for (size_t Index = 0; Index < Out.size(); ++Index)
		{
			if (Out[Index] == '\n')
			{
				// Guards the next line: at index 0 the unsigned subtraction would wrap round and
				// read far outside the string.
				ASSERT_GT(Index, 0u);
				EXPECT_EQ(Out[Index - 1], '\r') << "bare line feed at " << Index;
			}
		}
	}

	// Two ways lead to a file with only this entry: writing it fresh, or splicing into an empty
	// servers object. Both must give the same characters, so a change to the layout of one has to
	// be made in the other too.
	TEST(Splice, FreshFileMatchesTheEmptyServersSplice)
	{
		FString NewText;
		EInstallOutcome Outcome;
		ASSERT_TRUE(TessaronMcpConfig::SpliceDravikEntry(TEXT("{\n  \"mcpServers\": {}\n}\n"), F(Cmd), NewText, Outcome));
		EXPECT_EQ(U8(NewText), U8(TessaronMcpConfig::MakeFreshConfigText(F(Cmd))));
	}

	TEST(Splice, CommandWithQuotesAndBackslashesReadsBackUnchanged)
	{
		// The value itself holds single backslashes and bare quotes. The splice has to escape both
		// when it writes them, so that C:\Program becomes C:\\Program in the file, and the parser
		// must give back the original.
		const FString Command = TEXT("C:\\Program Files\\UE \"5.7\"\\Dravik\\Binaries\\dravik_proxy.exe");
		FString NewText;
		EInstallOutcome Outcome;
		ASSERT_TRUE(TessaronMcpConfig::SpliceDravikEntry(TEXT("{\"mcpServers\":{\"a\":{}}}"), Command, NewText, Outcome));
		const TSharedPtr<FJsonObject> Parsed = FTessaronJsonUtils::Parse(NewText);
		ASSERT_TRUE(Parsed.IsValid());
		EXPECT_EQ(Parsed->GetObjectField(TEXT("mcpServers"))->GetObjectField(TEXT("dravik"))->GetStringField(TEXT("command")), Command);
	}

	// A text the splice must turn down before it produces any output, with the outcome that tells
	// the caller why.
	struct FRefusedCase
	{
		const char* Name;
		std::string Input;
		EInstallOutcome Outcome;
	};

	// The rows fall into three groups. An existing entry is recognised by its key alone, in any
	// letter case, whatever its command or type, so a second install neither adds nor updates
	// anything. A servers member that is no object is not replaced, and with duplicate keys the
	// first one decides, even when a usable object follows. Text that is not strict JSON with an
	// object at the root, comments and trailing commas included, counts as a parse failure.
	const FRefusedCase RefusedCases[] = {
		{"DravikPresent", "{\"mcpServers\": {\"dravik\": {\"command\": \"x\"}}}", EInstallOutcome::AlreadyPresent},
		{"DravikPresentOtherCase", "{\"mcpServers\": {\"Dravik\": {\"command\": \"x\"}}}", EInstallOutcome::AlreadyPresent},
		{"DravikHttpEntry", "{\"mcpServers\": {\"dravik\": {\"type\": \"http\", \"url\": \"http://127.0.0.1:9417/mcp\"}}}", EInstallOutcome::AlreadyPresent},
		{"FreshFileIntoItself", "{\n  \"mcpServers\": {\n    \"dravik\": {\n      \"command\": \"p\",\n      \"args\": []\n    }\n  }\n}\n", EInstallOutcome::AlreadyPresent},
		{"ServersIsAnArray", "{\"mcpServers\": []}", EInstallOutcome::NotAnObject},
		{"ServersIsAString", "{\"mcpServers\": \"none\"}", EInstallOutcome::NotAnObject},
		{"ServersIsNull", "{\"mcpServers\": null}", EInstallOutcome::NotAnObject},
		{"FirstOfDuplicateKeysIsAnArray", "{\"mcpServers\": [], \"mcpServers\": {}}", EInstallOutcome::NotAnObject},
		{"Truncated", "{\"mcpServers\": {\"a\": {}", EInstallOutcome::ParseFailed},
		{"TrailingComma", "{\"mcpServers\": {\"a\": {}},}", EInstallOutcome::ParseFailed},
		{"LineComment", "{\n  // mine\n  \"mcpServers\": {}\n}\n", EInstallOutcome::ParseFailed},
		{"RootArray", "[{\"mcpServers\": {}}]", EInstallOutcome::ParseFailed},
		{"Empty", "", EInstallOutcome::ParseFailed},
		{"OnlyWhitespace", " \n\t", EInstallOutcome::ParseFailed},
	};

	class SpliceRefused : public testing::TestWithParam<FRefusedCase>
	{
	};

	TEST_P(SpliceRefused, ReportsTheReasonAndLeavesTheOutputAlone)
	{
		const FRefusedCase& Case = GetParam();
		// A marker to prove that a refusal does not write to the output. The verify failures
		// further down differ: they empty it.
		FString NewText = TEXT("previous");
		// Added is the success value and no row expects it, so an outcome left unset would show.
		EInstallOutcome Outcome = EInstallOutcome::Added;
		EXPECT_FALSE(TessaronMcpConfig::SpliceDravikEntry(F(Case.Input), F(Cmd), NewText, Outcome));
		EXPECT_EQ(Outcome, Case.Outcome) << U8(TessaronMcpConfig::ToString(Outcome));
		EXPECT_EQ(U8(NewText), "previous");
	}

	INSTANTIATE_TEST_SUITE_P(Texts, SpliceRefused, testing::ValuesIn(RefusedCases),
		[](const testing::TestParamInfo<FRefusedCase>& Info) { return std::string(Info.param.Name); });

	// Reason is only the tail of the expected log line; the test puts the common beginning in
	// front of it.
	struct FVerifyCase
	{
		const char* Name;
		std::string Input;
		const char* Reason;
	};

	// Texts the scan reads differently from the parser: the splice must notice and write nothing.
	const FVerifyCase VerifyCases[] = {
		{"DuplicateServersObjects", "{\"mcpServers\": {\"a\": {}}, \"mcpServers\": {\"b\": {}}}", "spliced text has no dravik entry"},
		{"EscapedKeyName", "{\"mcp\\u0053ervers\": {\"a\": {}}}", "spliced text has no dravik entry"},
	};

	class SpliceVerify : public testing::TestWithParam<FVerifyCase>
	{
	};

	TEST_P(SpliceVerify, RejectsEmptiesTheOutputAndLogsTheReasonOnce)
	{
		const FVerifyCase& Case = GetParam();
		// Has to exist before the splice runs, since the counts below are about what that one call
		// logs.
		StandIn::FLogCapture Log;
		FString NewText = TEXT("previous");
		EInstallOutcome Outcome = EInstallOutcome::Added;
		EXPECT_FALSE(TessaronMcpConfig::SpliceDravikEntry(F(Case.Input), F(Cmd), NewText, Outcome));
		EXPECT_EQ(Outcome, EInstallOutcome::SpliceVerifyFailed) << U8(TessaronMcpConfig::ToString(Outcome));
		// By this point a spliced text had been made and rejected, so the output is cleared rather
		// than left holding it or the earlier value.
		EXPECT_TRUE(NewText.IsEmpty());
		EXPECT_EQ(Log.Count(F(std::string("Dravik — .mcp.json splice rejected by verify: ") + Case.Reason)), 1);
		// The shorter fragment would also match a rejection with another reason, so a count of one
		// rules out a second line beside the expected one.
		EXPECT_EQ(Log.Count(TEXT("splice rejected")), 1);
	}

	INSTANTIATE_TEST_SUITE_P(Texts, SpliceVerify, testing::ValuesIn(VerifyCases),
		[](const testing::TestParamInfo<FVerifyCase>& Info) { return std::string(Info.param.Name); });

	TEST(Splice, SuccessLogsNothing)
	{
		StandIn::FLogCapture Log;
		FString NewText;
		EInstallOutcome Outcome;
		ASSERT_TRUE(TessaronMcpConfig::SpliceDravikEntry(TEXT("{}"), F(Cmd), NewText, Outcome));
		// Searches for a wider fragment than the rejection tests do, so any line that mentions the
		// splice would fail this.
		EXPECT_EQ(Log.Count(TEXT("splice")), 0);
	}
}
