#include "instance_files.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <fstream>
#include <stdexcept>

namespace e2e {

std::filesystem::path instances_folder(const std::filesystem::path& local_app_data) {
  return local_app_data / "Dravik" / "instances";
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  const std::filesystem::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, path);
}

std::string iso8601_utc(long long offset_seconds) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) +
                          static_cast<std::time_t>(offset_seconds);
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &parts);
  return text;
}

std::filesystem::path write_instance_file(const std::filesystem::path& local_app_data, const instance_record& record) {
  nlohmann::ordered_json body;
  body["pid"] = record.pid;
  body["port"] = record.port;
  body["host"] = record.host;
  body["project_name"] = record.project_name;
  body["uproject_path"] = record.uproject_path;
  body["started"] = record.started.empty() ? iso8601_utc() : record.started;
  body["version"] = record.version;
  return write_instance_text(local_app_data, "dravik-" + std::to_string(record.pid) + ".json", body.dump(2));
}

std::filesystem::path write_instance_text(const std::filesystem::path& local_app_data, const std::string& file_name,
                                          const std::string& content) {
  const std::filesystem::path path = instances_folder(local_app_data) / file_name;
  write_file(path, content);
  return path;
}

} // namespace e2e
