/*
 * Writes the text of an XDG autostart desktop entry and reads one back to decide whether it is
 * enabled. exec_argument quotes each Exec argument and doubles "%". autostart_entry then passes
 * the whole Exec line through escape_value, so every value gets the string-value escapes on top of
 * the Exec quoting. The check reads the file itself and only then parses it with GKeyFile.
 */
#include "autostart/desktop_entry.hpp"

#include <glib.h>

#include "fs/files.hpp"

namespace quillora::platform {
namespace {

// Any of these characters, or an empty argument, makes exec_argument put the argument in double
// quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// The escapes of a desktop-entry string value.
std::string escape_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string exec_argument(std::string_view argument) {
  // For example, "50%" becomes 50%%, "my file" becomes "my file" in quotes, and an empty argument
  // becomes "".
  const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (char c : argument) {
    if (c == '%') out += '%';  // field codes start with "%"
    // Only inside quotes are these four characters backslash-escaped. An unquoted argument holds
    // none of them anyway, since each one is in kReserved.
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

std::string autostart_entry(std::string_view name, const std::filesystem::path& executable,
                            const std::vector<std::string>& args) {
  // The Exec line is escaped twice: once per argument here, once as a whole value below. An
  // argument a"b becomes "a\"b" here, and the backslash is then doubled in the file, so a reader
  // must unescape the value before splitting it.
  std::string exec = exec_argument(executable.string());
  for (const std::string& arg : args) exec += " " + exec_argument(arg);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" +
         escape_value(name) +
         "\n"
         "Comment=Start " +
         escape_value(name) +
         " at log-on\n"
         "Exec=" +
         escape_value(exec) +
         "\n"
         "Terminal=false\n"
         "StartupNotify=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool autostart_entry_enabled(const std::filesystem::path& path) {
  // Read by us, not by GKeyFile: its open would wait for good on a FIFO in the entry's place.
  std::string text;
  try {
    // Any exception from the read, such as a missing file or one past the 1 MiB cap, counts as not
    // enabled.
    text = read_text_file(path, 1024 * 1024);
  } catch (const std::exception&) {
    return false;
  }
  GKeyFile* file = g_key_file_new();
  // Text that GKeyFile cannot parse also counts as not enabled.
  bool enabled = g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr);
  if (enabled) {
    const char* group = G_KEY_FILE_DESKTOP_GROUP;
    GError* error = nullptr;
    // Only Hidden=true disables the entry. A missing or non-boolean Hidden sets `error` and
    // returns false, which leaves it enabled.
    if (g_key_file_get_boolean(file, group, G_KEY_FILE_DESKTOP_KEY_HIDDEN, &error)) enabled = false;
    g_clear_error(&error);
    // A false result with no error means the key is present and false. A missing key sets `error`,
    // so the entry stays enabled.
    if (!g_key_file_get_boolean(file, group, "X-GNOME-Autostart-enabled", &error) && !error) enabled = false;
    g_clear_error(&error);
  }
  g_key_file_free(file);
  return enabled;
}

}  // namespace quillora::platform
