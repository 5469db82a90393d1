#pragma once
// Per-user folders named by the application identifier (XDG base directories), and the program's own path.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillora::platform {

// $XDG_CONFIG_HOME/<identifier>: the database and the shortcuts file.
std::filesystem::path app_config_dir(std::string_view identifier);
// $XDG_DATA_HOME/<identifier>: the webview's own storage.
std::filesystem::path app_data_dir(std::string_view identifier);
// $XDG_CACHE_HOME/<identifier>
std::filesystem::path app_cache_dir(std::string_view identifier);

// The running program's own file (/proc/self/exe); throws when it cannot be read.
std::filesystem::path executable_path();

// Makes `dir` (with any missing parents) readable by its owner only (0700), and takes the group's and
// others' rights from one that exists. Answers an error text when it cannot.
std::optional<std::string> make_private_dir(const std::filesystem::path& dir);

}  // namespace quillora::platform
