#pragma once
// The page's clipboard: `clipboard.read_text` (the text, or null when the clipboard holds none) and
// `clipboard.write_text` (argument `text`), on the CLIPBOARD selection.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/service.hpp"

namespace quillora::platform {

// The CLIPBOARD selection through GTK. Main thread only.
class Clipboard {
 public:
  void write_text(std::string_view text);
  // Asks the selection's owner; `done` runs on the main loop with the text, or nullopt for none.
  void read_text(std::function<void(std::optional<std::string>)> done);
};

class ClipboardService final : public Service {
 public:
  std::string_view name() const override { return "clipboard"; }
  void call(App& app, std::string_view operation, const Args& args, Reply reply) override;

 private:
  Clipboard clipboard_;
};

}  // namespace quillora::platform
