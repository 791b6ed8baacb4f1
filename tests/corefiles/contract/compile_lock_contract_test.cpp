// The proxy and the editor take one compile lock: the editor side runs in another process
// (corefiles_child), the proxy side in this one, on the same project and instance folder.
#include "CoreFilesChild.h"
#include "builds/compile_lock.h"
#include "platform/platform.h"
#include "src/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using CoreFilesTest::ChildLineWait;
using CoreFilesTest::child_process;

namespace
{
	class CompileLockContractTest : public testing::Test
	{
	protected:
		void SetUp() override
		{
			if (const char* Value = std::getenv("LOCALAPPDATA"))
			{
				Saved = std::string(Value);
			}
			setenv("LOCALAPPDATA", Folder.path().c_str(), 1);
			// A name outside ASCII: both sides hash the same UTF-8 bytes.
			Project = (Folder.path() / "Projects" / "Sch\xc3\xbctze" / "Sch\xc3\xbctze.uproject").string();
		}

		void TearDown() override
		{
			if (Saved)
			{
				setenv("LOCALAPPDATA", Saved->c_str(), 1);
			}
			else
			{
				unsetenv("LOCALAPPDATA");
			}
		}

		// corefiles_child running one command as the editor would; its reply line.
		std::unique_ptr<child_process> RunEditor(const std::vector<std::string>& Args, std::string& Reply)
		{
			auto Editor = std::make_unique<child_process>(CoreFilesTest::ChildLaunch(Args, Project));
			EXPECT_EQ(Editor->read_line(ChildLineWait), "ready");
			Editor->write("go\n");
			Reply = Editor->read_line(ChildLineWait).value_or("<no reply>");
			return Editor;
		}

		nlohmann::json HolderEntry() const
		{
			std::ifstream In(dravik_proxy::compile_lock_holder_path(Project), std::ios::binary);
			return nlohmann::json::parse(In, nullptr, false);
		}

		e2e::temp_folder Folder{"dravik-compile-lock-contract"};
		std::string Project;
		std::optional<std::string> Saved;
	};

	// Every reading moves the clock a second on: the proxy's wait for a held byte runs out at once.
	class FRacingClock
	{
	public:
		FRacingClock()
		{
			dravik_proxy::set_steady_clock_for_tests([this] { return Seconds += 1.0; });
		}
		~FRacingClock()
		{
			dravik_proxy::set_steady_clock_for_tests({});
		}

	private:
		double Seconds = 0;
	};
}

TEST_F(CompileLockContractTest, AnEditorsLockIsBusyForTheProxy)
{
	std::string Reply;
	std::unique_ptr<child_process> Editor = RunEditor({"acquire", "editor-session", "editor", "live_coding", "600"}, Reply);
	ASSERT_EQ(Reply, "granted");

	// Same key, same file names, same path text.
	const nlohmann::json Entry = HolderEntry();
	ASSERT_TRUE(Entry.is_object());
	EXPECT_EQ(Entry.at("uproject_path"), dravik_proxy::compile_lock_path_text(Project));
	EXPECT_EQ(Entry.at("holder_pid"), Editor->pid());

	const dravik_proxy::CompileLockDecision Busy =
		dravik_proxy::compile_lock_acquire(Project, "proxy-session", "proxy", "build.run", 1800, platform::current_pid());
	EXPECT_FALSE(Busy.acquired);
	EXPECT_EQ(Busy.holder, "editor-session");
	EXPECT_EQ(Busy.holder_pid, Editor->pid());
	EXPECT_EQ(Busy.holder_kind, "editor");
	EXPECT_EQ(Busy.action, "live_coding");
	EXPECT_GE(Busy.retry_after_s, 598);
	EXPECT_LE(Busy.retry_after_s, 600);

	// The editor ended without releasing: its entry holds nothing any more.
	EXPECT_EQ(CoreFilesTest::Finish(*Editor), 0);
	EXPECT_TRUE(dravik_proxy::compile_lock_acquire(Project, "proxy-session", "proxy", "build.run", 1800, platform::current_pid()).acquired);
}

TEST_F(CompileLockContractTest, AProxysLockIsBusyForTheEditor)
{
	ASSERT_TRUE(dravik_proxy::compile_lock_acquire(Project, "proxy-session", "proxy", "build.run", 900, platform::current_pid()).acquired);

	std::string Reply;
	std::unique_ptr<child_process> Editor = RunEditor({"acquire", "editor-session", "editor", "live_coding", "600"}, Reply);
	EXPECT_EQ(Reply.rfind("refused|proxy-session|" + std::to_string(platform::current_pid()) + "|proxy|build.run|", 0), 0u) << Reply;
	CoreFilesTest::Finish(*Editor);

	// Handed to the build process, the lock lives with that process.
	e2e::placeholder_process Build;
	dravik_proxy::compile_lock_set_holder_pid(Project, "proxy-session", Build.pid());
	Editor = RunEditor({"acquire", "editor-session", "editor", "live_coding", "600"}, Reply);
	EXPECT_EQ(Reply.rfind("refused|proxy-session|" + std::to_string(Build.pid()) + "|", 0), 0u) << Reply;
	CoreFilesTest::Finish(*Editor);

	// A renewed entry still reads as the proxy's to the editor.
	EXPECT_TRUE(dravik_proxy::compile_lock_renew(Project, "proxy-session"));
	Editor = RunEditor({"acquire", "editor-session", "editor", "live_coding", "600"}, Reply);
	EXPECT_EQ(Reply.rfind("refused|proxy-session|", 0), 0u) << Reply;
	CoreFilesTest::Finish(*Editor);

	// The editor side can release the proxy's entry by its holder name.
	Editor = RunEditor({"release", "proxy-session"}, Reply);
	EXPECT_EQ(Reply, "released");
	CoreFilesTest::Finish(*Editor);
	EXPECT_FALSE(fs::exists(dravik_proxy::compile_lock_holder_path(Project)));
}

TEST_F(CompileLockContractTest, TheByteLockExcludesAcrossTheTwoSides)
{
	std::string Reply;
	std::unique_ptr<child_process> Editor = RunEditor({"hold-byte"}, Reply);
	ASSERT_EQ(Reply, "locked");
	{
		FRacingClock Clock;
		dravik_proxy::compile_lock_byte_guard Proxy(dravik_proxy::compile_lock_file_path(Project), 5.0);
		EXPECT_FALSE(Proxy.locked());
	}
	EXPECT_EQ(CoreFilesTest::Finish(*Editor), 0);

	dravik_proxy::compile_lock_byte_guard Proxy(dravik_proxy::compile_lock_file_path(Project), 5.0);
	ASSERT_TRUE(Proxy.locked());
	Editor = RunEditor({"hold-byte"}, Reply);
	EXPECT_EQ(Reply, "not-locked");
	CoreFilesTest::Finish(*Editor);
}
