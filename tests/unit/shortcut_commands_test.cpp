#include "shortcut_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "shortcut_config.hpp"
#include "shortcut_parser.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using platform::KeyCombination;
using platform::ShortcutEvent;

// The hotkey service with the operating system left out: combinations in `taken` are held by
// "another program"; ours fail on a second registration, as the real service's own table makes them.
class FakeRegistry : public platform::HotkeyRegistry {
 public:
  std::optional<std::string> register_hotkey(const KeyCombination& combination,
                                             platform::ShortcutHandler handler) override {
    const std::string already = "HotKey already registered: " + platform::describe(combination);
    if (taken.count(platform::describe(combination))) return already;
    for (const auto& [held, _] : registered)
      if (held == combination) return already;
    registered.emplace_back(combination, std::move(handler));
    return std::nullopt;
  }
  void unregister_all() override { registered.clear(); }

  // The handler a press of `text` would reach, or nullptr.
  const platform::ShortcutHandler* handler_for(const std::string& text) const {
    const auto combination = parse_shortcut(text);
    for (const auto& [held, handler] : registered)
      if (combination && held == *combination) return &handler;
    return nullptr;
  }

  std::set<std::string> taken;
  std::vector<std::pair<KeyCombination, platform::ShortcutHandler>> registered;
};

class SetGlobalShortcut : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quillora-commands-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    file_ = dir_ / "config" / "shortcuts.json";
    ASSERT_EQ(register_toggle_shortcut(bindings_, "Ctrl+1"), std::nullopt);
    ASSERT_EQ(register_new_prompt_shortcut(bindings_, "Ctrl+Alt+N"), std::nullopt);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::optional<std::string> set(const std::string& type, const std::string& keys) {
    return set_global_shortcut(state_, bindings_, file_, type, keys);
  }
  std::string file_text() const {
    std::ifstream file(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  // Which action a press of `text` runs: "toggle", "new_prompt" or "" (nothing registered).
  std::string action_of(const std::string& text) {
    const auto* handler = registry_.handler_for(text);
    if (!handler) return "";
    last_action_.clear();
    (*handler)(ShortcutEvent::Released);
    return last_action_;
  }
  void expect_unchanged() {
    EXPECT_EQ(get_global_shortcuts(state_), (nlohmann::json{{"toggle", "Ctrl+1"}, {"new_prompt", "Ctrl+Alt+N"}}));
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_EQ(action_of("Ctrl+1"), "toggle");
    EXPECT_EQ(action_of("Ctrl+Alt+N"), "new_prompt");
    EXPECT_EQ(registry_.registered.size(), 2u);
  }

  fs::path dir_, file_;
  FakeRegistry registry_;
  std::string last_action_;
  ShortcutBindings bindings_{registry_, [this](ShortcutEvent) { last_action_ = "toggle"; },
                             [this](ShortcutEvent) { last_action_ = "new_prompt"; }};
  ShortcutState state_{"Ctrl+1", "Ctrl+Alt+N"};
};

TEST_F(SetGlobalShortcut, ChangesRegistrationStateAndFile) {
  EXPECT_EQ(set("toggle", " ctrl + alt + t "), std::nullopt);
  EXPECT_EQ(get_global_shortcuts(state_),
            (nlohmann::json{{"toggle", " ctrl + alt + t "}, {"new_prompt", "Ctrl+Alt+N"}}));
  EXPECT_EQ(file_text(), "{\n  \"toggle\": \" ctrl + alt + t \",\n  \"new_prompt\": \"Ctrl+Alt+N\"\n}");
  EXPECT_EQ(action_of("Ctrl+Alt+T"), "toggle");
  EXPECT_EQ(action_of("Ctrl+1"), "");
  EXPECT_EQ(action_of("Ctrl+Alt+N"), "new_prompt");

  EXPECT_EQ(set("new_prompt", "Shift+F2"), std::nullopt);
  EXPECT_EQ(file_text(), "{\n  \"toggle\": \" ctrl + alt + t \",\n  \"new_prompt\": \"Shift+F2\"\n}");
  EXPECT_EQ(action_of("Shift+F2"), "new_prompt");
}

TEST_F(SetGlobalShortcut, SameTextSucceedsAndWritesTheFile) {
  EXPECT_EQ(set("toggle", "Ctrl+1"), std::nullopt);
  EXPECT_EQ(file_text(), "{\n  \"toggle\": \"Ctrl+1\",\n  \"new_prompt\": \"Ctrl+Alt+N\"\n}");
  EXPECT_EQ(action_of("Ctrl+1"), "toggle");
}

struct FailureCase {
  const char* type;
  const char* keys;
  const char* taken;  // a combination another program holds, or ""
  const char* error;
};

class SetGlobalShortcutFailure : public SetGlobalShortcut, public testing::WithParamInterface<FailureCase> {};

TEST_P(SetGlobalShortcutFailure, LeavesEverythingAsItWas) {
  const FailureCase& c = GetParam();
  if (*c.taken) registry_.taken.insert(c.taken);
  EXPECT_EQ(set(c.type, c.keys), std::string(c.error));
  expect_unchanged();
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetGlobalShortcutFailure,
    testing::Values(FailureCase{"toggle", "Ctrl+Alt", "", "Invalid shortcut format"},
                    FailureCase{"toggle", "", "", "Invalid shortcut format"},
                    FailureCase{"new_prompt", "Ctrl++", "", "Invalid shortcut format"},
                    FailureCase{"toggle", "Ctrl+Shift+!", "", "Invalid shortcut format"},
                    FailureCase{"toggle", "Ctrl+Numpad1", "", "Invalid shortcut format"},
                    // the type is checked before anything is unregistered
                    FailureCase{"Toggle", "Ctrl+2", "", "Unknown shortcut type"},
                    FailureCase{"", "Ctrl+2", "", "Unknown shortcut type"},
                    // the toggle registration fails
                    FailureCase{"toggle", "Ctrl+2", "Ctrl+Digit2", "HotKey already registered: Ctrl+Digit2"},
                    // the new-prompt registration fails: another program's, or our own toggle
                    FailureCase{"new_prompt", "Alt+X", "Alt+KeyX", "HotKey already registered: Alt+KeyX"},
                    FailureCase{"new_prompt", "ctrl + 1", "", "HotKey already registered: Ctrl+Digit1"},
                    FailureCase{"toggle", "N+Alt+Ctrl", "", "HotKey already registered: Ctrl+Alt+KeyN"},
                    // chords every program needs are refused before anything is unregistered
                    FailureCase{"toggle", "Ctrl+C", "", "Reserved shortcut: Ctrl+KeyC"},
                    FailureCase{"new_prompt", " alt + f4 ", "", "Reserved shortcut: Alt+F4"},
                    FailureCase{"new_prompt", "Ctrl+Shift+Z", "", "Reserved shortcut: Ctrl+Shift+KeyZ"},
                    FailureCase{"Toggle", "Ctrl+V", "", "Reserved shortcut: Ctrl+KeyV"}));

// Another program takes a previous shortcut while it is released for the change, and the change fails.
struct LostCase {
  const char* type;
  const char* keys;
  std::set<std::string> taken;
  const char* error;
  const char* toggle;  // in the state and the file afterwards ("" and null when lost)
  const char* new_prompt;
};

class SetGlobalShortcutLostRestore : public SetGlobalShortcut, public testing::WithParamInterface<LostCase> {};

TEST_P(SetGlobalShortcutLostRestore, SaysSoAndStateAndFileNameOnlyWhatIsRegistered) {
  const LostCase& c = GetParam();
  registry_.taken = c.taken;
  EXPECT_EQ(set(c.type, c.keys), std::string(c.error));
  EXPECT_EQ(get_global_shortcuts(state_), (nlohmann::json{{"toggle", c.toggle}, {"new_prompt", c.new_prompt}}));
  const auto member = [](const char* text) { return *text ? std::optional<std::string>(text) : std::nullopt; };
  EXPECT_EQ(parse_shortcut_config(file_text()), (ShortcutConfig{member(c.toggle), member(c.new_prompt)}));
  EXPECT_EQ(action_of("Ctrl+1"), *c.toggle ? "toggle" : "");
  EXPECT_EQ(action_of("Ctrl+Alt+N"), *c.new_prompt ? "new_prompt" : "");
  EXPECT_EQ(registry_.registered.size(), std::size_t(*c.toggle != 0) + std::size_t(*c.new_prompt != 0));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetGlobalShortcutLostRestore,
    testing::Values(
        LostCase{"new_prompt",
                 "Alt+X",
                 {"Alt+KeyX", "Ctrl+Alt+KeyN"},
                 "HotKey already registered: Alt+KeyX. The previous shortcut Ctrl+Alt+N could not be restored: "
                 "HotKey already registered: Ctrl+Alt+KeyN",
                 "Ctrl+1",
                 ""},
        LostCase{"toggle",
                 "Ctrl+2",
                 {"Ctrl+Digit2", "Ctrl+Digit1"},
                 "HotKey already registered: Ctrl+Digit2. The previous shortcut Ctrl+1 could not be restored: "
                 "HotKey already registered: Ctrl+Digit1",
                 "",
                 "Ctrl+Alt+N"},
        LostCase{"toggle",
                 "Ctrl+2",
                 {"Ctrl+Digit2", "Ctrl+Digit1", "Ctrl+Alt+KeyN"},
                 "HotKey already registered: Ctrl+Digit2. The previous shortcut Ctrl+1 could not be restored: "
                 "HotKey already registered: Ctrl+Digit1. The previous shortcut Ctrl+Alt+N could not be restored: "
                 "HotKey already registered: Ctrl+Alt+KeyN",
                 "",
                 ""}));

TEST_F(SetGlobalShortcut, UnwritableFileKeepsTheNewShortcutsAndReportsTheError) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "config") << "a file where the folder should be";
  EXPECT_EQ(set("toggle", "Ctrl+2"), std::string("Not a directory"));
  EXPECT_EQ(state_.toggle(), "Ctrl+2");
  EXPECT_EQ(action_of("Ctrl+2"), "toggle");
  EXPECT_EQ(action_of("Ctrl+Alt+N"), "new_prompt");
}

TEST(GetGlobalShortcuts, AnswersBothTextsAsStored) {
  ShortcutState state{"\u017fhift+\u0131", ""};
  EXPECT_EQ(get_global_shortcuts(state), (nlohmann::json{{"toggle", "\u017fhift+\u0131"}, {"new_prompt", ""}}));
}

TEST(RegisterShortcut, TextThatNamesNoKeyOrAReservedChordIsRefusedBeforeTheService) {
  FakeRegistry registry;
  ShortcutBindings bindings{registry, [](ShortcutEvent) {}, [](ShortcutEvent) {}};
  EXPECT_EQ(register_toggle_shortcut(bindings, ""), std::string("Invalid shortcut format"));
  EXPECT_EQ(register_new_prompt_shortcut(bindings, "Ctrl+Alt"), std::string("Invalid shortcut format"));
  EXPECT_EQ(register_toggle_shortcut(bindings, "Alt+Tab"), std::string("Reserved shortcut: Alt+Tab"));
  EXPECT_TRUE(registry.registered.empty());
}

struct StartupCase {
  std::optional<std::string> toggle, new_prompt;  // in the file (nullopt: absent)
  const char* chosen_toggle;
  const char* chosen_new_prompt;
  std::vector<std::string> notes;
};

class StartupShortcutsTable : public testing::TestWithParam<StartupCase> {};

TEST_P(StartupShortcutsTable, FallsBackPerEntryAndSaysWhy) {
  const StartupCase& c = GetParam();
  const StartupShortcuts chosen = startup_shortcuts(ShortcutConfig{c.toggle, c.new_prompt});
  EXPECT_EQ(chosen.toggle, c.chosen_toggle);
  EXPECT_EQ(chosen.new_prompt, c.chosen_new_prompt);
  EXPECT_EQ(chosen.notes, c.notes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartupShortcutsTable,
    testing::Values(
        StartupCase{std::nullopt, std::nullopt, "Ctrl+1", "Ctrl+Alt+N", {}},
        // texts are kept as written, even those that name no key (registration refuses them)
        StartupCase{" ctrl + 2 ", "Ctrl+Alt", " ctrl + 2 ", "Ctrl+Alt", {}},
        StartupCase{"Ctrl+C",
                    std::nullopt,
                    "Ctrl+1",
                    "Ctrl+Alt+N",
                    {"shortcuts.json: the toggle shortcut Ctrl+C is kept for every program; using Ctrl+1 instead"}},
        StartupCase{
            "Ctrl+2",
            "alt+f4",
            "Ctrl+2",
            "Ctrl+Alt+N",
            {"shortcuts.json: the new_prompt shortcut alt+f4 is kept for every program; using Ctrl+Alt+N instead"}},
        // one chord for both: the entry away from its own default gives way
        StartupCase{
            "Ctrl+1",
            "ctrl+1",
            "Ctrl+1",
            "Ctrl+Alt+N",
            {"shortcuts.json: the new_prompt shortcut ctrl+1 is the toggle shortcut too; using Ctrl+Alt+N instead"}},
        StartupCase{
            "N+Alt+Ctrl",
            std::nullopt,
            "Ctrl+1",
            "Ctrl+Alt+N",
            {"shortcuts.json: the toggle shortcut N+Alt+Ctrl is the new_prompt shortcut too; using Ctrl+1 instead"}},
        StartupCase{
            "F9",
            "F9",
            "F9",
            "Ctrl+Alt+N",
            {"shortcuts.json: the new_prompt shortcut F9 is the toggle shortcut too; using Ctrl+Alt+N instead"}},
        // neither on its default, and the new-prompt default is the toggle's chord: both defaults
        StartupCase{
            "Ctrl+Alt+N",
            "Ctrl+Alt+N",
            "Ctrl+1",
            "Ctrl+Alt+N",
            {"shortcuts.json: the toggle shortcut Ctrl+Alt+N is the new_prompt shortcut too; using Ctrl+1 instead"}},
        // the two defaults swapped are two chords: kept
        StartupCase{"Ctrl+Alt+N", "Ctrl+1", "Ctrl+Alt+N", "Ctrl+1", {}},
        // a reserved entry falls back first, and its default may then meet the other entry
        StartupCase{
            "Ctrl+S",
            "Ctrl+1",
            "Ctrl+1",
            "Ctrl+Alt+N",
            {"shortcuts.json: the toggle shortcut Ctrl+S is kept for every program; using Ctrl+1 instead",
             "shortcuts.json: the new_prompt shortcut Ctrl+1 is the toggle shortcut too; using Ctrl+Alt+N instead"}}));

}  // namespace
}  // namespace quillora
