// Shared set-up of the build-tool tests: a private instance folder (LOCALAPPDATA), fresh proxy
// settings with a known session, a test wall clock, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>

#include "platform/platform.h"
#include "src/time_utils.h"
#include "src/json.h"
#include "src/paths.h"
#include "src/settings.h"
#include "src/test_hooks.h"

namespace build_tests {

using dravik_proxy::json;

// Makes the parent folders first, so a test can name a path below a folder that is not there yet.
// Binary mode matters: the CR LF in exit-code files and logs must reach the disk unchanged.
inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that is missing or cannot be opened gives an empty string, not an error, so a comparison
// with the expected text is what reveals it.
inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The pid of a process that has ended and been reaped.
inline int ended_pid() {
    const int pid = platform::spawn_process({"/bin/true"});
    platform::wait_process(pid);
    return pid;
}

// A derived fixture that overrides SetUp or TearDown has to call these as well: base set-up first,
// base tear-down last.
class build_test : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device device;
        root_ = std::filesystem::temp_directory_path() / ("dravik-builds-" + std::to_string(device()));
        std::filesystem::create_directories(root_);
        previous_local_app_data_ = platform::get_env("LOCALAPPDATA");
        platform::set_env("LOCALAPPDATA", (root_ / "localappdata").string());
        dravik_proxy::reset_proxy_state_for_tests();
        dravik_proxy::settings().session_id = "session-under-test";
        // The clock reads the member at each call, so a test moves time by changing `now`. The
        // lambda holds `this`, which is why TearDown must take it out again.
        dravik_proxy::set_unix_clock_for_tests([this] { return now; });
        std::filesystem::create_directories(instances());
    }
    void TearDown() override {
        dravik_proxy::set_unix_clock_for_tests({});
        dravik_proxy::reset_proxy_state_for_tests();
        // A variable that was not set before is removed, not left empty, so later tests in this
        // process see the environment as it was.
        if (previous_local_app_data_) {
            platform::set_env("LOCALAPPDATA", *previous_local_app_data_);
        } else {
            platform::unset_env("LOCALAPPDATA");
        }
        // The error_code overload keeps a failed delete from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    std::filesystem::path instances() const { return dravik_proxy::instances_dir(); }
    const std::filesystem::path& root() const { return root_; }

    std::int64_t now = 1700000000;

private:
    std::filesystem::path root_;
    std::optional<std::string> previous_local_app_data_;
};

}  // namespace build_tests
