// The stand-in editor started on the example project, as a real process: it writes its instance file,
// answers /health on the port the file names, and removes the file when SIGTERM ends it.
#include "child_process.h"
#include "support/LoopbackHttp.h"
#include "TessaronJsonUtils.h"
#include "StandIn/StringInterop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using e2e::child_process;
namespace fs = std::filesystem;

namespace
{
	constexpr std::chrono::seconds LineWait{60};

	std::string ReadAll(const fs::path& Path)
	{
		std::ifstream In(Path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
	}

	// The stand-in editor with Args, its per-user files under LocalAppData.
	e2e::launch_options EditorLaunch(const std::vector<std::string>& Args, const fs::path& LocalAppData)
	{
		return {STANDIN_EDITOR_PATH, Args, e2e::current_environment({{"LOCALAPPDATA", LocalAppData.string()}}), {}};
	}
}

TEST(StandInEditorEndToEnd, InstanceFileHealthAndCleanExit)
{
	const fs::path Project = fs::path(DRAVIK_SOURCE_DIR) / "examples" / "DemoProject" / "DemoProject.uproject";
	ASSERT_TRUE(fs::exists(Project)) << "the example project is missing: " << Project;
	ASSERT_TRUE(fs::exists(STANDIN_EDITOR_PATH)) << "the stand-in editor program is missing: " << STANDIN_EDITOR_PATH;

	const e2e::temp_folder Root("coremodule-e2e");
	const fs::path LocalAppData = Root.path();
	const fs::path Instances = LocalAppData / "Dravik" / "instances";

	// A copy of the plug-in's files, so the editor's writes under the plug-in folder stay out of the checkout.
	const fs::path PluginDir = LocalAppData / "Plugins" / "Dravik";
	fs::create_directories(PluginDir / "Docs");
	fs::copy_file(fs::path(DRAVIK_SOURCE_DIR) / "Dravik.uplugin", PluginDir / "Dravik.uplugin");
	fs::copy_file(fs::path(DRAVIK_SOURCE_DIR) / "Docs" / "DRAVIK_GUIDE.md", PluginDir / "Docs" / "DRAVIK_GUIDE.md");

	child_process Editor(EditorLaunch({"--project", Project.string(), "--plugin-dir", PluginDir.string()}, LocalAppData));
	const fs::path InstanceFile = Instances / ("dravik-" + std::to_string(Editor.pid()) + ".json");

	ASSERT_TRUE(Editor.wait_stderr("Sentinel file written: ", LineWait)) << "the editor never wrote its instance file; its log:\n" << Editor.stderr_text();
	ASSERT_TRUE(fs::exists(InstanceFile));
	// The project's startup map opened before the plug-in's PostEngineInit modules started.
	EXPECT_NE(Editor.stderr_text().find("Opened map /Game/Maps/DemoMap"), std::string::npos) << Editor.stderr_text();

	// One condensed JSON object with the members in their fixed order.
	const std::string Text = ReadAll(InstanceFile);
	const TSharedPtr<FJsonObject> Instance = FTessaronJsonUtils::Parse(StandIn::FromUtf8(Text));
	ASSERT_TRUE(Instance.IsValid()) << Text;
	EXPECT_EQ(StandIn::ToUtf8(FTessaronJsonUtils::Serialize(Instance)), Text);
	std::vector<std::string> Keys;
	for (const auto& Pair : Instance->Values)
	{
		Keys.push_back(StandIn::ToUtf8(Pair.Key));
	}
	EXPECT_EQ(Keys, (std::vector<std::string>{"pid", "port", "version", "started", "host", "project_name", "uproject_path"}));
	EXPECT_EQ(Instance->GetIntegerField(TEXT("pid")), Editor.pid());
	EXPECT_EQ(StandIn::ToUtf8(Instance->GetStringField(TEXT("version"))), "0.35.0");
	EXPECT_EQ(StandIn::ToUtf8(Instance->GetStringField(TEXT("host"))), "127.0.0.1");
	EXPECT_EQ(StandIn::ToUtf8(Instance->GetStringField(TEXT("project_name"))), "DemoProject");
	EXPECT_EQ(fs::path(StandIn::ToUtf8(Instance->GetStringField(TEXT("uproject_path")))), fs::canonical(Project));
	const int Port = static_cast<int>(Instance->GetIntegerField(TEXT("port")));
	ASSERT_GT(Port, 0);

	const EndpointTest::FRawResponse Health = EndpointTest::RawRequest(Port, EndpointTest::BuildRequest("GET", "/health", {{"Connection", "close"}}));
	ASSERT_EQ(Health.Status, 200) << "no answer on port " << Port;
	const TSharedPtr<FJsonObject> HealthJson = FTessaronJsonUtils::Parse(StandIn::FromUtf8(Health.Body));
	ASSERT_TRUE(HealthJson.IsValid()) << Health.Body;
	EXPECT_NE(Health.Body.find("0.35.0"), std::string::npos) << Health.Body;

	// Every count of actions an agent reads is one count: the instructions' opening line, status and discover.
	const auto Post = [Port](const std::string& Body)
	{
		const EndpointTest::FRawResponse Reply = EndpointTest::RawRequest(Port, EndpointTest::BuildRequest("POST", "/mcp",
			{{"Content-Type", "application/json"}, {"Accept", "application/json, text/event-stream"}, {"Connection", "close"}}, Body, true));
		const TSharedPtr<FJsonObject> Json = FTessaronJsonUtils::Parse(StandIn::FromUtf8(Reply.Body));
		EXPECT_TRUE(Json.IsValid() && Json->HasTypedField<EJson::Object>(TEXT("result"))) << Reply.Body;
		return Json.IsValid() && Json->HasTypedField<EJson::Object>(TEXT("result")) ? Json->GetObjectField(TEXT("result")) : MakeShared<FJsonObject>();
	};
	const auto ToolCount = [&Post](const char* Tool)
	{
		const TSharedPtr<FJsonObject> Result = Post(std::string("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"") + Tool + "\",\"arguments\":{}}}");
		const TArray<TSharedPtr<FJsonValue>>* Content = nullptr;
		if (!Result->TryGetArrayField(TEXT("content"), Content) || Content->Num() == 0)
		{
			return -1;
		}
		const TSharedPtr<FJsonObject> Answer = FTessaronJsonUtils::Parse((*Content)[0]->AsObject()->GetStringField(TEXT("text")));
		return Answer.IsValid() ? static_cast<int>(Answer->GetIntegerField(TEXT("total_actions"))) : -1;
	};
	const std::string Instructions = StandIn::ToUtf8(Post("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-18\","
		"\"capabilities\":{},\"clientInfo\":{\"name\":\"e2e\",\"version\":\"1\"}}}")->GetStringField(TEXT("instructions")));
	const std::string Opening = "Dravik MCP server \xE2\x80\x94 ";
	ASSERT_EQ(Instructions.rfind(Opening, 0), 0u) << Instructions.substr(0, 200);
	const int Announced = std::atoi(Instructions.c_str() + Opening.size());
	EXPECT_GT(Announced, 0);
	EXPECT_EQ(ToolCount("dravik_status"), Announced) << Instructions.substr(0, 200);
	EXPECT_EQ(ToolCount("dravik_discover"), Announced);

	Editor.signal(SIGTERM);
	EXPECT_EQ(Editor.wait_exit(LineWait), std::optional<int>(0));
	EXPECT_FALSE(fs::exists(InstanceFile));
	EXPECT_TRUE(Editor.wait_stderr("Dravik — Core module shut down", LineWait)) << Editor.stderr_text();
}

// Without --plugin-dir the editor runs on the build's own copy of the plug-in's files: start-up writes
// under the plug-in folder and may walk all of it, and the checkout is neither written nor walked. The
// shipped plug-in holds the core module alone, so no sibling module is reported as failed.
TEST(StandInEditorEndToEnd, DefaultPluginFolderIsTheBuildsCopyAndNoSiblingIsBlamed)
{
	const fs::path Project = fs::path(DRAVIK_SOURCE_DIR) / "examples" / "DemoProject" / "DemoProject.uproject";
	const fs::path StagedPlugin = fs::path(STANDIN_EDITOR_PATH).parent_path() / "Plugins" / "Dravik";
	ASSERT_TRUE(fs::exists(StagedPlugin / "Dravik.uplugin")) << "the build did not copy the plug-in's files to " << StagedPlugin;
	ASSERT_TRUE(fs::exists(StagedPlugin / "Docs" / "DRAVIK_GUIDE.md"));
	const fs::path StagedSidecar = StagedPlugin / "Saved" / "offline_namespaces.json";
	std::error_code Ignored;
	fs::remove(StagedSidecar, Ignored);

	const e2e::temp_folder LocalAppData("coremodule-e2e");
	child_process Editor(EditorLaunch({"--project", Project.string()}, LocalAppData.path()));
	ASSERT_TRUE(Editor.wait_stderr("Sentinel file written: ", LineWait)) << Editor.stderr_text();

	EXPECT_TRUE(fs::exists(StagedSidecar)) << "the plug-in's Saved folder is not in the build's copy: " << StagedSidecar;
	EXPECT_EQ(Editor.stderr_text().find("module failed to load"), std::string::npos) << Editor.stderr_text();

	Editor.signal(SIGTERM);
	EXPECT_EQ(Editor.wait_exit(LineWait), std::optional<int>(0));
}

// Plug-in modules load in the phase their descriptor names, as the engine loads them; a descriptor the
// editor cannot use stops it before anything starts.
TEST(StandInEditorEndToEnd, PluginModulesLoadInTheirDescriptorsPhase)
{
	const fs::path Project = fs::path(DRAVIK_SOURCE_DIR) / "examples" / "DemoProject" / "DemoProject.uproject";
	struct FCase
	{
		const char* Name;
		std::string Modules; // the descriptor's "Modules" array
		int ExitCode;        // 0: starts and serves (then ended by SIGTERM)
		const char* Line;    // a line the editor writes
	};
	const std::vector<FCase> Cases = {
		{"core module in the Default phase", "[{\"Name\":\"TessaronCore\",\"Type\":\"Editor\",\"LoadingPhase\":\"Default\"}]", 0, "Sentinel file written: "},
		{"no phase given: Default", "[{\"Name\":\"TessaronCore\",\"Type\":\"Editor\"}]", 0, "Sentinel file written: "},
		{"unknown phase", "[{\"Name\":\"TessaronCore\",\"LoadingPhase\":\"Whenever\"}]", 2, "cannot read Dravik.uplugin"},
		{"no core module", "[]", 1, "does not list the TessaronCore module"},
		{"a module that does not exist", "[{\"Name\":\"TessaronNoSuchModule\",\"LoadingPhase\":\"PreDefault\"}]", 1,
			"the TessaronNoSuchModule module of the Dravik plug-in could not be loaded"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const e2e::temp_folder Root("coremodule-e2e");
		const fs::path LocalAppData = Root.path();
		const fs::path PluginDir = LocalAppData / "Plugins" / "Dravik";
		fs::create_directories(PluginDir);
		std::ofstream(PluginDir / "Dravik.uplugin") << "{\"FileVersion\":3,\"VersionName\":\"0.35.0\",\"Modules\":" << Case.Modules << "}";

		child_process Editor(EditorLaunch({"--project", Project.string(), "--plugin-dir", PluginDir.string()}, LocalAppData));
		EXPECT_TRUE(Editor.wait_stderr(Case.Line, LineWait)) << Editor.stderr_text();
		if (Case.ExitCode == 0)
		{
			Editor.signal(SIGTERM);
		}
		EXPECT_EQ(Editor.wait_exit(LineWait), std::optional<int>(Case.ExitCode));
	}
}
