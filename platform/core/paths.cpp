#include "core/paths.hpp"

#include <glib.h>

namespace quillora::platform {

std::filesystem::path app_config_dir(std::string_view identifier) {
  return std::filesystem::path(g_get_user_config_dir()) / identifier;
}
std::filesystem::path app_data_dir(std::string_view identifier) {
  return std::filesystem::path(g_get_user_data_dir()) / identifier;
}
std::filesystem::path app_cache_dir(std::string_view identifier) {
  return std::filesystem::path(g_get_user_cache_dir()) / identifier;
}

}  // namespace quillora::platform
