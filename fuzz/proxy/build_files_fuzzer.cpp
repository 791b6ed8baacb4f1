// Files the build tools read that other programs wrote: a project's DefaultGame.ini, a build log and
// a build record. Any bytes: the packaging settings keep their invariants, error lines respect their
// cap, and a status report of any record neither crashes nor reports a status it cannot have.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "builds/build_records.h"
#include "builds/build_reports.h"
#include "builds/packaging_settings.h"
#include "platform/platform.h"

namespace {

const std::filesystem::path& scratch() {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() / ("dravik-build-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path / "Proj" / "Config");
    std::filesystem::create_directories(path / "local" / "Dravik" / "instances");
    platform::set_env("LOCALAPPDATA", (path / "local").string());
    return path;
  }();
  return folder;
}

void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto& root = scratch();

  write(root / "Proj" / "Config" / "DefaultGame.ini", bytes);
  const auto settings = dravik_proxy::packaging_settings((root / "UE").string(), (root / "Proj" / "P.uproject").string());
  if (settings["iostore"] == true && settings["pak"] != true) std::abort();
  if (settings["compressed"] == true && settings["pak"] != true) std::abort();

  write(root / "build.log", bytes);
  if (dravik_proxy::extract_build_errors((root / "build.log").string()).size() > 25) std::abort();
  if (dravik_proxy::read_log_tail((root / "build.log").string(), 4000).size() > 4000 + 18) std::abort();

  const std::string task = "bld_0123456789abcdef0123456789abcdef";
  write(dravik_proxy::build_record_path(task), bytes);
  if (const auto report = dravik_proxy::build_status_report(task)) {
    const auto status = report->payload["status"].get<std::string>();
    if (report->is_error != (status == "failed")) std::abort();
  }
  return 0;
}
