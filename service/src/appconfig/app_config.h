#pragma once
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace quillora::appconfig {

using json = nlohmann::json;

// The answer when the operator's file says nothing: the page's own defaults.
json defaults();

// Merges an operator document over the defaults and checks it: versions are
// dotted numbers (or empty), links are https, the five flags are booleans.
// Answers the complete configuration, or the reason the document is refused.
std::variant<json, std::string> normalize(const json& document);

// What one look at the file found: its identity when it was read (all -1
// when it is missing) and its text, or why it could not be read.
struct FileSnapshot {
  struct Stamp {
    std::int64_t mtimeNs = -1, size = -1, inode = -1;
    bool operator==(const Stamp&) const = default;
  };
  Stamp stamp;
  std::optional<std::string> text;
  std::string problem;  // set when the file exists but was not read
};
// Reads a regular file of at most 1 MiB without blocking on anything else.
FileSnapshot readConfigFile(const std::string& path);

// Serves the configuration file from memory and re-reads it when it changes.
// A file that fails the checks is reported and the last good one stays.
class AppConfigStore {
 public:
  using Reader = std::function<FileSnapshot(const std::string&)>;
  explicit AppConfigStore(std::string path, std::int64_t checkIntervalMs = 1000, Reader reader = readConfigFile);
  // The complete envelope text for GET /app-config.
  std::shared_ptr<const std::string> envelope();

 private:
  void reloadIfChanged();

  std::string path_;
  std::int64_t checkIntervalMs_;
  Reader reader_;
  std::atomic<std::int64_t> nextCheckMs_{0};
  std::mutex reloading_;  // one reload at a time; the others serve what is in force
  std::mutex mutex_;      // guards the two below
  FileSnapshot::Stamp stamp_;
  std::shared_ptr<const std::string> envelope_;
};

}  // namespace quillora::appconfig
