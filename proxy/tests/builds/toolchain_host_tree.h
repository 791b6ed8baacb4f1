// A fake Windows host under a temporary folder: SystemRoot, ProgramFiles(x86), an engine root and
// LOCALAPPDATA point into it, and the Visual Studio locator is a script that answers from files.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/unit/test_support.h"

namespace toolchain_test {

namespace fs = std::filesystem;
using dravik_proxy::json;

// A file that cannot be opened gives an empty string, so vswhere_runs is 0 before the first start.
inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The shell line and the owner's execute bit let a POSIX system start the file directly despite a
// name such as vswhere.exe.
inline void write_script(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

// Create it before calling the code under test, which finds the host through the environment. The
// tree starts without any tools; a test adds the parts it wants and leaves out those that should
// be missing. The add methods are const because they change files and no members.
class host_tree {
public:
    host_tree()
        : system_root_("SystemRoot", (dir_.path() / "Windows").string()),
          program_files_("ProgramFiles(x86)", (dir_.path() / "PF86").string()),
          local_app_data_("LOCALAPPDATA", (dir_.path() / "Local").string()),
          preflight_switch_("DRAVIK_TOOLCHAIN_PREFLIGHT", std::nullopt) {}

    fs::path root() const { return dir_.path(); }
    std::string engine_root() const { return (dir_.path() / "UE").string(); }
    std::string instances() const { return (dir_.path() / "Local" / "Dravik" / "instances").string(); }
    fs::path installer_dir() const { return dir_.path() / "PF86" / "Microsoft Visual Studio" / "Installer"; }
    fs::path sdk_include_dir() const { return dir_.path() / "PF86" / "Windows Kits" / "10" / "Include"; }
    fs::path prereq_installer() const {
        return dir_.path() / "UE" / "Engine" / "Extras" / "Redist" / "en-us" / "UEPrereqSetup_x64.exe";
    }
    // Every line vswhere was started with: its arguments separated by single spaces.
    fs::path vswhere_calls() const { return dir_.path() / "vswhere-calls.txt"; }

    // The script writes one line per start, so two line ends mean two runs.
    std::size_t vswhere_runs() const {
        const std::string text = read_text(vswhere_calls());
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    void add_runtime(std::initializer_list<const char*> files) const {
        for (const char* file : files) dir_.write(fs::path("Windows") / "System32" / file, "dll");
    }
    void add_full_runtime() const { add_runtime({"vcruntime140.dll", "vcruntime140_1.dll", "msvcp140.dll"}); }
    // The locator answers `all` to run 1 and `with_tools` to run 2 (raw texts, not checked).
    void add_vswhere(const std::string& all, const std::string& with_tools) const {
        // The script prints the answers from files, so quotes and backslashes in the JSON never
        // pass through the shell's own parsing.
        dir_.write("vswhere-all.json", all);
        dir_.write("vswhere-tools.json", with_tools);
        const std::string base = dir_.path().string();
        // The arguments pick the answer, not a counter: a call with -requires gets the tools file
        // and any other call gets the full list.
        write_script(installer_dir() / "vswhere.exe",
                     "echo \"$*\" >> '" + vswhere_calls().string() + "'\n"
                     "case \"$*\" in *-requires*) cat '" + base + "/vswhere-tools.json' ;; *) cat '" + base +
                         "/vswhere-all.json' ;; esac\n");
    }
    void add_vs_installer() const { write_script(installer_dir() / "vs_installer.exe", "exit 0\n"); }
    // A version is just the name of a folder, which stays empty.
    void add_sdks(std::initializer_list<const char*> names) const {
        for (const char* name : names) fs::create_directories(sdk_include_dir() / name);
    }
    void write_sdk_description(const std::string& text) const {
        dir_.write(fs::path("UE") / "Engine" / "Config" / "Windows" / "Windows_SDK.json", text);
    }
    // A complete, healthy host: the runtime, Visual Studio with the tools and an SDK in range.
    void make_healthy() const {
        add_full_runtime();
        add_vswhere(R"([{"installationPath":"C:\\VS"}])", R"([{"installationPath":"C:\\VS"}])");
        // Lies inside the default range, so no description file is needed.
        add_sdks({"10.0.22621.0"});
    }

private:
    // Must stay the first member: the variables below are initialised from its path, and members
    // are set up in the order of their declaration.
    test_support::temp_dir dir_;
    test_support::env_var system_root_;
    test_support::env_var program_files_;
    test_support::env_var local_app_data_;
    test_support::env_var preflight_switch_;
};

// Keeps the order of the issues, so a test can check that too; an issue without an id throws.
inline std::vector<std::string> issue_ids(const json& issues) {
    std::vector<std::string> ids;
    for (const auto& issue : issues) ids.push_back(issue.at("id").get<std::string>());
    return ids;
}

// The pointer leads into the given list, so the list must outlive it and must not be a temporary.
// The first match wins, and null means that there is none.
inline const json* find_issue(const json& issues, const std::string& id) {
    for (const auto& issue : issues) {
        if (issue.at("id") == id) return &issue;
    }
    return nullptr;
}

}  // namespace toolchain_test
