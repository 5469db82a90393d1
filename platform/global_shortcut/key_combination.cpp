/*
 * Maps Key values to their W3C code names and builds readable shortcut text. kCodeNames is indexed
 * by a Key's numeric value, so its entries must keep the same order as the Key enumerators. The
 * letter, digit and function-key helpers rely on that same ordering. describe joins the set
 * modifier names and the key's name.
 */
#include "global_shortcut/key_combination.hpp"

#include <array>

namespace quillora::platform {
namespace {

constexpr std::array<std::string_view, 63> kCodeNames = {
    "KeyA",   "KeyB",     "KeyC",   "KeyD",    "KeyE",      "KeyF",      "KeyG",       "KeyH",   "KeyI",
    "KeyJ",   "KeyK",     "KeyL",   "KeyM",    "KeyN",      "KeyO",      "KeyP",       "KeyQ",   "KeyR",
    "KeyS",   "KeyT",     "KeyU",   "KeyV",    "KeyW",      "KeyX",      "KeyY",       "KeyZ",   "Digit0",
    "Digit1", "Digit2",   "Digit3", "Digit4",  "Digit5",    "Digit6",    "Digit7",     "Digit8", "Digit9",
    "F1",     "F2",       "F3",     "F4",      "F5",        "F6",        "F7",         "F8",     "F9",
    "F10",    "F11",      "F12",    "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home",   "End",
    "PageUp", "PageDown", "Insert", "Delete",  "Escape",    "Tab",       "Space",      "Enter",  "Backspace",
};
// Only the count is checked here; a reordered entry would still compile but give the wrong name
// for that key.
static_assert(static_cast<std::size_t>(Key::Backspace) + 1 == kCodeNames.size());

}  // namespace

// Callers pass 'A'..'Z', '0'..'9' and 1..12. The result is found by offset from the group's first
// enumerator, for example 'C' gives KeyA + 2 = KeyC, and function_key(5) gives F1 + 4 = F5.
Key letter_key(char upper) { return static_cast<Key>(static_cast<int>(Key::KeyA) + (upper - 'A')); }
Key digit_key(char digit) { return static_cast<Key>(static_cast<int>(Key::Digit0) + (digit - '0')); }
Key function_key(int number) { return static_cast<Key>(static_cast<int>(Key::F1) + (number - 1)); }

std::string_view key_code_name(Key key) { return kCodeNames[static_cast<std::size_t>(key)]; }

// Modifiers always come out as Ctrl, Alt, Shift, Super, whatever bits are set, so kShift|kControl
// with Key::KeyN gives "Ctrl+Shift+KeyN".
std::string describe(const KeyCombination& combination) {
  std::string text;
  if (combination.modifiers & kControl) text += "Ctrl+";
  if (combination.modifiers & kAlt) text += "Alt+";
  if (combination.modifiers & kShift) text += "Shift+";
  if (combination.modifiers & kSuper) text += "Super+";
  text += key_code_name(combination.key);
  return text;
}

}  // namespace quillora::platform
