/*
 * Builds per-user folder paths by joining the identifier onto glib's XDG config, data and cache
 * base folders. Reads the program's own path from the /proc/self/exe link, and creates folders
 * closed to all but their owner.
 */
#include "core/paths.hpp"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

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

std::filesystem::path executable_path() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw std::runtime_error("cannot find the program's own path: " + error.message());
  return path;
}

std::optional<std::string> make_private_dir(const std::filesystem::path& dir) {
  const std::string path = dir.string();
  // g_mkdir_with_parents also succeeds when the folder already exists, so an existing folder is
  // checked and tightened below rather than reported.
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) return "cannot create " + path + ": " + std::strerror(errno);
  GStatBuf info;
  if (g_stat(path.c_str(), &info) != 0) return "cannot read " + path + ": " + std::strerror(errno);
  // Example: mode 0755 gives 0755 & 077 = 055, so chmod sets 0755 & 0700 = 0700; a folder already
  // at 0700 is left untouched, and the owner's own bits are kept as they were.
  if ((info.st_mode & 077) != 0 && g_chmod(path.c_str(), info.st_mode & 0700) != 0)
    return "cannot make " + path + " private: " + std::strerror(errno);
  return std::nullopt;
}

}  // namespace quillora::platform
