#include "shortcut_commands.hpp"

#include <tuple>

#include "shortcut_config.hpp"
#include "shortcut_parser.hpp"

namespace quillora {
namespace {

std::optional<std::string> register_text(platform::HotkeyRegistry& registry, const std::string& text,
                                         const platform::ShortcutHandler& handler) {
  auto combination = parse_shortcut(text);
  if (!combination) return "Invalid shortcut format";
  if (is_reserved_shortcut(*combination)) return reserved_shortcut_error(*combination);
  return registry.register_hotkey(*combination, handler);
}

std::optional<std::string> register_both(const ShortcutBindings& bindings, const std::string& toggle,
                                         const std::string& new_prompt) {
  if (auto error = register_toggle_shortcut(bindings, toggle)) return error;
  return register_new_prompt_shortcut(bindings, new_prompt);
}

// A previous shortcut and why it could not be registered again (nothing when it was).
struct Restored {
  const std::string& text;
  const std::optional<std::string>& error;
};

// Another program took a previous shortcut between its release and its restore: that shortcut is
// now registered nowhere. The state holds an empty text for it and the file null (its default at the
// next start), so neither claims a registration that is gone; the answer says what was lost.
std::string lost_previous(ShortcutState& state, const std::filesystem::path& file, const std::string& error,
                          Restored toggle, Restored new_prompt) {
  std::string message = error;
  ShortcutConfig saved;
  for (const auto& [restored, set, member] :
       {std::tuple{toggle, &ShortcutState::set_toggle, &saved.toggle},
        std::tuple{new_prompt, &ShortcutState::set_new_prompt, &saved.new_prompt}}) {
    if (!restored.error) {
      *member = restored.text;
      continue;
    }
    (state.*set)("");
    message += ". The previous shortcut " + restored.text + " could not be restored: " + *restored.error;
  }
  if (auto written = write_shortcuts_file(file, format_shortcut_config(saved)))
    message += ". The shortcuts file could not be written: " + *written;
  return message;
}

// Whether both texts name the same combination (false when either names none).
bool same_chord(const std::string& a, const std::string& b) {
  const auto first = parse_shortcut(a);
  return first && first == parse_shortcut(b);
}

}  // namespace

std::string reserved_shortcut_error(const platform::KeyCombination& combination) {
  return "Reserved shortcut: " + platform::describe(combination);
}

StartupShortcuts startup_shortcuts(const ShortcutConfig& config) {
  StartupShortcuts chosen{config.toggle.value_or(kDefaultToggle), config.new_prompt.value_or(kDefaultNewPrompt), {}};
  struct Entry {
    const char* name;
    std::string& text;
    const char* fallback;
  };
  Entry toggle{"toggle", chosen.toggle, kDefaultToggle}, new_prompt{"new_prompt", chosen.new_prompt, kDefaultNewPrompt};
  const auto fall_back = [&](Entry& entry, const std::string& why) {
    chosen.notes.push_back("shortcuts.json: the " + std::string(entry.name) + " shortcut " + entry.text + " " + why +
                           "; using " + entry.fallback + " instead");
    entry.text = entry.fallback;
  };
  for (Entry* entry : {&toggle, &new_prompt}) {
    const auto combination = parse_shortcut(entry->text);
    if (combination && is_reserved_shortcut(*combination)) fall_back(*entry, "is kept for every program");
  }
  if (same_chord(toggle.text, new_prompt.text)) {
    // The entry away from its own default gives way; the two defaults are two chords.
    const bool toggle_gives_way = same_chord(new_prompt.text, kDefaultNewPrompt);
    Entry& moved = toggle_gives_way ? toggle : new_prompt;
    fall_back(moved, std::string("is the ") + (toggle_gives_way ? new_prompt : toggle).name + " shortcut too");
  }
  return chosen;
}

std::optional<std::string> register_toggle_shortcut(const ShortcutBindings& bindings, const std::string& text) {
  return register_text(bindings.registry, text, bindings.on_toggle);
}

std::optional<std::string> register_new_prompt_shortcut(const ShortcutBindings& bindings, const std::string& text) {
  return register_text(bindings.registry, text, bindings.on_new_prompt);
}

nlohmann::json get_global_shortcuts(const ShortcutState& state) {
  return {{"toggle", state.toggle()}, {"new_prompt", state.new_prompt()}};
}

std::optional<std::string> set_global_shortcut(ShortcutState& state, const ShortcutBindings& bindings,
                                               const std::filesystem::path& file, const std::string& shortcut_type,
                                               const std::string& keys) {
  const auto combination = parse_shortcut(keys);
  if (!combination) return "Invalid shortcut format";
  if (is_reserved_shortcut(*combination)) return reserved_shortcut_error(*combination);
  // Checked before anything is unregistered, so a bad type leaves both shortcuts working.
  const bool is_toggle = shortcut_type == "toggle";
  if (!is_toggle && shortcut_type != "new_prompt") return "Unknown shortcut type";

  const std::string old_toggle = state.toggle();
  const std::string old_new_prompt = state.new_prompt();
  bindings.registry.unregister_all();
  const std::string& toggle = is_toggle ? keys : old_toggle;
  const std::string& new_prompt = is_toggle ? old_new_prompt : keys;
  if (auto error = register_both(bindings, toggle, new_prompt)) {
    // Put back what worked before, so the state and the file still tell what is registered.
    bindings.registry.unregister_all();
    const auto toggle_back = register_toggle_shortcut(bindings, old_toggle);
    const auto new_prompt_back = register_new_prompt_shortcut(bindings, old_new_prompt);
    if (!toggle_back && !new_prompt_back) return error;
    return lost_previous(state, file, *error, {old_toggle, toggle_back}, {old_new_prompt, new_prompt_back});
  }

  if (is_toggle) state.set_toggle(keys);
  else state.set_new_prompt(keys);
  const auto [saved_toggle, saved_new_prompt] = state.both();
  return write_shortcuts_file(file, format_shortcut_config(saved_toggle, saved_new_prompt));
}

}  // namespace quillora
