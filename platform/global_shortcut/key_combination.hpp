#pragma once
// A global shortcut as the hotkey service sees it: a set of modifiers and exactly one key, the key
// named by its W3C UI Events `code` value.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillora::platform {

enum Modifier : unsigned {
  kControl = 1u << 0,
  kAlt = 1u << 1,
  kShift = 1u << 2,
  kSuper = 1u << 3,  // the Windows logo key
};

enum class Key {
  // clang-format off
  KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
  KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Home, End, PageUp, PageDown, Insert, Delete,
  Escape, Tab, Space, Enter, Backspace,
  // clang-format on
};

// 'A'..'Z', '0'..'9' and 1..12 to their keys.
Key letter_key(char upper);
Key digit_key(char digit);
Key function_key(int number);

// The W3C `code` name: "KeyA", "Digit1", "F5", "ArrowUp", ...
std::string_view key_code_name(Key key);

struct KeyCombination {
  unsigned modifiers = 0;  // Modifier bits
  Key key = Key::KeyA;
  bool operator==(const KeyCombination&) const = default;
};

// "Ctrl+Alt+KeyN": modifiers in a fixed order, then the key's code name.
std::string describe(const KeyCombination& combination);

enum class ShortcutEvent { Pressed, Released };
using ShortcutHandler = std::function<void(ShortcutEvent)>;

// What the shell needs of the hotkey service; tests put a fake behind it.
class HotkeyRegistry {
 public:
  virtual ~HotkeyRegistry() = default;
  // Registers `combination` system-wide; nullopt on success, else the error text. A combination that
  // this program or another one already holds fails with "HotKey already registered: " + describe().
  virtual std::optional<std::string> register_hotkey(const KeyCombination& combination, ShortcutHandler handler) = 0;
  // Removes every registration and forgets the handlers.
  virtual void unregister_all() = 0;
};

}  // namespace quillora::platform
