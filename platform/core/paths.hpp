#pragma once
// Per-user folders named by the application identifier (XDG base directories).

#include <filesystem>
#include <string_view>

namespace quillora::platform {

// $XDG_CONFIG_HOME/<identifier>: the database and the shortcuts file.
std::filesystem::path app_config_dir(std::string_view identifier);
// $XDG_DATA_HOME/<identifier>: the webview's own storage.
std::filesystem::path app_data_dir(std::string_view identifier);
// $XDG_CACHE_HOME/<identifier>
std::filesystem::path app_cache_dir(std::string_view identifier);

}  // namespace quillora::platform
