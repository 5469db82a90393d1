#pragma once
// Registering the two shortcuts and the page's commands `get_global_shortcuts` and
// `set_global_shortcut`. Platform-free: the hotkey service and the file path come in from outside.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "global_shortcut/key_combination.hpp"
#include "shortcut_config.hpp"
#include "shortcut_state.hpp"

namespace quillora {

// The hotkey service and the handlers the two shortcuts get.
struct ShortcutBindings {
  platform::HotkeyRegistry& registry;
  platform::ShortcutHandler on_toggle;
  platform::ShortcutHandler on_new_prompt;
};

// "Reserved shortcut: Ctrl+KeyC": the refusal of a chord every program relies on (is_reserved_shortcut).
std::string reserved_shortcut_error(const platform::KeyCombination& combination);

// The texts the start registers: the file's, or the default of an entry that is absent, reserved, or
// the other entry's chord too (then the entry that is not on its own default gives way). `notes`
// says, one line each, which entry fell back and why.
struct StartupShortcuts {
  std::string toggle;
  std::string new_prompt;
  std::vector<std::string> notes;
};
StartupShortcuts startup_shortcuts(const ShortcutConfig& config);

// Parse `text` and register it; nothing on success, else "Invalid shortcut format", the reserved
// refusal or the service's text.
std::optional<std::string> register_toggle_shortcut(const ShortcutBindings& bindings, const std::string& text);
std::optional<std::string> register_new_prompt_shortcut(const ShortcutBindings& bindings, const std::string& text);

// {"toggle": ..., "new_prompt": ...}
nlohmann::json get_global_shortcuts(const ShortcutState& state);

// Changes one shortcut: registers both anew, stores the text and rewrites `file`. Nothing on
// success, else the error text. A failed registration puts back the shortcuts in force before the
// call, so what is registered always matches the state and the file. Should a previous shortcut
// itself fail to come back (another program took it meanwhile), the answer says so, and the state
// (an empty text) and the file (null) no longer name it.
std::optional<std::string> set_global_shortcut(ShortcutState& state, const ShortcutBindings& bindings,
                                               const std::filesystem::path& file, const std::string& shortcut_type,
                                               const std::string& keys);

}  // namespace quillora
