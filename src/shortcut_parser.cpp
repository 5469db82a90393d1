/*
 * Turns key-combination text into a platform::KeyCombination. Each '+'-separated piece is trimmed
 * of Unicode white space by decoding it one code point at a time, upper-cased only as far as the
 * token table can tell, then looked up as a letter, digit, function key or named token. Malformed
 * UTF-8 decodes as U+FFFD, which is neither space nor a token, so bad bytes only leave a piece
 * unmatched. is_reserved_shortcut is a separate exact check against a fixed chord list.
 */
#include "shortcut_parser.hpp"

#include <array>
#include <utility>

namespace quillora {
namespace {

using platform::Key;

// Decodes one UTF-8 sequence at `text[at]`; returns the code point and its length. A malformed
// byte decodes as U+FFFD of length 1, which matches nothing.
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (length == 0 || at + length > text.size()) return {U'\uFFFD', 1};
  // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  char32_t code = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {U'\uFFFD', 1};
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Rejects overlong forms, e.g. E0 80 80 builds 0, below the 0x800 a three-byte form needs, as
  // well as values past 0x10FFFF and surrogates.
  const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < minimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {U'\uFFFD', 1};
  return {code, length};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Characters outside ASCII whose full upper-case mapping is all ASCII (Unicode 15 SpecialCasing and
// UnicodeData); every other non-ASCII character upper-cases to something that matches no token.
const char* ascii_upper(char32_t c) {
  switch (c) {
    case 0x00DF: return "SS";  // sharp s
    case 0x0131: return "I";   // dotless i
    case 0x017F: return "S";   // long s
    case 0xFB00: return "FF";
    case 0xFB01: return "FI";
    case 0xFB02: return "FL";
    case 0xFB03: return "FFI";
    case 0xFB04: return "FFL";
    case 0xFB05: return "ST";
    case 0xFB06: return "ST";
    default: return nullptr;
  }
}

struct Token {
  // Nonzero marks a modifier, whose key field parse_shortcut never reads.
  unsigned modifier;  // 0 for a key
  Key key;
};

struct NamedToken {
  std::string_view name;
  Token token;
};

// Names are compared after token_upper, so "ctrl", "Ctrl" and "CTRL" all match the CTRL entry.
constexpr std::array<NamedToken, 29> kNamedTokens = {{
    {"CTRL", {platform::kControl, Key::KeyA}},
    {"CONTROL", {platform::kControl, Key::KeyA}},
    {"ALT", {platform::kAlt, Key::KeyA}},
    {"SHIFT", {platform::kShift, Key::KeyA}},
    {"CMD", {platform::kSuper, Key::KeyA}},
    {"WIN", {platform::kSuper, Key::KeyA}},
    {"META", {platform::kSuper, Key::KeyA}},
    {"SUPER", {platform::kSuper, Key::KeyA}},
    {"UP", {0, Key::ArrowUp}},
    {"ARROWUP", {0, Key::ArrowUp}},
    {"DOWN", {0, Key::ArrowDown}},
    {"ARROWDOWN", {0, Key::ArrowDown}},
    {"LEFT", {0, Key::ArrowLeft}},
    {"ARROWLEFT", {0, Key::ArrowLeft}},
    {"RIGHT", {0, Key::ArrowRight}},
    {"ARROWRIGHT", {0, Key::ArrowRight}},
    {"HOME", {0, Key::Home}},
    {"END", {0, Key::End}},
    {"PAGEUP", {0, Key::PageUp}},
    {"PAGEDOWN", {0, Key::PageDown}},
    {"INSERT", {0, Key::Insert}},
    {"DELETE", {0, Key::Delete}},
    {"DEL", {0, Key::Delete}},
    {"ESCAPE", {0, Key::Escape}},
    {"ESC", {0, Key::Escape}},
    {"TAB", {0, Key::Tab}},
    {"SPACE", {0, Key::Space}},
    {"ENTER", {0, Key::Enter}},
    {"BACKSPACE", {0, Key::Backspace}},
}};

// `token` is already trimmed and upper-cased.
std::optional<Token> lookup(std::string_view token) {
  // Single letters and digits map directly; "F10" to "F12" take 10 plus the last digit, e.g. "F11"
  // gives 11, and "F1" to "F9" take their one digit. "F0" falls through and matches nothing.
  if (token.size() == 1 && token[0] >= 'A' && token[0] <= 'Z') return Token{0, platform::letter_key(token[0])};
  if (token.size() == 1 && token[0] >= '0' && token[0] <= '9') return Token{0, platform::digit_key(token[0])};
  if (token == "F10" || token == "F11" || token == "F12") return Token{0, platform::function_key(10 + token[2] - '0')};
  if (token.size() == 2 && token[0] == 'F' && token[1] >= '1' && token[1] <= '9')
    return Token{0, platform::function_key(token[1] - '0')};
  for (const auto& entry : kNamedTokens)
    if (entry.name == token) return entry.token;
  return std::nullopt;
}

// Chords every program relies on (copy, paste, cut, undo, redo, select all, save, switching and
// closing windows): a global grab of one would take it from all of them.
constexpr std::array<platform::KeyCombination, 10> kReserved = {{
    {platform::kAlt, Key::F4},
    {platform::kAlt, Key::Tab},
    {platform::kControl, Key::KeyC},
    {platform::kControl, Key::KeyV},
    {platform::kControl, Key::KeyX},
    {platform::kControl, Key::KeyZ},
    {platform::kControl, Key::KeyY},
    {platform::kControl, Key::KeyA},
    {platform::kControl, Key::KeyS},
    {platform::kControl | platform::kShift, Key::KeyZ},
}};

}  // namespace

bool is_reserved_shortcut(const platform::KeyCombination& combination) {
  // Equality compares modifiers and key together, so a reserved key with an extra modifier is not
  // refused.
  for (const auto& reserved : kReserved)
    if (reserved == combination) return true;
  return false;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [code, length] = decode(text, begin);
    if (!is_white_space(code)) break;
    begin += length;
  }
  // end only moves past non-space characters, so trailing space is dropped and an all-space text
  // gives an empty view.
  std::size_t end = begin;  // end of the last non-space character
  for (std::size_t at = begin; at < text.size();) {
    auto [code, length] = decode(text, at);
    at += length;
    if (!is_white_space(code)) end = at;
  }
  return text.substr(begin, end - begin);
}

std::string token_upper(std::string_view text) {
  std::string upper;
  for (std::size_t at = 0; at < text.size();) {
    auto [code, length] = decode(text, at);
    // ASCII letters and the mapped characters are upper-cased; everything else is copied byte for
    // byte, e.g. "ſhift" with a long s gives "SHIFT" and "ß" gives "SS".
    if (code >= 'a' && code <= 'z') upper += static_cast<char>(code - 'a' + 'A');
    else if (const char* mapped = ascii_upper(code)) upper += mapped;
    else upper.append(text.substr(at, length));
    at += length;
  }
  return upper;
}

// E.g. " ctrl + alt + n " gives Ctrl and Alt with key N; "Ctrl+A+B" keeps B; "Ctrl+Foo+1" ignores
// Foo; "Ctrl+Shift" names no key and gives nothing. '+' itself can never be a key because it
// always splits.
std::optional<platform::KeyCombination> parse_shortcut(std::string_view text) {
  unsigned modifiers = 0;
  std::optional<Key> key;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    const std::string_view piece = text.substr(start, plus == std::string_view::npos ? text.npos : plus - start);
    if (auto token = lookup(token_upper(trim_unicode_space(piece)))) {
      // Modifiers are OR'd, so "Ctrl+Ctrl+1" equals "Ctrl+1".
      if (token->modifier) modifiers |= token->modifier;
      else key = token->key;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!key) return std::nullopt;
  return platform::KeyCombination{modifiers, *key};
}

}  // namespace quillora
