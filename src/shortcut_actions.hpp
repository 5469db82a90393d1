#pragma once
// What the two global shortcuts do: toggle the window, and capture the selection into a new prompt.

#include "core/app.hpp"
#include "global_shortcut/key_combination.hpp"
#include "shortcut_commands.hpp"

namespace quillora {

// Both actions run on the key's release, on the hotkey service's release thread; a press does nothing.
void on_toggle_shortcut(platform::App& app, platform::ShortcutEvent event);
void on_new_prompt_shortcut(platform::App& app, platform::ShortcutEvent event);

// Copy chord, 100 ms for the clipboard to fill, the window at the pointer, then "open-new-prompt".
// Any thread but the main one, which it would hold for up to 600 ms.
void new_prompt_action(platform::App& app);

// The window at the pointer, shown and focused. Any thread.
void show_main_window_at_pointer(platform::App& app);

// The hotkey service of `app` with the two handlers above.
ShortcutBindings shortcut_bindings(platform::App& app);

}  // namespace quillora
