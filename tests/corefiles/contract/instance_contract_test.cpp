// The proxy's own reader finds an editor by the instance file that the editor side wrote in another
// process: same folder, same members.
#include "CoreFilesChild.h"
#include "src/routing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using CoreFilesTest::ChildLineWait;
using CoreFilesTest::child_process;

namespace
{
	class InstanceContractTest : public testing::Test
	{
	protected:
		void SetUp() override
		{
			char Template[] = "/tmp/corefiles-contract-XXXXXX";
			Root = fs::path(mkdtemp(Template));
			// A name outside ASCII: both sides must agree on UTF-8.
			Project = Root / "Projects" / "Sch\xc3\xbctze" / "Sch\xc3\xbctze.uproject";
			for (const char* Name : {"LOCALAPPDATA", "XDG_CONFIG_HOME"})
			{
				if (const char* Value = std::getenv(Name))
				{
					Saved.emplace_back(Name, std::string(Value));
				}
				else
				{
					Saved.emplace_back(Name, std::nullopt);
				}
			}
		}

		void TearDown() override
		{
			for (const auto& [Name, Value] : Saved)
			{
				if (Value)
				{
					setenv(Name.c_str(), Value->c_str(), 1);
				}
				else
				{
					unsetenv(Name.c_str());
				}
			}
			std::error_code Error;
			fs::remove_all(Root, Error);
		}

		fs::path Root;
		fs::path Project;
		std::vector<std::pair<std::string, std::optional<std::string>>> Saved;
	};
}

TEST_F(InstanceContractTest, TheProxyFindsTheEditorThroughTheFileItWrote)
{
	struct FCase
	{
		const char* Name;
		std::optional<std::string> LocalAppData; // relative to the root; nullopt = unset
		std::string Folder;                      // where the instance file must land, relative to the root
	};
	const std::vector<FCase> Cases = {
		{"LOCALAPPDATA set", std::string("local"), "local/Dravik/instances"},
		{"LOCALAPPDATA unset: the per-user settings folder", std::nullopt, "xdg/Dravik/instances"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		if (Case.LocalAppData)
		{
			setenv("LOCALAPPDATA", (Root / *Case.LocalAppData).c_str(), 1);
		}
		else
		{
			unsetenv("LOCALAPPDATA");
		}
		setenv("XDG_CONFIG_HOME", (Root / "xdg").c_str(), 1);

		child_process Editor(CoreFilesTest::ChildLaunch({"instance", "9433"}, Project.string()));
		ASSERT_EQ(Editor.read_line(ChildLineWait), "ready");
		Editor.write("go\n");
		ASSERT_EQ(Editor.read_line(ChildLineWait), "written");
		EXPECT_TRUE(fs::exists(Root / Case.Folder / ("dravik-" + std::to_string(Editor.pid()) + ".json")));

		const std::vector<dravik_proxy::editor_instance> Found = dravik_proxy::scan_editor_instances();
		ASSERT_EQ(Found.size(), 1u);
		EXPECT_EQ(Found[0].pid, Editor.pid());
		EXPECT_EQ(Found[0].port, 9433);
		EXPECT_EQ(Found[0].host, "127.0.0.1");
		EXPECT_EQ(Found[0].project_name, "Sch\xc3\xbctze");
		EXPECT_EQ(Found[0].uproject_path, Project.string());
		EXPECT_EQ(Found[0].started.size(), std::string("2026-01-01T00:00:00.000Z").size());
		EXPECT_EQ(Found[0].started.back(), 'Z');

		// Once that editor has ended the proxy no longer offers it.
		CoreFilesTest::Finish(Editor);
		EXPECT_TRUE(dravik_proxy::scan_editor_instances().empty());
	}
}
