/*
 * Turns the dialog commands' arguments into the plain option structs. A malformed filter list or
 * an unknown message kind throws ArgumentError. It also builds the case-blind shell patterns that
 * the file choosers use to match extensions.
 */
#include "dialog/options.hpp"

#include <cctype>

namespace quillora::platform {

FileDialogOptions file_dialog_options(const Args& args) {
  FileDialogOptions options;
  options.title = args.optional_text("title");
  options.default_path = args.optional_text("defaultPath");
  // An absent "multiple" means false; the boolean is read only when the argument is present.
  options.multiple = args.has("multiple") && args.boolean("multiple");
  if (args.has("filters")) {
    for (const Json& item : args.array("filters")) {
      const Json* name = item.is_object() ? &item["name"] : nullptr;
      const Json* extensions = item.is_object() && item.contains("extensions") ? &item["extensions"] : nullptr;
      if (!name || !name->is_string() || !extensions || !extensions->is_array())
        throw ArgumentError("Argument \"filters\" must be a list of {name, extensions}");
      FileFilter filter{name->get<std::string>(), {}};
      for (const Json& extension : *extensions) {
        // An empty extension is refused along with non-strings, so no filter ever holds an empty
        // extension.
        if (!extension.is_string() || extension.get_ref<const std::string&>().empty())
          throw ArgumentError("Argument \"filters\" must be a list of {name, extensions}");
        filter.extensions.push_back(extension.get<std::string>());
      }
      options.filters.push_back(std::move(filter));
    }
  }
  return options;
}

MessageOptions message_options(const Args& args) {
  MessageOptions options;
  options.message = args.text("message");
  options.title = args.optional_text("title");
  // A missing kind defaults to "info"; any text other than the three kinds is an ArgumentError.
  const std::string kind = args.optional_text("kind").value_or("info");
  if (kind == "info") options.kind = MessageKind::info;
  else if (kind == "warning") options.kind = MessageKind::warning;
  else if (kind == "error") options.kind = MessageKind::error;
  else throw ArgumentError("Argument \"kind\" must be \"info\", \"warning\" or \"error\"");
  return options;
}

std::string extension_pattern(const std::string& extension) {
  if (extension == "*") return "*";
  std::string pattern = "*.";
  // A leading dot is dropped, so ".JSON" and "json" give the same pattern; only letters are
  // bracketed, e.g. "tar.gz" becomes "*.[tT][aA][rR].[gG][zZ]".
  const std::string_view bare = std::string_view(extension).substr(extension.starts_with('.') ? 1 : 0);
  for (unsigned char c : bare) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

}  // namespace quillora::platform
