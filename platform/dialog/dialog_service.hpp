#pragma once
// "dialog.<operation>": GTK file choosers (open, save) and message boxes (message, ask, confirm).
// Each dialog answers from its "response" signal, so the main loop keeps running while it is open.
// A file the user picks joins the file-system scope until the program ends.
// Its page script replaces the page's alert (returns at once) and confirm (a Promise of yes/no).

#include "core/service.hpp"

namespace quillora::platform {

class DialogService final : public Service {
 public:
  std::string_view name() const override { return "dialog"; }
  std::string page_script() const override;
  void call(App& app, std::string_view operation, const Args& args, Reply reply) override;
};

}  // namespace quillora::platform
