/*
 * Turns page paths into resolved absolute paths and decides whether the scope admits them. Roots
 * are resolved once at construction and compared component by component. Files added by allow_file
 * sit in a mutex-guarded set, matched exactly and consulted only after the roots.
 */
#include "fs/scope.hpp"

#include <glib.h>

#include <algorithm>
#include <map>

namespace quillora::platform {
namespace fs = std::filesystem;

fs::path resolve_path(std::string_view text) {
  const fs::path path(text);
  if (text.empty() || !path.is_absolute()) throw ScopeError("Path must be absolute: " + std::string(text));
  std::error_code error;
  // weakly_canonical follows the symlinks of the part that exists and removes "." and ".." from the rest.
  fs::path resolved = fs::weakly_canonical(path, error);
  if (error) throw ScopeError("Cannot resolve path " + std::string(text) + ": " + error.message());
  return resolved;
}

std::vector<fs::path> scope_roots(const std::vector<std::string>& variables) {
  const std::map<std::string, GUserDirectory, std::less<>> user_dirs = {
      {"$DOWNLOAD", G_USER_DIRECTORY_DOWNLOAD},
      {"$DOCUMENT", G_USER_DIRECTORY_DOCUMENTS},
      {"$DESKTOP", G_USER_DIRECTORY_DESKTOP},
  };
  std::vector<fs::path> roots;
  for (const std::string& variable : variables) {
    const char* dir = nullptr;
    if (variable == "$HOME") dir = g_get_home_dir();
    else if (auto found = user_dirs.find(variable); found != user_dirs.end())
      dir = g_get_user_special_dir(found->second);
    else throw std::invalid_argument("unknown file-system scope variable " + variable);
    // A null or empty folder from GLib is skipped rather than becoming a root.
    if (dir && *dir) roots.emplace_back(dir);
  }
  return roots;
}

FsScope::FsScope(const std::vector<fs::path>& roots) {
  for (const fs::path& root : roots) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(root, error);
    // A root that cannot be resolved is dropped silently, narrowing the scope rather than failing
    // construction.
    if (!error && resolved.is_absolute()) roots_.push_back(resolved);
  }
}

namespace {
// Whole components, so "/home/ann" does not contain "/home/anna".
bool is_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  // Compares only as many components as the root has, so the root itself and anything below it
  // match: "/home/ann/notes" is within "/home/ann".
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a root given with a trailing slash
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}
}  // namespace

bool FsScope::allows(const fs::path& resolved) const {
  // Roots are fixed after construction, so they are read without the lock.
  if (std::any_of(roots_.begin(), roots_.end(), [&](const fs::path& root) { return is_within(resolved, root); }))
    return true;
  std::lock_guard lock(mutex_);
  return files_.contains(resolved);
}

fs::path FsScope::check(std::string_view path) const {
  fs::path resolved = resolve_path(path);
  if (!allows(resolved)) throw ScopeError("Path is outside the allowed folders: " + std::string(path));
  return resolved;
}

void FsScope::allow_file(std::string_view path) {
  fs::path resolved = resolve_path(path);
  std::lock_guard lock(mutex_);
  // Stored resolved, so a later check matches it only when that path resolves to the same path.
  files_.insert(std::move(resolved));
}

}  // namespace quillora::platform
