#include "shortcut_actions.hpp"

#include <chrono>
#include <thread>

#include "global_shortcut/global_shortcut_service.hpp"
#include "input/keyboard.hpp"
#include "placement.hpp"
#include "webview/window.hpp"

namespace quillora {
namespace {

using namespace std::chrono_literals;

// Time for the foreground program to put its selection on the clipboard.
constexpr auto kClipboardWait = 100ms;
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
    if (window->is_visible() && !window->is_minimized())
      window->hide();
    else
      show_at_pointer(*window);
  });
}

void new_prompt_action(platform::App& app) {
  platform::send_copy_chord(kModifierWait);
  std::this_thread::sleep_for(kClipboardWait);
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
