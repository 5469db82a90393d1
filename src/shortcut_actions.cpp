#include "shortcut_actions.hpp"

#include <chrono>

#include "global_shortcut/global_shortcut_service.hpp"
#include "input/keyboard.hpp"
#include "placement.hpp"
#include "webview/window.hpp"

namespace quillora {
namespace {

using namespace std::chrono_literals;

// The longest wait for the foreground program to put its selection on the clipboard: the window opens
// as soon as it has, and after this when it copies nothing (no selection).
constexpr auto kCopyWait = 600ms;
// A user lets go of the shortcut's modifiers within a moment of its key; past this, copy anyway.
constexpr auto kModifierWait = 500ms;

}  // namespace

void show_main_window_at_pointer(platform::App& app) {
  app.run_on_main_and_wait([&] {
    if (platform::Window* window = app.window("main")) show_at_pointer(*window);
  });
}

void on_toggle_shortcut(platform::App& app, platform::ShortcutEvent event) {
  if (event != platform::ShortcutEvent::Released) return;
  app.run_on_main_and_wait([&] {
    platform::Window* window = app.window("main");
    if (!window) return;
    // A visible window is hidden even when other windows cover it; a minimised one is not on the
    // screen, so it is summoned like a hidden one.
    if (window->is_visible() && !window->is_minimized()) window->hide();
    else show_at_pointer(*window);
  });
}

void new_prompt_action(platform::App& app) {
  platform::send_copy_chord(kModifierWait, kCopyWait);
  bool found = false;
  app.run_on_main_and_wait([&] {
    platform::Window* window = app.window("main");
    if (!window) return;
    found = true;
    show_at_pointer(*window);
  });
  if (found) app.emit("open-new-prompt", nullptr);
}

void on_new_prompt_shortcut(platform::App& app, platform::ShortcutEvent event) {
  if (event == platform::ShortcutEvent::Released) new_prompt_action(app);
}

ShortcutBindings shortcut_bindings(platform::App& app) {
  return {platform::global_shortcuts(app), [&app](platform::ShortcutEvent event) { on_toggle_shortcut(app, event); },
          [&app](platform::ShortcutEvent event) { on_new_prompt_shortcut(app, event); }};
}

}  // namespace quillora
