#pragma once
// Instance files as a running editor writes them: "dravik-<pid>.json" in <LOCALAPPDATA>/Dravik/instances.

#include <filesystem>
#include <string>

namespace e2e {

struct instance_record {
  int pid = 0;
  int port = 0;
  std::string host = "127.0.0.1";
  std::string project_name;
  std::string uproject_path;
  std::string started; // empty: now
  std::string version = "0.35.0";
};

std::filesystem::path instances_folder(const std::filesystem::path& local_app_data);

// Writes the record through a temporary file and a rename; returns the file's path.
std::filesystem::path write_instance_file(const std::filesystem::path& local_app_data, const instance_record& record);

// Writes any text under any name into the instances folder (for files the proxy must skip).
std::filesystem::path write_instance_text(const std::filesystem::path& local_app_data, const std::string& file_name,
                                          const std::string& content);

// UTC ISO-8601 text ending in "Z", `offset_seconds` from now.
std::string iso8601_utc(long long offset_seconds = 0);

// Writes a file (creating its folders) through a temporary file and a rename.
void write_file(const std::filesystem::path& path, const std::string& content);

} // namespace e2e
