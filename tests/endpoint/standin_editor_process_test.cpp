// dravik_standin_editor as a real process: it opens the example project, serves the MCP endpoint on the
// port it was given, refuses foreign web origins, and exits 0 on SIGTERM or SIGINT.
#include <gtest/gtest.h>

#include "child_process.h"
#include "support/LoopbackHttp.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace EndpointTest;
using e2e::child_process;

namespace
{
	class StandInEditorProcess : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			char Template[] = "/tmp/dravik-editor-XXXXXX";
			ASSERT_NE(mkdtemp(Template), nullptr);
			Root = Template;
		}

		void TearDown() override
		{
			std::filesystem::remove_all(Root);
		}

		std::unique_ptr<child_process> Start(const std::vector<std::string>& Args)
		{
			return std::make_unique<child_process>(e2e::launch_options{DRAVIK_STANDIN_EDITOR_PATH, Args,
				e2e::current_environment({{"LOCALAPPDATA", Root + "/localappdata"}, {"HOME", Root}}), {}});
		}

		// Polls /health until it answers (the editor loads its modules first) or the process ends.
		static FRawResponse WaitForHealth(child_process& Editor, int Port)
		{
			const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
			while (std::chrono::steady_clock::now() < Deadline && !Editor.exited())
			{
				FRawConnection Connection(Port);
				if (Connection.IsConnected())
				{
					FRawResponse Response;
					Connection.Send(BuildRequest("GET", "/health", {{"Connection", "close"}}));
					if (Connection.ReadResponse(Response) && Response.Status == 200)
					{
						return Response;
					}
				}
				std::this_thread::sleep_for(std::chrono::milliseconds(50));
			}
			return FRawResponse();
		}

		std::string Root;
	};
}

TEST_F(StandInEditorProcess, ServesTheExampleProjectAndStopsCleanlyOnSignals)
{
	for (const int StopSignal : {SIGTERM, SIGINT})
	{
		SCOPED_TRACE(StopSignal == SIGTERM ? "SIGTERM" : "SIGINT");
		const int Port = FreeLoopbackPort();
		std::unique_ptr<child_process> Editor = Start({"--project", DRAVIK_DEMO_PROJECT_PATH, "--port", std::to_string(Port), "--demo-content"});

		const FRawResponse Health = WaitForHealth(*Editor, Port);
		ASSERT_EQ(Health.Status, 200) << Editor->stderr_text();
		EXPECT_NE(Health.Body.find("\"port\":" + std::to_string(Port) + ","), std::string::npos) << Health.Body;
		EXPECT_NE(Health.Body.find("\"project_name\":\"DemoProject\""), std::string::npos) << Health.Body;
		EXPECT_NE(Health.Body.find("\"pid\":" + std::to_string(Editor->pid()) + ","), std::string::npos) << Health.Body;

		const std::string Call = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"demo_query","arguments":{"action":"countdown","params":{"steps":1}}}})";
		const FRawResponse Refused = RawRequest(Port, BuildRequest("POST", "/mcp", {{"Origin", "http://evil.example"}, {"Content-Type", "application/json"}}, Call));
		EXPECT_EQ(Refused.Status, 403);
		const FRawResponse Accepted = RawRequest(Port, BuildRequest("POST", "/mcp", {{"Origin", "http://localhost:3000"}, {"Content-Type", "application/json"}}, Call));
		EXPECT_EQ(Accepted.Status, 200);
		EXPECT_NE(Accepted.Body.find("job_"), std::string::npos) << Accepted.Body;
		EXPECT_EQ(Accepted.Header("access-control-allow-origin"), "http://localhost:3000");

		Editor->signal(StopSignal);
		const std::optional<int> Code = Editor->wait_exit(std::chrono::seconds(30));
		ASSERT_TRUE(Code.has_value()) << "the editor did not stop";
		EXPECT_EQ(*Code, 0) << Editor->stderr_text();
		EXPECT_TRUE(Editor->wait_stderr("Dravik — Core module shut down", std::chrono::seconds(10))) << Editor->stderr_text();
		EXPECT_FALSE(FRawConnection(Port).IsConnected());
	}
}

TEST_F(StandInEditorProcess, RefusesBadCommandLines)
{
	struct FCase
	{
		const char* Name;
		std::vector<std::string> Args;
		const char* Message;
	};
	const std::vector<FCase> Cases = {
		{"no project", {}, "--project is required"},
		{"project file missing", {"--project", "/nonexistent/X.uproject"}, "no project file at /nonexistent/X.uproject"},
		{"port out of range", {"--project", DRAVIK_DEMO_PROJECT_PATH, "--port", "70000"}, "--port must be a number from 1 to 65535"},
		{"port not a number", {"--project", DRAVIK_DEMO_PROJECT_PATH, "--port", "94x"}, "--port must be a number from 1 to 65535"},
		{"unknown option", {"--project", DRAVIK_DEMO_PROJECT_PATH, "--frobnicate"}, "unknown argument: --frobnicate"},
		{"malformed config switch", {"--project", DRAVIK_DEMO_PROJECT_PATH, "-ini:Dravik:NoSection=1"}, "malformed -ini: switch"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		std::unique_ptr<child_process> Editor = Start(Case.Args);
		EXPECT_EQ(Editor->wait_exit(std::chrono::seconds(30)), std::optional<int>(2));
		EXPECT_TRUE(Editor->wait_stderr(Case.Message, std::chrono::seconds(10))) << Editor->stderr_text();
	}
}
