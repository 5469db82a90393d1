#pragma once
// Which paths the page may touch through the file-system service: whole folder trees (the user's
// Downloads, Documents, Desktop and home folders) plus single files the user picked in a dialog.
// Every check runs on the resolved path, so neither ".." nor a symlink leads out of the scope.

#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::platform {

struct ScopeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// `path` made absolute-free of "." and "..", with every symlink of its existing part followed.
// A relative path is refused: the page has no working folder of its own.
std::filesystem::path resolve_path(std::string_view path);

// The folders named by the scope variables "$HOME", "$DOWNLOAD", "$DOCUMENT" and "$DESKTOP"
// (XDG user dirs). A variable whose folder the system does not define is left out; an unknown variable
// is an error.
std::vector<std::filesystem::path> scope_roots(const std::vector<std::string>& variables);

class FsScope {
 public:
  explicit FsScope(const std::vector<std::filesystem::path>& roots);

  // The resolved form of `path` when the scope allows it; otherwise throws ScopeError naming `path`.
  std::filesystem::path check(std::string_view path) const;
  // Allows one file (resolved now) until the program ends. Any thread.
  void allow_file(std::string_view path);

 private:
  bool allows(const std::filesystem::path& resolved) const;

  std::vector<std::filesystem::path> roots_;  // resolved, fixed after construction
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> files_;
};

}  // namespace quillora::platform
