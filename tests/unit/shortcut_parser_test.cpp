#include "shortcut_parser.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>

namespace quillora {
namespace {

using platform::Key;
using platform::KeyCombination;
constexpr unsigned C = platform::kControl, A = platform::kAlt, S = platform::kShift, W = platform::kSuper;

struct Case {
  const char* text;
  std::optional<KeyCombination> expected;
};

class ParseShortcut : public testing::TestWithParam<Case> {};

TEST_P(ParseShortcut, GivesTheCombination) {
  const Case& c = GetParam();
  EXPECT_EQ(parse_shortcut(c.text), c.expected) << "text: \"" << c.text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseShortcut,
    testing::Values(
        Case{"Ctrl+1", KeyCombination{C, Key::Digit1}}, Case{"Ctrl+Alt+N", KeyCombination{C | A, Key::KeyN}},
        // case and Unicode white space around tokens and plus signs
        Case{" ctrl + alt + n ", KeyCombination{C | A, Key::KeyN}},
        Case{"\u3000ctrl\u00a0+\u2028alt+\tn\u0085", KeyCombination{C | A, Key::KeyN}},
        // the full upper-case mapping: long s and dotless i are S and I
        Case{"\u017fhift+\u0131", KeyCombination{S, Key::KeyI}}, Case{"ctrl+e\u017fc", KeyCombination{C, Key::Escape}},
        // order does not matter, the last key wins, repeats add nothing
        Case{"N+Ctrl", KeyCombination{C, Key::KeyN}}, Case{"Ctrl+A+B", KeyCombination{C, Key::KeyB}},
        Case{"Ctrl+Ctrl+1", KeyCombination{C, Key::Digit1}},
        Case{"Control+Shift+Meta+Alt+Z", KeyCombination{C | S | W | A, Key::KeyZ}},
        Case{"Cmd+K", KeyCombination{W, Key::KeyK}}, Case{"Win+K", KeyCombination{W, Key::KeyK}},
        Case{"Meta+K", KeyCombination{W, Key::KeyK}},
        // unknown words are ignored
        Case{"Super+K", KeyCombination{W, Key::KeyK}}, Case{"ctrl+super+1", KeyCombination{C | W, Key::Digit1}},
        Case{"Command+K", KeyCombination{0, Key::KeyK}}, Case{"Option+AltGr+Return+K", KeyCombination{0, Key::KeyK}},
        Case{"F8", KeyCombination{0, Key::F8}}, Case{"A", KeyCombination{0, Key::KeyA}},
        Case{"f1", KeyCombination{0, Key::F1}}, Case{"F12", KeyCombination{0, Key::F12}},
        Case{"Up", KeyCombination{0, Key::ArrowUp}}, Case{"arrowdown", KeyCombination{0, Key::ArrowDown}},
        Case{"LEFT", KeyCombination{0, Key::ArrowLeft}}, Case{"ArrowRight", KeyCombination{0, Key::ArrowRight}},
        Case{"home", KeyCombination{0, Key::Home}}, Case{"End", KeyCombination{0, Key::End}},
        Case{"PageUp", KeyCombination{0, Key::PageUp}}, Case{"pagedown", KeyCombination{0, Key::PageDown}},
        Case{"Insert", KeyCombination{0, Key::Insert}}, Case{"Del", KeyCombination{0, Key::Delete}},
        Case{"delete", KeyCombination{0, Key::Delete}}, Case{"Esc", KeyCombination{0, Key::Escape}},
        Case{"Tab", KeyCombination{0, Key::Tab}}, Case{"Space", KeyCombination{0, Key::Space}},
        Case{"Enter", KeyCombination{0, Key::Enter}}, Case{"Backspace", KeyCombination{0, Key::Backspace}},
        Case{"Ctrl+F13+F2", KeyCombination{C, Key::F2}},
        // names no key
        Case{"", std::nullopt}, Case{"Ctrl+Alt", std::nullopt}, Case{"Ctrl+", std::nullopt},
        Case{"Ctrl++", std::nullopt}, Case{"Ctrl+Shift+!", std::nullopt}, Case{"Ctrl+Numpad1", std::nullopt},
        Case{"F13", std::nullopt}, Case{"F0", std::nullopt}, Case{"F01", std::nullopt}, Case{"Return", std::nullopt},
        Case{"Ctrl+ 1 2", std::nullopt}, Case{"\xff+Ctrl", std::nullopt},
        // white space that is not Unicode White_Space is part of the token
        Case{"\u200bA", std::nullopt},
        Case{"\x1f"
             "A",
             std::nullopt},
        // characters whose upper case is not plain ASCII never match
        Case{"\u00e1", std::nullopt}, Case{"\u212a", std::nullopt}));

struct ReservedCase {
  const char* text;
  bool reserved;
};

class ReservedShortcut : public testing::TestWithParam<ReservedCase> {};

TEST_P(ReservedShortcut, IsExactlyTheChordsEveryProgramNeeds) {
  const ReservedCase& c = GetParam();
  const auto combination = parse_shortcut(c.text);
  ASSERT_TRUE(combination) << c.text;
  EXPECT_EQ(is_reserved_shortcut(*combination), c.reserved) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Table, ReservedShortcut,
                         testing::Values(ReservedCase{"Alt+F4", true}, ReservedCase{"Alt+Tab", true},
                                         ReservedCase{"Ctrl+C", true}, ReservedCase{"ctrl + v", true},
                                         ReservedCase{"X+Control", true}, ReservedCase{"Ctrl+Z", true},
                                         ReservedCase{"Ctrl+Y", true}, ReservedCase{"Ctrl+A", true},
                                         ReservedCase{"Ctrl+S", true}, ReservedCase{"Ctrl+Shift+Z", true},
                                         // the same keys with another set of modifiers are free
                                         ReservedCase{"Ctrl+Alt+C", false}, ReservedCase{"Ctrl+Shift+C", false},
                                         ReservedCase{"C", false}, ReservedCase{"Super+C", false},
                                         ReservedCase{"Ctrl+F4", false}, ReservedCase{"Alt+Shift+Tab", false},
                                         ReservedCase{"Shift+Z", false}, ReservedCase{"Ctrl+Alt+Shift+Z", false},
                                         // the defaults and common choices
                                         ReservedCase{"Ctrl+1", false}, ReservedCase{"Ctrl+Alt+N", false},
                                         ReservedCase{"F8", false}));

// Our upper-casing must agree with the Unicode full mapping wherever the result could be a token
// (all ASCII); GLib's g_utf8_strup applies that mapping (special casing included) in the C locale.
TEST(TokenUpper, AgreesWithTheUnicodeMappingForEveryCodePoint) {
  for (gunichar c = 1; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char utf8[8] = {};
    g_unichar_to_utf8(c, utf8);
    gchar* expected = g_utf8_strup(utf8, -1);
    bool ascii = true;
    for (const char* p = expected; *p; ++p) ascii = ascii && static_cast<unsigned char>(*p) < 0x80;
    const std::string ours = token_upper(utf8);
    if (ascii) EXPECT_EQ(ours, expected) << "U+" << std::hex << c;
    else EXPECT_EQ(ours, utf8) << "U+" << std::hex << c;
    g_free(expected);
  }
}

}  // namespace
}  // namespace quillora
