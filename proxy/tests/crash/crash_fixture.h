// A project folder with its crash dump and crash-context files under a private HOME and
// LOCALAPPDATA, with last-write times set by hand.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "src/time_utils.h"
#include "src/text_utils.h"
#include "test_support.h"

namespace crash_fixture {

namespace fs = std::filesystem;

inline void set_mtime(const fs::path& path, double seconds) {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(seconds));
    fs::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(since_epoch)));
}

// 2026-05-01T10:00:00 UTC: the fixtures' "now".
inline constexpr double base_time = 1777629600.0;

// The system clock the crash tools age dumps by, set by hand (whole seconds).
class system_clock_at {
public:
    explicit system_clock_at(double now) : now_(static_cast<std::int64_t>(now)) {
        dravik_proxy::set_unix_clock_for_tests([this] { return now_.load(); });
    }
    ~system_clock_at() { dravik_proxy::set_unix_clock_for_tests({}); }

private:
    std::atomic<std::int64_t> now_;
};

class crash_test : public test_support::proxy_test {
protected:
    system_clock_at now{base_time + 60};
    test_support::temp_dir root;
    test_support::env_var home{"HOME", (root.path() / "home").string()};
    test_support::env_var local_app_data{"LOCALAPPDATA", (root.path() / "local").string()};
    fs::path project_dir = root.path() / "Proj";

    void SetUp() override {
        proxy_test::SetUp();
        dravik_proxy::settings().uproject_override = dravik_proxy::path_to_utf8(project_dir / "Proj.uproject");
    }

    fs::path dump_file() const { return project_dir / "Saved" / "Tessaron" / "Crashes" / "live_crash.json"; }

    fs::path write_file(const fs::path& path, const std::string& content, double mtime) const {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        set_mtime(path, mtime);
        return path;
    }
    fs::path write_dump(const std::string& text, double mtime = base_time) const {
        return write_file(dump_file(), text, mtime);
    }
    fs::path write_dump(const dravik_proxy::json& dump, double mtime = base_time) const {
        return write_dump(dump.dump(), mtime);
    }
    // A crash context in the project's Saved/Crashes/<folder>.
    fs::path write_project_context(const std::string& folder, const std::string& text, double mtime) const {
        return write_file(project_dir / "Saved" / "Crashes" / folder / "CrashContext.runtime-xml", text, mtime);
    }
};

// A crash context holding an error message and a call stack of the given frame lines.
inline std::string context_xml(const std::string& error_message, const std::vector<std::string>& frames) {
    std::string text = "<?xml version=\"1.0\"?>\n<FGenericCrashContext>\n<RuntimeProperties>\n<ErrorMessage>" +
                       error_message + "</ErrorMessage>\n<PCallStack>\n";
    for (const auto& frame : frames) text += frame + "\n";
    return text + "</PCallStack>\n</RuntimeProperties>\n</FGenericCrashContext>\n";
}

}  // namespace crash_fixture
