#pragma once
// The arguments of the dialog commands, checked and read into plain structs (no GTK here).

#include <optional>
#include <string>
#include <vector>

#include "core/service.hpp"

namespace quillora::platform {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for any file
};

struct FileDialogOptions {
  std::optional<std::string> title;
  std::optional<std::string> default_path;  // a folder, a file name, or a path to a file
  std::vector<FileFilter> filters;
  bool multiple = false;  // open only
};

enum class MessageKind { info, warning, error };

struct MessageOptions {
  std::string message;
  std::optional<std::string> title;
  MessageKind kind = MessageKind::info;
};

// Arguments: title?, defaultPath?, filters? ([{name, extensions: [..]}]), multiple?.
FileDialogOptions file_dialog_options(const Args& args);
// Arguments: message, title?, kind? ("info", "warning" or "error").
MessageOptions message_options(const Args& args);

// A shell pattern that matches the extension in any letter case: "json" -> "*.[jJ][sS][oO][nN]".
std::string extension_pattern(const std::string& extension);

}  // namespace quillora::platform
