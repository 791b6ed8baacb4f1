// corefiles_child, the second process of the cross-process cases: it writes "ready", waits for "go",
// does its one thing, reports it in one line and exits when its input ends.
#pragma once

#include "child_process.h"

#include <chrono>
#include <string>
#include <vector>

namespace CoreFilesTest
{
	using e2e::child_process;

	// The longest wait for one line of the child: a hung child must not hang the suite.
	inline constexpr std::chrono::seconds ChildLineWait{60};

	// corefiles_child with Args, working on the files of the project at Project.
	inline e2e::launch_options ChildLaunch(const std::vector<std::string>& Args, const std::string& Project)
	{
		return {CORE_FILES_CHILD_PATH, Args, e2e::current_environment({{"DRAVIK_TEST_PROJECT", Project}}), {}};
	}

	// Ends the child's input, which it takes as "exit now", and reaps it: its exit status.
	inline int Finish(child_process& Child)
	{
		Child.close_stdin();
		return Child.wait_exit(ChildLineWait).value_or(-1);
	}
}
