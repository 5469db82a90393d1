#pragma once
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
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

// Serves the configuration file from memory and re-reads it when it changes.
// A file that fails the checks is reported and the last good one stays.
class AppConfigStore {
public:
    explicit AppConfigStore(std::string path, std::int64_t checkIntervalMs = 1000);
    // The complete envelope text for GET /app-config.
    std::shared_ptr<const std::string> envelope();

private:
    struct Stamp {
        std::int64_t mtimeNs = -1, size = -1, inode = -1;
        bool operator==(const Stamp&) const = default;
    };
    void reloadIfChanged();

    std::string path_;
    std::int64_t checkIntervalMs_;
    std::atomic<std::int64_t> nextCheckMs_{0};
    std::mutex mutex_;
    Stamp stamp_;
    std::shared_ptr<const std::string> envelope_;
};

}  // namespace quillora::appconfig
