/*
 * Runs once when the loop is ready. It reads the saved shortcuts, falling back to defaults, and
 * prints the notes from resolving them. It stores both shortcuts in ShortcutState, registers them
 * and builds the tray with the same texts. Finally it shows the main window unless the app was
 * started with "--hidden".
 */
#include "setup.hpp"

#include <iostream>
#include <stdexcept>

#include "run.hpp"
#include "shortcut_actions.hpp"
#include "shortcut_commands.hpp"
#include "shortcut_config.hpp"
#include "shortcut_state.hpp"
#include "tray.hpp"
#include "webview/window.hpp"

namespace quillora {

void setup_app(platform::App& app) {
  // A missing or unreadable file gives an empty config, which startup_shortcuts fills with the
  // defaults.
  const auto config =
      read_shortcuts_file(shortcuts_file_path(app.context().config.identity.identifier)).value_or(ShortcutConfig{});
  const auto [toggle, new_prompt, notes] = startup_shortcuts(config);
  // Each note says which stored shortcut was replaced and why.
  for (const std::string& note : notes) std::cerr << "quillora: " << note << "\n";

  auto& state = app.state<ShortcutState>();
  // The state is set before registration, so it already holds these texts if a registration below
  // throws.
  state.set_toggle(toggle);
  state.set_new_prompt(new_prompt);

  const ShortcutBindings bindings = shortcut_bindings(app);
  if (auto error = register_toggle_shortcut(bindings, toggle)) throw std::runtime_error(*error);
  if (auto error = register_new_prompt_shortcut(bindings, new_prompt)) throw std::runtime_error(*error);

  build_tray(app, toggle, new_prompt);

  // The log-on start passes "--hidden" and stays in the tray.
  if (!started_hidden(app.options().args)) {
    if (platform::Window* window = app.window("main")) {
      window->show();
      window->focus();
    }
  }
}

}  // namespace quillora
