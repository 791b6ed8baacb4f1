// The start-up caller of the .mcp.json writer and the skill installer: every outcome reaches the log,
// and the ones the user has to act on (an entry that differs, a file it could not read, no entry written
// because the proxy is missing or the splice was refused, a replaced hand-edited skill, a failed copy) also
// become a notification.
#include "McpConfigTestUtils.h"

#include "Framework/Application/SlateApplication.h"
#include "StandIn/LogCapture.h"
#include "StandIn/Notifications.h"
#include "ClientSetup/TessaronClientSetup.h"

#include <vector>

using namespace McpConfigTest;

namespace
{
	// One editor start: the files found before it, and what the log and the notifications must
	// hold after it.
	struct FSetupCase
	{
		const char* Name;
		// .mcp.json before the start; empty for none.
		std::string Config;
		// Prepares the project after the plug-in is mounted.
		void (*Prepare)(const fs::path& ProjectDir);
		// Each is searched as a substring anywhere in the log, so their order is not checked and a
		// line may stop before the part that varies, such as the temporary path after "no proxy
		// binary at ".
		std::vector<std::string> LogLines;
		// Substrings of the one notification expected, or empty for none.
		std::vector<std::string> Notification;
	};

	void Nothing(const fs::path&) {}

	// Occupies one of the four places a fresh start fills (two shipped skills in two folders), so
	// the counts become 3 installed and 1 updated.
	void HandEditedSkill(const fs::path& ProjectDir)
	{
		WriteBytes(ProjectDir / ".claude" / "skills" / "alpha" / "SKILL.md", "# my own alpha, much longer than the shipped one\n");
	}

	// A regular file where the .agents folder belongs makes the copies below it fail, while the
	// two below .claude still succeed: "installed 2" and PartiallyFailed.
	void AgentsIsAFile(const fs::path& ProjectDir)
	{
		WriteBytes(ProjectDir / ".agents", "x");
	}

	// Leaves the plug-in mounted, so the outcome is ProxyBinaryMissing and not PluginNotMounted.
	void NoProxyBinary(const fs::path& ProjectDir)
	{
		fs::remove(ProjectDir / "Plugins" / "Dravik" / "Binaries" / "dravik_proxy");
	}

	// A case that sets up trouble for the config leaves the skills alone and the other way round,
	// so at most one notification is due. VerifyRefused has "mcpServers" twice: the text gets past
	// the parser, but the splice is rejected and the file stays.
	const FSetupCase SetupCases[] = {
		{"FreshProject", "", &Nothing,
			{"Dravik .mcp.json: Added — created", "Dravik skills: Installed — installed 4, updated 0, up to date 0"}, {}},
		{"EntryDiffers", "{\"mcpServers\": {\"dravik\": {\"command\": \"python3\", \"args\": [\"-m\", \"http.server\"]}}}", &Nothing,
			{"Dravik .mcp.json: AlreadyPresentDiffers — points at python3"}, {"AlreadyPresentDiffers", "points at python3", ".mcp.json"}},
		{"ConfiguredProxyMissing", "{\"mcpServers\": {\"dravik\": {\"command\": \"/gone/Binaries/dravik_proxy\"}}}", &Nothing,
			{"Dravik .mcp.json: ConfiguredProxyMissing — configured proxy not on disk: /gone/Binaries/dravik_proxy"},
			{"ConfiguredProxyMissing", "/gone/Binaries/dravik_proxy"}},
		{"NotJson", "{\"mcpServers\": {},}", &Nothing, {"Dravik .mcp.json: ParseFailed — not valid JSON"}, {"ParseFailed", "not valid JSON"}},
		{"ServersNotAnObject", "{\"mcpServers\": 3}", &Nothing, {"Dravik .mcp.json: NotAnObject — mcpServers is not an object"}, {"NotAnObject"}},
		{"VerifyRefused", "{\"mcpServers\": {\"a\": {}}, \"mcpServers\": {}}", &Nothing,
			{"splice rejected by verify", "Dravik .mcp.json: SpliceVerifyFailed — left untouched"},
			{"could not add its \"dravik\" entry", "(SpliceVerifyFailed)", "left as it is", ".mcp.json"}},
		{"ProxyMissingNoFile", "", &NoProxyBinary, {"Dravik .mcp.json: ProxyBinaryMissing — no proxy binary at "},
			{"did not add its \"dravik\" entry", "(ProxyBinaryMissing)", "Binaries/dravik_proxy", "will not find Dravik"}},
		{"ProxyMissingBesideOtherServers", "{\"mcpServers\": {\"other\": {\"command\": \"node\"}}}", &NoProxyBinary,
			{"Dravik .mcp.json: ProxyBinaryMissing — no proxy binary at "}, {"(ProxyBinaryMissing)", "will not find Dravik"}},
		{"HandEditedSkillReplaced", "", &HandEditedSkill,
			{"Dravik skills: Installed — installed 3, updated 1, up to date 0; replaced hand-edited: alpha"},
			{"Dravik replaced agent skills that were edited by hand: alpha"}},
		{"SinkFailed", "", &AgentsIsAFile,
			{"Dravik skills: PartiallyFailed — installed 2"}, {"could not install agent skills (PartiallyFailed)", ".agents/skills"}},
	};

	class ClientSetup : public FProjectTest, public testing::WithParamInterface<FSetupCase>
	{
	protected:
		void SetUp() override
		{
			// The base goes first because it makes the project; old notifications are then cleared
			// so that the count in a test comes from its own start.
			FProjectTest::SetUp();
			StandIn::ResetNotifications();
			StandIn::SetSlateApplicationInitialized(true);
		}

		void TearDown() override
		{
			StandIn::ResetNotifications();
			FProjectTest::TearDown();
		}
	};

	TEST_P(ClientSetup, LogsEveryOutcomeAndNotifiesWhatNeedsTheUser)
	{
		// Builds the project in the order plug-in, binary, skills, config, then runs the start
		// once and compares the log and the notifications with the case.
		const FSetupCase& Case = GetParam();
		MountPlugin(InProjectPluginDir());
		WriteBytes(InProjectPluginDir() / "Binaries" / "dravik_proxy", "x");
		WriteBytes(InProjectPluginDir() / "Skills" / "alpha" / "SKILL.md", "# alpha\n");
		WriteBytes(InProjectPluginDir() / "Skills" / "beta" / "SKILL.md", "# beta\n");
		if (!Case.Config.empty())
		{
			WriteBytes(ProjectDir / ".mcp.json", Case.Config);
		}
		// Has to come after the binary and the skills are written: NoProxyBinary would otherwise
		// remove nothing, and the binary would be there at the start.
		Case.Prepare(ProjectDir);

		// Made before the start so that it catches the lines the start writes.
		StandIn::FLogCapture Log;
		TessaronClientSetup::RunAtStartup();
		for (const std::string& Line : Case.LogLines)
		{
			EXPECT_TRUE(Log.Contains(F(Line))) << "no log line with: " << Line;
		}
		const TArray<StandIn::FRecordedNotification> Shown = StandIn::GetNotifications();
		if (Case.Notification.empty())
		{
			// With no notification due, the text of the first unexpected one is printed to show
			// what went wrong.
			EXPECT_EQ(Shown.Num(), 0) << U8(Shown.Num() > 0 ? Shown[0].GetText() : FString());
			return;
		}
		// Stops the test on a wrong count, because Shown[0] is read below and does not exist in an
		// empty array.
		ASSERT_EQ(Shown.Num(), 1);
		for (const std::string& Part : Case.Notification)
		{
			EXPECT_NE(U8(Shown[0].GetText()).find(Part), std::string::npos) << U8(Shown[0].GetText());
		}
	}

	// The case name becomes part of the test's name, so it must be unique and made of letters and
	// digits.
	INSTANTIATE_TEST_SUITE_P(Outcomes, ClientSetup, testing::ValuesIn(SetupCases),
		[](const testing::TestParamInfo<FSetupCase>& Info) { return std::string(Info.param.Name); });

	// A plain test on the parameterised fixture: it runs once and must not call GetParam, which
	// has no value here.
	TEST_F(ClientSetup, SwitchedOffWritesNothing)
	{
		MountPlugin(InProjectPluginDir());
		WriteBytes(InProjectPluginDir() / "Binaries" / "dravik_proxy", "x");
		WriteBytes(InProjectPluginDir() / "Skills" / "alpha" / "SKILL.md", "# alpha\n");
		Settings->bAutoInstallMcpConfig = false;
		Settings->bAutoInstallSkills = false;
		// Taken after the plug-in's files are written, so any .mcp.json, .claude or .agents made
		// by the start would show as a difference.
		const std::set<std::string> Before = TreeOf(ProjectDir);
		TessaronClientSetup::RunAtStartup();
		EXPECT_EQ(TreeOf(ProjectDir), Before);
		EXPECT_EQ(StandIn::GetNotifications().Num(), 0);
	}
}
