#pragma once
// Key-combination text ("Ctrl+Alt+N") to the combination the hotkey service registers.

#include <optional>
#include <string>
#include <string_view>

#include "global_shortcut/key_combination.hpp"

namespace quillora {

// Splits at "+", trims each piece of Unicode white space, upper-cases it with the full Unicode
// mapping and looks it up: modifiers accumulate, the last key wins, anything else is ignored.
// Nothing when no piece names a key.
std::optional<platform::KeyCombination> parse_shortcut(std::string_view text);

// Alt+F4, Alt+Tab, Ctrl+C, Ctrl+V, Ctrl+X, Ctrl+Z, Ctrl+Y, Ctrl+A, Ctrl+S and Ctrl+Shift+Z, exactly
// (Ctrl+Alt+C is not one): keys every program needs, never to be grabbed system-wide.
bool is_reserved_shortcut(const platform::KeyCombination& combination);

// The Unicode full upper-case form of `text` where it can matter for the token table: ASCII letters,
// and the few other characters whose upper case is ASCII (long s, dotless i, sharp s, ligatures).
// Every other character is kept as it is, so it can never match a token.
std::string token_upper(std::string_view text);

// `text` without leading and trailing Unicode white space (the White_Space property).
std::string_view trim_unicode_space(std::string_view text);

}  // namespace quillora
