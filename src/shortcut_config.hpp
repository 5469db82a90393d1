#pragma once
// "shortcuts.json": the two key-combination texts, its strict reader, its exact four-line form and
// the path it lives at.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillora {

inline constexpr const char* kDefaultToggle = "Ctrl+1";
inline constexpr const char* kDefaultNewPrompt = "Ctrl+Alt+N";

// Both members optional: absent or null means "use the default".
struct ShortcutConfig {
  std::optional<std::string> toggle;
  std::optional<std::string> new_prompt;
  bool operator==(const ShortcutConfig&) const = default;
};

// Reads the file's text: an object with `toggle`/`new_prompt` (strings or null; any other member is
// skipped whatever it holds, at any depth) or a two-element array. Everything else is an error: a
// repeated member, another type, trailing text, a byte-order mark, an empty text, invalid UTF-8.
// Nothing on error; `error` (when given) then says why.
std::optional<ShortcutConfig> parse_shortcut_config(std::string_view text, std::string* error = nullptr);

// The written form: four lines, two-space indent, `toggle` first, no line feed at the end. An absent
// member is written as null.
std::string format_shortcut_config(const std::string& toggle, const std::string& new_prompt);
std::string format_shortcut_config(const ShortcutConfig& config);

// <per-user config folder>/shortcuts.json.
std::filesystem::path shortcuts_file_path(std::string_view identifier);

// Far more than two shortcut texts take; a larger file is not read.
inline constexpr std::size_t kShortcutsFileMaxBytes = 64 * 1024;

// The file's configuration; nothing when it is missing, unreadable, not a regular file (a folder, a
// FIFO, a link to a device), larger than kShortcutsFileMaxBytes or invalid. Never blocks.
std::optional<ShortcutConfig> read_shortcuts_file(const std::filesystem::path& path);

// Creates the folder, writes `content` to a temporary file beside `path` and renames it over `path`,
// so a failed write never leaves a torn file. Nothing on success, else the system's error text.
std::optional<std::string> write_shortcuts_file(const std::filesystem::path& path, std::string_view content);

}  // namespace quillora
