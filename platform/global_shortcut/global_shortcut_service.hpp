#pragma once
// System-wide hotkeys on X11: each combination is a passive key grab on the root window (with the
// Caps Lock and Num Lock variants). Presses reach the handler as "pressed" on the main thread; the
// key's release reaches it as "released" on a short-lived thread, so a slow action never stalls
// the main loop. Holding the keys gives one press (detectable auto-repeat). While the page records a
// shortcut, the grabs are suspended (see README.md).

#include <memory>

#include "core/service.hpp"
#include "global_shortcut/key_combination.hpp"

namespace quillora::platform {

class GlobalShortcutService final : public Service, public HotkeyRegistry {
 public:
  GlobalShortcutService();
  ~GlobalShortcutService() override;

  std::string_view name() const override { return "global_shortcut"; }
  void init(App& app) override;
  // "suspend" and "resume"; the page changes shortcuts through the shell's own commands, never here.
  void call(App& app, std::string_view operation, const Args& args, Reply reply) override;

  // Any thread; the X calls run on the main thread.
  std::optional<std::string> register_hotkey(const KeyCombination& combination, ShortcutHandler handler) override;
  void unregister_all() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The registered service of `app`; throws when it is missing.
GlobalShortcutService& global_shortcuts(App& app);

}  // namespace quillora::platform
