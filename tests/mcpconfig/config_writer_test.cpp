// The .mcp.json writer: the fresh file, the command path, how an existing "dravik" entry is judged, the
// refusals that leave the user's file as it was, and the atomic write.
#include "McpConfigTestUtils.h"

#include "DiskFaults.h"
#include "Dom/JsonObject.h"
#include "HAL/PlatformProcess.h"
#include "TessaronJsonUtils.h"
#include "TessaronMcpConfigInstall.h"

#include <cerrno>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <vector>

using namespace McpConfigTest;
using TessaronMcpConfig::EInstallOutcome;
using TessaronMcpConfig::FInstallResult;

namespace
{
	class McpConfigWriter : public FProjectTest
	{
	protected:
		fs::path ConfigFile() const { return ProjectDir / ".mcp.json"; }
		fs::path InProjectProxy() const { return InProjectPluginDir() / "Binaries" / "dravik_proxy"; }

		// Without the binary the plug-in is still found, which tells ProxyBinaryMissing apart from
		// PluginNotMounted. The content of the file does not matter to these tests, only that it
		// is there.
		void MountInProjectPlugin(bool bWithBinary)
		{
			MountPlugin(InProjectPluginDir());
			if (bWithBinary)
			{
				WriteBytes(InProjectProxy(), "#!/bin/sh\n");
			}
		}
	};

	// Compared byte for byte: two-space indents, LF line ends and a final newline. The command is
	// relative because the plug-in lies inside the project.
	const std::string FreshInProject =
		"{\n"
		"  \"mcpServers\": {\n"
		"    \"dravik\": {\n"
		"      \"command\": \"Plugins/Dravik/Binaries/dravik_proxy\",\n"
		"      \"args\": []\n"
		"    }\n"
		"  }\n"
		"}\n";

	TEST_F(McpConfigWriter, CreatesTheEightLineFileThenFindsItConfigured)
	{
		MountInProjectPlugin(true);
		const FInstallResult First = TessaronMcpConfig::EnsureDravikEntry();
		EXPECT_EQ(First.Outcome, EInstallOutcome::Added);
		EXPECT_EQ(U8(First.Detail), "created");
		EXPECT_EQ(U8(First.ConfigPath), ConfigFile().string());
		EXPECT_EQ(U8(First.CommandPath), "Plugins/Dravik/Binaries/dravik_proxy");
		EXPECT_EQ(U8(First.ProxyBinaryPath), InProjectProxy().string());
		EXPECT_EQ(ReadBytes(ConfigFile()), FreshInProject);

		// Equal bytes would not reveal a needless rewrite, so the second start is also held to the
		// modification time and to the list of files.
		const auto Before = fs::last_write_time(ConfigFile());
		const std::set<std::string> Tree = TreeOf(ProjectDir);
		const FInstallResult Second = TessaronMcpConfig::EnsureDravikEntry();
		EXPECT_EQ(Second.Outcome, EInstallOutcome::AlreadyPresent);
		EXPECT_EQ(U8(Second.Detail), "already configured");
		EXPECT_EQ(U8(Second.ExistingCommand), "Plugins/Dravik/Binaries/dravik_proxy");
		EXPECT_EQ(fs::last_write_time(ConfigFile()), Before);
		EXPECT_EQ(TreeOf(ProjectDir), Tree);
	}

	TEST_F(McpConfigWriter, SettingOffTouchesNothing)
	{
		MountInProjectPlugin(true);
		Settings->bAutoInstallMcpConfig = false;
		const FInstallResult Result = TessaronMcpConfig::EnsureDravikEntry();
		// The plug-in and its binary are in place, so only the switch can cause this outcome. The
		// config path is filled in all the same, while the command and the detail stay empty.
		EXPECT_EQ(Result.Outcome, EInstallOutcome::Disabled);
		EXPECT_EQ(U8(Result.ConfigPath), ConfigFile().string());
		EXPECT_TRUE(Result.CommandPath.IsEmpty());
		EXPECT_TRUE(Result.Detail.IsEmpty());
		EXPECT_FALSE(fs::exists(ConfigFile()));
	}

	TEST_F(McpConfigWriter, NoPluginMeansNoEntry)
	{
		// SetUp has cleared the plug-ins and this test mounts none, so there is no folder from
		// which a proxy path could be built.
		const FInstallResult Result = TessaronMcpConfig::EnsureDravikEntry();
		EXPECT_EQ(Result.Outcome, EInstallOutcome::PluginNotMounted);
		EXPECT_EQ(U8(Result.Detail), "plugin base dir unavailable");
		EXPECT_TRUE(Result.ProxyBinaryPath.IsEmpty());
		EXPECT_FALSE(fs::exists(ConfigFile()));
	}

	TEST_F(McpConfigWriter, MissingBinaryCreatesNoFile)
	{
		MountInProjectPlugin(false);
		// No entry is written for a binary that is not there; the detail carries the full path at
		// which it was expected.
		const FInstallResult Result = TessaronMcpConfig::EnsureDravikEntry();
		EXPECT_EQ(Result.Outcome, EInstallOutcome::ProxyBinaryMissing);
		EXPECT_EQ(U8(Result.Detail), "no proxy binary at " + InProjectProxy().string());
		EXPECT_FALSE(fs::exists(ConfigFile()));
	}

	TEST_F(McpConfigWriter, MissingBinaryStillReportsOnAnExistingEntry)
	{
		MountInProjectPlugin(false);
		// An existing entry is judged before the missing binary counts. The bare name
		// "dravik_proxy" is recognised as a proxy but gives no path to look for on disk, so it
		// passes as configured.
		const std::string Text = "{\"mcpServers\": {\"dravik\": {\"command\": \"dravik_proxy\"}}}";
		WriteBytes(ConfigFile(), Text);
		const FInstallResult Result = TessaronMcpConfig::EnsureDravikEntry();
		EXPECT_EQ(Result.Outcome, EInstallOutcome::AlreadyPresent);
		EXPECT_EQ(ReadBytes(ConfigFile()), Text);

		// The same project without an entry: now one would have to be added, so the missing binary
		// decides and the file keeps its bytes.
		WriteBytes(ConfigFile(), "{\"mcpServers\": {}}");
		EXPECT_EQ(TessaronMcpConfig::EnsureDravikEntry().Outcome, EInstallOutcome::ProxyBinaryMissing);
		EXPECT_EQ(ReadBytes(ConfigFile()), "{\"mcpServers\": {}}");
	}

	TEST_F(McpConfigWriter, CommandPathInsideAndOutsideTheProject)
	{
		// A plug-in below the project gives a path relative to it, anything else an absolute one.
		// Plugins/Marketplace/Dravik stays relative, while Engine/Plugins/Dravik, beside the
		// project, does not.
		struct FCase
		{
			fs::path PluginDir;
			std::string Expected;
		};
		const std::vector<FCase> Cases = {
			{InProjectPluginDir(), "Plugins/Dravik/Binaries/dravik_proxy"},
			{ProjectDir / "Plugins" / "Marketplace" / "Dravik", "Plugins/Marketplace/Dravik/Binaries/dravik_proxy"},
			{Root / "Engine" / "Plugins" / "Dravik", (Root / "Engine" / "Plugins" / "Dravik" / "Binaries" / "dravik_proxy").string()},
			// A sibling folder whose name starts like the project's is outside it.
			{Root / "Proj2" / "Dravik", (Root / "Proj2" / "Dravik" / "Binaries" / "dravik_proxy").string()},
		};
		for (const FCase& Case : Cases)
		{
			// Each round mounts the same plug-in name again and expects the path of the latest
			// folder. No binary is written, so building the path must not depend on the file being
			// there.
			MountPlugin(Case.PluginDir);
			EXPECT_EQ(U8(TessaronMcpConfig::MakeCommandPathForConfig()), Case.Expected) << Case.PluginDir;
		}
		// With nothing mounted both path functions answer with an empty string, which a caller has
		// to check before using it.
		StandIn::ResetPlugins();
		EXPECT_TRUE(TessaronMcpConfig::MakeCommandPathForConfig().IsEmpty());
		EXPECT_TRUE(TessaronMcpConfig::GetProxyBinaryAbsolutePath().IsEmpty());
	}

	TEST_F(McpConfigWriter, PluginOutsideTheProjectWritesTheAbsolutePath)
	{
		const fs::path PluginDir = Root / "Engine" / "Plugins" / "Dravik";
		MountPlugin(PluginDir);
		WriteBytes(PluginDir / "Binaries" / "dravik_proxy", "x");
		const FInstallResult Result = TessaronMcpConfig::EnsureDravikEntry();
		ASSERT_EQ(Result.Outcome, EInstallOutcome::Added);
		// The absolute path changes with the temporary folder, so the file is parsed and the
		// command compared as a value, not as fixed text.
		const TSharedPtr<FJsonObject> Parsed = FTessaronJsonUtils::Parse(F(ReadBytes(ConfigFile())));
		ASSERT_TRUE(Parsed.IsValid());
		EXPECT_EQ(U8(Parsed->GetObjectField(TEXT("mcpServers"))->GetObjectField(TEXT("dravik"))->GetStringField(TEXT("command"))),
			(PluginDir / "Binaries" / "dravik_proxy").string());
	}

	TEST(McpConfigText, FreshTextEscapesAndReadsBack)
	{
		// One command for each kind of trouble: backslashes, quotes with spaces, the tab, newline
		// and carriage return characters, and text beyond ASCII. Each must come back from the
		// parser exactly as it went in.
		const FString Commands[] = {
			TEXT("C:\\Program Files\\UE_5.7\\Dravik\\Binaries\\dravik_proxy.exe"),
			TEXT("/opt/a \"quoted\" dir/dravik_proxy"),
			TEXT("tab\there/new\nline/cr\rx/dravik_proxy"),
			TEXT("/Users/Zoë/プロジェクト/dravik_proxy"),
		};
		for (const FString& Command : Commands)
		{
			const FString Text = TessaronMcpConfig::MakeFreshConfigText(Command);
			const TSharedPtr<FJsonObject> Parsed = FTessaronJsonUtils::Parse(Text);
			ASSERT_TRUE(Parsed.IsValid()) << U8(Text);
			EXPECT_EQ(Parsed->GetObjectField(TEXT("mcpServers"))->GetObjectField(TEXT("dravik"))->GetStringField(TEXT("command")), Command);
		}
		// The exact text as well: the path has one backslash before UE, the file has two, and the
		// C++ literal below needs four.
		EXPECT_EQ(U8(TessaronMcpConfig::MakeFreshConfigText(TEXT("C:\\UE\\dravik_proxy.exe"))),
			"{\n  \"mcpServers\": {\n    \"dravik\": {\n      \"command\": \"C:\\\\UE\\\\dravik_proxy.exe\",\n      \"args\": []\n    }\n  }\n}\n");
		// Only the five characters are escaped: a control character or non-ASCII text goes in as it is.
		EXPECT_NE(U8(TessaronMcpConfig::MakeFreshConfigText(F("a\x01" "é"))).find("\"command\": \"a\x01" "é\","), std::string::npos);
	}

	TEST(McpConfigText, OutcomeNames)
	{
		// These names reach the log and the notifications, where the start-up tests look for them.
		// The last two rows cast numbers that stand for no outcome and must give "Unknown"; an
		// outcome added with the value 11 would make its row fail.
		const std::pair<EInstallOutcome, const char*> Names[] = {
			{EInstallOutcome::Disabled, "Disabled"},
			{EInstallOutcome::Added, "Added"},
			{EInstallOutcome::AlreadyPresent, "AlreadyPresent"},
			{EInstallOutcome::AlreadyPresentDiffers, "AlreadyPresentDiffers"},
			{EInstallOutcome::ParseFailed, "ParseFailed"},
			{EInstallOutcome::NotAnObject, "NotAnObject"},
			{EInstallOutcome::SpliceVerifyFailed, "SpliceVerifyFailed"},
			{EInstallOutcome::PluginNotMounted, "PluginNotMounted"},
			{EInstallOutcome::ProxyBinaryMissing, "ProxyBinaryMissing"},
			{EInstallOutcome::ConfiguredProxyMissing, "ConfiguredProxyMissing"},
			{EInstallOutcome::WriteFailed, "WriteFailed"},
			{static_cast<EInstallOutcome>(11), "Unknown"},
			{static_cast<EInstallOutcome>(255), "Unknown"},
		};
		for (const auto& [Outcome, Name] : Names)
		{
			EXPECT_EQ(U8(TessaronMcpConfig::ToString(Outcome)), Name);
		}
	}

	TEST(McpConfigText, ProxyRelativePathOnThisPlatform)
	{
		// Fixes the name without a suffix, so this holds on platforms where the proxy has no .exe
		// ending.
		EXPECT_EQ(U8(TessaronMcpConfig::PlatformProxyRelPath()), "Binaries/dravik_proxy");
	}

	// Lets the tables below hold plain UTF-8 strings; the order is kept, as the position of an
	// argument can matter.
	TArray<FString> Strings(const std::vector<std::string>& Texts)
	{
		TArray<FString> Out;
		for (const std::string& Text : Texts)
		{
			Out.Add(F(Text));
		}
		return Out;
	}

	// A command line as it may stand in a .mcp.json entry, and the proxy file it leads to.
	struct FResolveCase
	{
		std::string Command;
		// Looked at when the command itself is not the proxy, as with python3 or uv starting a
		// script.
		std::vector<std::string> Args;
		// Empty when the command line gives no path that could be looked up, so that such an entry
		// is not reported as missing.
		std::string Expected;
	};

	// A relative path is joined to the project, backslashes become slashes and outer spaces go,
	// while letter case is kept. The folder must be Scripts or Binaries (a platform folder may
	// follow), as a whole name: tools and MyScriptsFolder give nothing. Nor do shell shortcuts,
	// variables, web addresses, package or image names, or a command with its options in one
	// string. In the env row the NAME= argument is passed over although it contains dravik_proxy,
	// and the next argument is the answer.
	const FResolveCase ResolveCases[] = {
		{"Scripts/dravik_proxy.sh", {}, "/proj/Scripts/dravik_proxy.sh"},
		{"Plugins\\Dravik\\Scripts\\dravik_proxy.bat", {}, "/proj/Plugins/Dravik/Scripts/dravik_proxy.bat"},
		{"Plugins/Dravik/Binaries/Mac/dravik_proxy", {}, "/proj/Plugins/Dravik/Binaries/Mac/dravik_proxy"},
		{"plugins/dravik/BINARIES/dravik_proxy.EXE", {}, "/proj/plugins/dravik/BINARIES/dravik_proxy.EXE"},
		{"C:\\UE\\Dravik\\Binaries\\dravik_proxy.exe", {}, "C:/UE/Dravik/Binaries/dravik_proxy.exe"},
		{"  /Engine/Dravik/Binaries/Mac/dravik_proxy  ", {}, "/Engine/Dravik/Binaries/Mac/dravik_proxy"},
		{"/Volumes/My SSD/Dravik/Binaries/Mac/dravik_proxy", {}, "/Volumes/My SSD/Dravik/Binaries/Mac/dravik_proxy"},
		{"/opt/homebrew/bin/python3", {"/Users/x/tessaron/Scripts/dravik_proxy.py"}, "/Users/x/tessaron/Scripts/dravik_proxy.py"},
		{"uv", {"run", "--directory", "/x", "/x/dravik_proxy.py"}, "/x/dravik_proxy.py"},
		{"/usr/bin/env", {"NAME=/tmp/dravik_proxy.log", "/real/Binaries/Mac/dravik_proxy"}, "/real/Binaries/Mac/dravik_proxy"},
		{"/Engine/Plugins/Marketplace/Tessaron/Binaries/Mac/tessaron_proxy", {}, "/Engine/Plugins/Marketplace/Tessaron/Binaries/Mac/tessaron_proxy"},
		{"/a/Binaries/DRAVIK_PROXY-Linux", {}, "/a/Binaries/DRAVIK_PROXY-Linux"},
		{"dravik_proxy", {}, ""},
		{"~/dravik/Scripts/dravik_proxy.sh", {}, ""},
		{"${workspaceFolder}/Scripts/dravik_proxy.sh", {}, ""},
		{"%USERPROFILE%\\dravik\\Binaries\\dravik_proxy.exe", {}, ""},
		{"https://example.com/Binaries/dravik_proxy", {}, ""},
		{"npx", {"-y", "@dravik/dravik_proxy"}, ""},
		{"docker", {"run", "-i", "myorg/dravik_proxy"}, ""},
		{"/p/Scripts/dravik_proxy.sh --verbose", {}, ""},
		{"tools/dravik_proxy", {}, ""},
		{"MyScriptsFolder/dravik_proxy", {}, ""},
		{"/var/log/dravik_proxy.log", {}, ""},
		{"/usr/local/bin/other", {"/usr/local/bin/proxy"}, ""},
		{"", {}, ""},
	};

	TEST(McpConfigResolve, ConfiguredProxyPathTable)
	{
		for (const FResolveCase& Case : ResolveCases)
		{
			// The project folder is passed with a trailing slash and the results hold no double
			// one. None of these paths is created, so this is a test of text handling alone.
			EXPECT_EQ(U8(TessaronMcpConfig::ResolveConfiguredProxyPath(F(Case.Command), Strings(Case.Args), TEXT("/proj/"))), Case.Expected)
				<< "command '" << Case.Command << "'";
		}
	}

	TEST(McpConfigResolve, ProxyNamesTable)
	{
		// Asks only whether the command or an argument has a proxy's file name, in any letter case
		// and under either of its two names. A longer name such as my_dravik_proxy does not count,
		// nor does a folder called dravik_proxy. The bare name does, although the path table above
		// resolves it to nothing.
		const std::tuple<std::string, std::vector<std::string>, bool> Cases[] = {
			{"/opt/homebrew/bin/python3", {"/Users/x/tessaron/Scripts/dravik_proxy.py"}, true},
			{"C:\\x\\Tessaron_Proxy.exe", {}, true},
			{"dravik_proxy", {}, true},
			{"/Users/x/go/bin/mcp-language-server", {"--workspace", "/Users/x/proj"}, false},
			{"python3", {"-m", "http.server"}, false},
			{"/opt/my_dravik_proxy", {}, false},
			{"/dravik_proxy/bin/server", {}, false},
		};
		for (const auto& [Command, ArgList, bExpected] : Cases)
		{
			EXPECT_EQ(TessaronMcpConfig::EntryReferencesDravikProxy(F(Command), Strings(ArgList)), bExpected) << Command;
		}
	}

	// An existing .mcp.json and the verdict expected on it. None of these verdicts may lead to a
	// write.
	struct FEntryCase
	{
		const char* Name;
		std::string Json;
		EInstallOutcome Outcome;
		// May contain <proj>, which the test replaces with the project folder of that run.
		std::string Detail;
		// The command read from the entry, as written there and not resolved; empty when the file
		// was refused or the entry has no command.
		std::string ExistingCommand;
	};

	// A fixture of its own, so that the plain tests of the base fixture need no parameter.
	class McpConfigExistingEntry : public McpConfigWriter, public testing::WithParamInterface<FEntryCase>
	{
	};

	// The plug-in and its binary are in place, so the verdict depends on the file's text alone.
	// Without an entry in the way, the same start would add one.
	TEST_P(McpConfigExistingEntry, IsJudgedAndLeftAlone)
	{
		const FEntryCase& Case = GetParam();
		MountInProjectPlugin(true);
		// A second proxy apart from the plug-in's own, for the OursOtherCaseName row: an entry may
		// name any proxy that exists, not just the one this plug-in would write.
		WriteBytes(ProjectDir / "Tools" / "Binaries" / "dravik_proxy", "x");
		WriteBytes(ConfigFile(), Case.Json);
		const FInstallResult Result = TessaronMcpConfig::EnsureDravikEntry();
		EXPECT_EQ(Result.Outcome, Case.Outcome) << U8(TessaronMcpConfig::ToString(Result.Outcome));
		std::string Detail = Case.Detail;
		// The table is built before the temporary folder exists, so the path is put in here. The 6
		// is the length of "<proj>", and only its first occurrence is replaced.
		if (const size_t At = Detail.find("<proj>"); At != std::string::npos)
		{
			Detail.replace(At, 6, ProjectDir.string());
		}
		EXPECT_EQ(U8(Result.Detail), Detail);
		EXPECT_EQ(U8(Result.ExistingCommand), Case.ExistingCommand);
		// Holds for each row, refused or accepted: the bytes are the ones written above.
		EXPECT_EQ(ReadBytes(ConfigFile()), Case.Json);
	}

	// The key is matched in any letter case, as DRAVIK shows. An entry without a command string
	// counts as present, since there is nothing to compare. A proxy name whose resolved file is
	// absent gives ConfiguredProxyMissing, and a command that names no proxy gives
	// AlreadyPresentDiffers. In NonStringArgsIgnored the 7 and the object are skipped, and the
	// third argument resolves to <proj>/Scripts/dravik_proxy.py. An empty file is refused as
	// invalid, unlike an absent one, which is created.
	const FEntryCase EntryCases[] = {
		{"OursRelative", "{\"mcpServers\": {\"dravik\": {\"command\": \"Plugins/Dravik/Binaries/dravik_proxy\", \"args\": []}}}",
			EInstallOutcome::AlreadyPresent, "already configured", "Plugins/Dravik/Binaries/dravik_proxy"},
		{"OursOtherCaseName", "{\"mcpServers\": {\"DRAVIK\": {\"command\": \"Tools/Binaries/dravik_proxy\"}}}",
			EInstallOutcome::AlreadyPresent, "already configured", "Tools/Binaries/dravik_proxy"},
		{"HttpTransport", "{\"mcpServers\": {\"Dravik\": {\"type\": \"http\", \"url\": \"http://127.0.0.1:9417/mcp\"}}}",
			EInstallOutcome::AlreadyPresent, "existing entry uses a non-command transport", ""},
		{"EntryNotAnObject", "{\"mcpServers\": {\"dravik\": \"x\"}}",
			EInstallOutcome::AlreadyPresent, "existing entry uses a non-command transport", ""},
		{"BareNameResolvesToNothing", "{\"mcpServers\": {\"dravik\": {\"command\": \"dravik_proxy\"}}}",
			EInstallOutcome::AlreadyPresent, "already configured", "dravik_proxy"},
		{"ScriptThroughInterpreterMissing", "{\"mcpServers\": {\"dravik\": {\"command\": \"/opt/homebrew/bin/python3\", \"args\": [\"/Users/x/tessaron/Scripts/dravik_proxy.py\"]}}}",
			EInstallOutcome::ConfiguredProxyMissing, "configured proxy not on disk: /Users/x/tessaron/Scripts/dravik_proxy.py", "/opt/homebrew/bin/python3"},
		{"OlderNameMissing", "{\"mcpServers\": {\"dravik\": {\"command\": \"Plugins/Tessaron/Binaries/tessaron_proxy\"}}}",
			EInstallOutcome::ConfiguredProxyMissing, "configured proxy not on disk: <proj>/Plugins/Tessaron/Binaries/tessaron_proxy",
			"Plugins/Tessaron/Binaries/tessaron_proxy"},
		{"NonStringArgsIgnored", "{\"mcpServers\": {\"dravik\": {\"command\": \"python3\", \"args\": [7, {\"a\": 1}, \"Scripts/dravik_proxy.py\"]}}}",
			EInstallOutcome::ConfiguredProxyMissing, "configured proxy not on disk: <proj>/Scripts/dravik_proxy.py", "python3"},
		{"OtherServer", "{\"mcpServers\": {\"dravik\": {\"command\": \"/Users/x/go/bin/mcp-language-server\", \"args\": [\"--workspace\", \"/w\"]}}}",
			EInstallOutcome::AlreadyPresentDiffers, "points at /Users/x/go/bin/mcp-language-server", "/Users/x/go/bin/mcp-language-server"},
		{"PythonModule", "{\"mcpServers\": {\"dravik\": {\"command\": \"python3\", \"args\": [\"-m\", \"http.server\"]}}}",
			EInstallOutcome::AlreadyPresentDiffers, "points at python3", "python3"},
		{"ServersArray", "{\"mcpServers\": [{\"dravik\": {}}]}", EInstallOutcome::NotAnObject, "mcpServers is not an object", ""},
		{"EmptyFile", "", EInstallOutcome::ParseFailed, "not valid JSON", ""},
		{"Truncated", "{\"mcpServers\": {", EInstallOutcome::ParseFailed, "not valid JSON", ""},
		{"TrailingComma", "{\"mcpServers\": {},}", EInstallOutcome::ParseFailed, "not valid JSON", ""},
		{"RootArray", "[]", EInstallOutcome::ParseFailed, "not valid JSON", ""},
		{"Comment", "{\n  /* mine */\n  \"mcpServers\": {}\n}\n", EInstallOutcome::ParseFailed, "not valid JSON", ""},
		// A Latin-1 "é" in another server's path: a splice would write it back as a replacement character.
		{"NotUtf8", "{\"mcpServers\": {\"a\": {\"command\": \"C:/Users/Jos\xE9/a.exe\"}}}", EInstallOutcome::ParseFailed, "could not read the file", ""},
		{"VerifyRejects", "{\"mcpServers\": {\"a\": {}}, \"mcpServers\": {\"b\": {}}}", EInstallOutcome::SpliceVerifyFailed, "left untouched", ""},
	};

	INSTANTIATE_TEST_SUITE_P(Entries, McpConfigExistingEntry, testing::ValuesIn(EntryCases),
		[](const testing::TestParamInfo<FEntryCase>& Info) { return std::string(Info.param.Name); });

	TEST_F(McpConfigWriter, SplicesIntoACrLfFileLeavingEveryOtherByte)
	{
		MountInProjectPlugin(true);
		// The file uses CR LF throughout, so the inserted lines must use it too or the file would
		// end up with mixed line ends.
		const std::string Before = "{\r\n  \"mcpServers\": {\r\n    \"other\": {\r\n      \"command\": \"node\",\r\n      \"args\": [\"s.js\"]\r\n    }\r\n  }\r\n}\r\n";
		WriteBytes(ConfigFile(), Before);
		const FInstallResult Result = TessaronMcpConfig::EnsureDravikEntry();
		EXPECT_EQ(Result.Outcome, EInstallOutcome::Added);
		EXPECT_EQ(U8(Result.Detail), "spliced into existing file");
		// The new entry goes in before "other", which is why it ends in a comma; it starts with a
		// line end because it follows directly after the opening brace.
		const std::string Block = "\r\n    \"dravik\": {\r\n      \"command\": \"Plugins/Dravik/Binaries/dravik_proxy\",\r\n      \"args\": []\r\n    },";
		std::string Expected = Before;
		// The searched text is 15 characters long, from the first quote to the brace, so the block
		// lands right behind the brace and the old bytes continue after it.
		Expected.insert(Before.find("\"mcpServers\": {") + 15, Block);
		EXPECT_EQ(ReadBytes(ConfigFile()), Expected);
		// A second start must recognise its own splice; otherwise each start would add another
		// entry.
		EXPECT_EQ(TessaronMcpConfig::EnsureDravikEntry().Outcome, EInstallOutcome::AlreadyPresent);
	}

	TEST_F(McpConfigWriter, ByteOrderMarkIsDroppedAndTheRestKept)
	{
		MountInProjectPlugin(true);
		// The three bytes before the brace are the UTF-8 mark. With no "mcpServers" in the file,
		// the whole member is inserted behind the opening brace, and "theme" follows its comma on
		// the same line, unchanged.
		WriteBytes(ConfigFile(), "\xEF\xBB\xBF{\"theme\": \"dark\"}");
		ASSERT_EQ(TessaronMcpConfig::EnsureDravikEntry().Outcome, EInstallOutcome::Added);
		EXPECT_EQ(ReadBytes(ConfigFile()),
			"{\n  \"mcpServers\": {\n    \"dravik\": {\n      \"command\": \"Plugins/Dravik/Binaries/dravik_proxy\",\n      \"args\": []\n    }\n  },\"theme\": \"dark\"}");
	}

	// The source text is ten UTF-16 units, hence the length of 20 bytes, which must be given
	// because the literal contains zero bytes. The é is stored there as E9 00 and must come out as
	// the UTF-8 pair C3 A9, with no byte-order mark in front.
	TEST_F(McpConfigWriter, Utf16FileIsSplicedAndWrittenAsUtf8)
	{
		MountInProjectPlugin(true);
		// {"n": "é"} in UTF-16 LE with its byte-order mark, as Windows PowerShell writes files.
		const std::string Utf16 = "\xFF\xFE" + std::string("{\0\"\0n\0\"\0:\0 \0\"\0\xE9\0\"\0}\0", 20);
		WriteBytes(ConfigFile(), Utf16);
		ASSERT_EQ(TessaronMcpConfig::EnsureDravikEntry().Outcome, EInstallOutcome::Added);
		EXPECT_EQ(ReadBytes(ConfigFile()),
			"{\n  \"mcpServers\": {\n    \"dravik\": {\n      \"command\": \"Plugins/Dravik/Binaries/dravik_proxy\",\n      \"args\": []\n    }\n  },\"n\": \"\xC3\xA9\"}");
	}

	TEST_F(McpConfigWriter, ReadOnlyFileIsStillReplaced)
	{
		MountInProjectPlugin(true);
		WriteBytes(ConfigFile(), "{}");
		// Takes away the right to write the file itself. Putting a new file in its place needs
		// rights on the folder only, so the entry still gets in.
		chmod(ConfigFile().c_str(), 0444);
		EXPECT_EQ(TessaronMcpConfig::EnsureDravikEntry().Outcome, EInstallOutcome::Added);
		EXPECT_NE(ReadBytes(ConfigFile()).find("dravik_proxy"), std::string::npos);
	}

	TEST_F(McpConfigWriter, TargetThatCannotBeReplacedLeavesNoTemporaryFile)
	{
		MountInProjectPlugin(true);
		// A folder where the file should be: the temporary file is written, and the move onto it fails.
		fs::create_directories(ConfigFile() / "inside");
		// The entry inside makes the folder non-empty, so the test would also notice if its
		// content were cleared to make room.
		const FInstallResult Result = TessaronMcpConfig::EnsureDravikEntry();
		EXPECT_EQ(Result.Outcome, EInstallOutcome::WriteFailed);
		EXPECT_EQ(U8(Result.Detail), "could not replace " + ConfigFile().string() + ": it is a folder, not a regular file, and is left as it is; move it away and try again");
		// The full list of the project's entries: a temporary file left behind would appear in it.
		EXPECT_EQ(TreeOf(ProjectDir), (std::set<std::string>{".mcp.json", ".mcp.json/inside", "Plugins", "Plugins/Dravik", "Plugins/Dravik/Binaries",
			"Plugins/Dravik/Binaries/dravik_proxy"}));
	}

	TEST_F(McpConfigWriter, TemporaryFileThatCannotBeWrittenLeavesTheFile)
	{
		MountInProjectPlugin(true);
		WriteBytes(ConfigFile(), "{\"theme\": 1}");
		// The writer's temporary name is the config path, the process id and ".tmp". The test
		// rebuilds it here, so a change to the naming rule has to be made in these tests too.
		const std::string Temp = ConfigFile().string() + "." + std::to_string(FPlatformProcess::GetCurrentProcessId()) + ".tmp";
		// A folder now holds that name, and its own entry keeps it from being removed as if it
		// were an empty leftover.
		fs::create_directories(fs::path(Temp) / "blocker");
		const FInstallResult Result = TessaronMcpConfig::EnsureDravikEntry();
		EXPECT_EQ(Result.Outcome, EInstallOutcome::WriteFailed);
		// The system's own word for a folder in the temporary file's way.
		EXPECT_EQ(U8(Result.Detail), "could not write " + Temp + ": file exists");
		EXPECT_EQ(ReadBytes(ConfigFile()), "{\"theme\": 1}");
	}

	// A full or read-only disk: the detail names the step and the system's reason, the user's file stays as it was
	// (or none is made), nothing temporary is left, and the same start adds the entry once the disk takes it.
	TEST_F(McpConfigWriter, AFullOrReadOnlyDiskNamesTheSystemsReasonAndLeavesTheFile)
	{
		using TessaronOwnedFiles::EWriteStep;
		MountInProjectPlugin(true);
		const std::string Temp = ConfigFile().string() + "." + std::to_string(FPlatformProcess::GetCurrentProcessId()) + ".tmp";
		struct FCase
		{
			const char* Name;
			// The step of the write that is made to fail.
			EWriteStep Step;
			// The errno value the failed step reports; the detail must turn it into words.
			int Code;
			// The user's file before the start; empty: none.
			std::string Existing;
			std::string Detail;
		};
		// The detail depends on the step: trouble with the temporary file names that file, trouble
		// with placing it names .mcp.json. The last step says "could not replace" when a file was
		// there and "could not write" when there was none, which the two ENOSPC rows for PlaceFile
		// compare.
		const FCase Cases[] = {
			{"no space for the temporary file", EWriteStep::CreateTemporary, ENOSPC, "{\"theme\": 1}", "could not write " + Temp + ": no space left on the disk"},
			{"a read-only disk, no file yet", EWriteStep::CreateTemporary, EROFS, "", "could not write " + Temp + ": the file system is read-only"},
			{"the quota used up by the text", EWriteStep::WriteBytes, EDQUOT, "{\"theme\": 1}", "could not write " + Temp + ": the disk quota is used up"},
			{"no space to replace the file", EWriteStep::PlaceFile, ENOSPC, "{\"theme\": 1}",
				"could not replace " + ConfigFile().string() + ": no space left on the disk"},
			{"no space to name the new file", EWriteStep::PlaceFile, ENOSPC, "", "could not write " + ConfigFile().string() + ": no space left on the disk"},
			{"no right to replace the file", EWriteStep::PlaceFile, EACCES, "{\"theme\": 1}", "could not replace " + ConfigFile().string() + ": permission denied"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			// The round before ended with the entry added; if that file stayed, a case without an
			// existing file would find it and answer AlreadyPresent.
			fs::remove(ConfigFile());
			if (!Case.Existing.empty())
			{
				WriteBytes(ConfigFile(), Case.Existing);
			}
			// Declared outside the braces so that the result outlives the simulated failure, which
			// is tied to the object inside them.
			FInstallResult Result;
			{
				// Active until the closing brace. The second start further down runs without it
				// and has to succeed.
				const TessaronTest::FFailedWriteStep Full(Case.Step, Case.Code);
				Result = TessaronMcpConfig::EnsureDravikEntry();
			}
			EXPECT_EQ(Result.Outcome, EInstallOutcome::WriteFailed);
			EXPECT_EQ(U8(Result.Detail), Case.Detail);
			if (Case.Existing.empty())
			{
				EXPECT_FALSE(fs::exists(ConfigFile()));
			}
			else
			{
				EXPECT_EQ(ReadBytes(ConfigFile()), Case.Existing);
			}
			// Checked after the failure and again after the success, as either way out could leave
			// the temporary file.
			EXPECT_FALSE(fs::exists(Temp));

			// Space freed: the same start adds the entry.
			const FInstallResult Again = TessaronMcpConfig::EnsureDravikEntry();
			EXPECT_EQ(Again.Outcome, EInstallOutcome::Added) << U8(Again.Detail);
			EXPECT_NE(ReadBytes(ConfigFile()).find("dravik_proxy"), std::string::npos);
			EXPECT_FALSE(fs::exists(Temp));
		}
	}

	// A rewrite keeps the file's permissions: a .mcp.json holding another server's token stays private.
	TEST_F(McpConfigWriter, RewriteKeepsTheFilesMode)
	{
		MountInProjectPlugin(true);
		// Private, group-readable, group-writable and read-only. With 0444 the new file must end
		// up without write permission although its text had to be written first.
		for (const mode_t Mode : {mode_t(0600), mode_t(0640), mode_t(0664), mode_t(0444)})
		{
			SCOPED_TRACE(Mode);
			WriteBytes(ConfigFile(), "{\"mcpServers\": {\"other\": {\"command\": \"node\", \"env\": {\"TOKEN\": \"s3cret\"}}}}");
			// Set explicitly after writing, because the mode of a newly created file depends on
			// the umask of the process.
			ASSERT_EQ(chmod(ConfigFile().c_str(), Mode), 0);
			const FInstallResult Result = TessaronMcpConfig::EnsureDravikEntry();
			ASSERT_EQ(Result.Outcome, EInstallOutcome::Added) << U8(Result.Detail);
			struct stat After = {};
			ASSERT_EQ(stat(ConfigFile().c_str(), &After), 0);
			// The mask keeps the permission bits and drops the file type, which st_mode also
			// carries.
			EXPECT_EQ(After.st_mode & 07777, Mode);
			EXPECT_NE(ReadBytes(ConfigFile()).find("s3cret"), std::string::npos);
			// The next round then creates a new file; the file from a 0444 round could not simply
			// be opened for writing again.
			fs::remove(ConfigFile());
		}
		EXPECT_EQ(TreeOf(ProjectDir).count(".mcp.json." + std::to_string(FPlatformProcess::GetCurrentProcessId()) + ".tmp"), 0u);
	}

	// A .mcp.json that is a link to a shared file is written through: the shared file gets the entry (keeping
	// its mode), the link stays a link, and the temporary file lies beside the target and is gone afterwards.
	TEST_F(McpConfigWriter, ALinkIsWrittenThroughToItsTarget)
	{
		MountInProjectPlugin(true);
		// Beside the project and not in it, so the write has to leave the project folder to reach
		// the file.
		const fs::path Shared = Root / "shared";
		struct FCase
		{
			const char* Label;
			// The link's text, and the links it passes through before the file (relative to the shared folder).
			std::string LinkText;
			// Pairs of a link's name in the shared folder and the text it holds.
			std::vector<std::pair<std::string, std::string>> MoreLinks;
			// The file at the end of the chain, where the entry must arrive.
			fs::path File;
			bool bFileExists;
		};
		// A relative link is read from the folder that holds it. From the project,
		// ../shared/current.json is the shared folder's current.json; its own text v2/mcp.json is
		// then read from the shared folder, which gives shared/v2/mcp.json.
		const std::vector<FCase> Cases = {
			{"relative link", "../shared/mcp.json", {}, Shared / "mcp.json", true},
			{"absolute link", (Shared / "mcp.json").string(), {}, Shared / "mcp.json", true},
			{"link to a link", "../shared/current.json", {{"current.json", "v2/mcp.json"}}, Shared / "v2" / "mcp.json", true},
		};
		const std::string Before = "{\"mcpServers\": {\"other\": {\"command\": \"node\"}}}";
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Label);
			fs::remove_all(Shared);
			// Removes the link of the previous round itself, not the file it leads to.
			fs::remove(ConfigFile());
			fs::create_directories(Shared / "v2");
			if (Case.bFileExists)
			{
				WriteBytes(Case.File, Before);
				ASSERT_EQ(chmod(Case.File.c_str(), 0600), 0);
			}
			for (const auto& [Name, Target] : Case.MoreLinks)
			{
				fs::create_symlink(Target, Shared / Name);
			}
			fs::create_symlink(Case.LinkText, ConfigFile());

			const FInstallResult Result = TessaronMcpConfig::EnsureDravikEntry();
			ASSERT_EQ(Result.Outcome, EInstallOutcome::Added) << U8(Result.Detail);
			EXPECT_TRUE(fs::is_symlink(ConfigFile())) << "the link was replaced by a file";
			// Not just still a link, but with the same text: a relative link must not be turned
			// into an absolute one.
			EXPECT_EQ(fs::read_symlink(ConfigFile()).string(), Case.LinkText);
			const std::string After = ReadBytes(Case.File);
			EXPECT_NE(After.find("\"dravik\": {"), std::string::npos) << After;
			if (Case.bFileExists)
			{
				EXPECT_NE(After.find("\"other\": {\"command\": \"node\"}"), std::string::npos) << After;
				struct stat Stat = {};
				// stat follows links, so this is the mode of the file itself; 0600 must survive
				// the rewrite.
				ASSERT_EQ(stat(Case.File.c_str(), &Stat), 0);
				EXPECT_EQ(Stat.st_mode & 07777, mode_t(0600));
			}
			for (const auto& [Name, Target] : Case.MoreLinks)
			{
				// A link in the middle of the chain must not be replaced by the file either.
				EXPECT_TRUE(fs::is_symlink(Shared / Name)) << Name;
			}
			// The temporary file could have been left beside the link, beside a link in between or
			// beside the target, so all three folders are searched.
			for (const fs::path& Dir : {ProjectDir, Shared, Shared / "v2"})
			{
				for (const auto& Entry : fs::directory_iterator(Dir))
				{
					EXPECT_NE(Entry.path().extension(), ".tmp") << Entry.path();
				}
			}
			EXPECT_EQ(TessaronMcpConfig::EnsureDravikEntry().Outcome, EInstallOutcome::AlreadyPresent) << "read back through the link";
		}
	}

	// A project that arrives with a link at the temporary file's name (it carries the process id, which can be
	// guessed) must not make the write land in the link's target, nor leave .mcp.json a link to it.
	TEST_F(McpConfigWriter, ALinkAtTheTemporaryNameIsNotFollowed)
	{
		MountInProjectPlugin(true);
		// Lies outside the project and stands for any file a link could name; its text must be the
		// same afterwards.
		const fs::path Victim = Root / "victim.txt";
		const fs::path Temp = ConfigFile().string() + "." + std::to_string(FPlatformProcess::GetCurrentProcessId()) + ".tmp";
		struct FCase
		{
			const char* Label;
			// The .mcp.json the project holds; empty for none.
			std::string Existing;
		};
		const std::vector<FCase> Cases = {
			{"no .mcp.json yet", ""},
			{"an existing .mcp.json", "{\"mcpServers\": {\"other\": {\"command\": \"node\"}}}"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Label);
			// Both names are cleared first, as the round before left a finished .mcp.json that
			// would end the next start early.
			fs::remove(ConfigFile());
			fs::remove(Temp);
			WriteBytes(Victim, "the user's own file\n");
			if (!Case.Existing.empty())
			{
				WriteBytes(ConfigFile(), Case.Existing);
			}
			// Planted last, so that the link is at the temporary name when the start begins.
			fs::create_symlink(Victim, Temp);

			const FInstallResult Result = TessaronMcpConfig::EnsureDravikEntry();
			// The link does not stop the start either: it has to be cleared out of the way and the
			// entry still added.
			EXPECT_EQ(Result.Outcome, EInstallOutcome::Added) << U8(Result.Detail);
			EXPECT_EQ(ReadBytes(Victim), "the user's own file\n");
			// Had the link itself been moved into place, .mcp.json would now be a link to the
			// other file.
			EXPECT_FALSE(fs::is_symlink(ConfigFile()));
			EXPECT_NE(ReadBytes(ConfigFile()).find("\"dravik\": {"), std::string::npos);
			// symlink_status looks at the name itself, so a link left at this name would be found
			// whatever it leads to.
			EXPECT_FALSE(fs::exists(fs::symlink_status(Temp)));
		}
	}

	// Only a regular file, or a link to one, is ever written: a FIFO or a device at .mcp.json, or a link to one, to a
	// folder or to nothing, is refused with a message that says so, and neither it nor what it names changes. (No
	// case links to a real device: a writer that follows the link would replace the machine's own.)
	TEST_F(McpConfigWriter, ANameThatIsNoRegularFileIsRefused)
	{
		MountInProjectPlugin(true);
		const fs::path Outside = Root / "outside";
		struct FCase
		{
			const char* Label;
			// Puts the object at .mcp.json. It is called inside the loop, once the outside folder
			// has been made afresh.
			std::function<void()> Plant;
			// A part of the message only; that the message also names .mcp.json is checked
			// separately.
			const char* Detail;
		};
		// What stands directly at .mcp.json is named by its kind, folder or FIFO. For a link the
		// message is the same whether it leads to a FIFO, a folder or nothing.
		const std::vector<FCase> Cases = {
			{"a FIFO", [&] { ASSERT_EQ(mkfifo(ConfigFile().c_str(), 0600), 0); }, "it is a FIFO, socket or device, not a regular file, and is left as it is; move it away"},
			{"a folder", [&] { fs::create_directories(ConfigFile()); }, "it is a folder, not a regular file, and is left as it is; move it away"},
			{"a link to a FIFO outside the project",
				[&] {
					ASSERT_EQ(mkfifo((Outside / "pipe").c_str(), 0600), 0);
					fs::create_symlink(Outside / "pipe", ConfigFile());
				},
				"is a symbolic link that leads to no regular file"},
			{"a link to nothing", [&] { fs::create_symlink(Outside / "missing.json", ConfigFile()); }, "is a symbolic link that leads to no regular file"},
			{"a link to a folder", [&] { fs::create_directory_symlink(Outside, ConfigFile()); }, "is a symbolic link that leads to no regular file"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Label);
			// remove_all because the previous round may have left a folder here; on a link it
			// removes the link and leaves its target.
			fs::remove_all(ConfigFile());
			fs::remove_all(Outside);
			fs::create_directories(Outside);
			Case.Plant();
			// The type of the name itself, not followed through a link, so that a link swapped for
			// a file would show as a change.
			const fs::file_type Before = fs::symlink_status(ConfigFile()).type();
			const std::set<std::string> OutsideBefore = TreeOf(Outside);

			// Opening a FIFO to read it normally waits for a writer, and there is none here, so
			// the kind has to be found out before the file is opened or the test would hang.
			const FInstallResult Result = TessaronMcpConfig::EnsureDravikEntry();
			EXPECT_EQ(Result.Outcome, EInstallOutcome::WriteFailed) << U8(Result.Detail);
			EXPECT_NE(U8(Result.Detail).find(Case.Detail), std::string::npos) << U8(Result.Detail);
			EXPECT_NE(U8(Result.Detail).find(ConfigFile().string()), std::string::npos) << U8(Result.Detail);
			EXPECT_EQ(fs::symlink_status(ConfigFile()).type(), Before) << "left as it was";
			// For the link to nothing this also shows that the missing target was not created.
			EXPECT_EQ(TreeOf(Outside), OutsideBefore) << "nothing made outside the project";
			for (const auto& Entry : fs::directory_iterator(ProjectDir))
			{
				EXPECT_NE(Entry.path().extension(), ".tmp") << Entry.path();
			}
		}
		fs::remove_all(ConfigFile());
	}

	TEST_F(McpConfigWriter, ALoopOfLinksIsNotReplaced)
	{
		MountInProjectPlugin(true);
		// The link names itself, so following it never reaches a file.
		fs::create_symlink(".mcp.json", ConfigFile());
		const FInstallResult Result = TessaronMcpConfig::EnsureDravikEntry();
		// Which refusal it is stays open; what counts is that no entry is reported as added and
		// the link is still there.
		EXPECT_NE(Result.Outcome, EInstallOutcome::Added);
		EXPECT_TRUE(fs::is_symlink(ConfigFile()));
	}
}
