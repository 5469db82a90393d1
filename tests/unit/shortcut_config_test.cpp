#include "shortcut_config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

namespace quillora {
namespace {

namespace fs = std::filesystem;

struct ReadCase {
  const char* name;
  std::string text;
  std::optional<ShortcutConfig> expected;
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c) { return out << c.name; }

class ReadShortcutConfig : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadShortcutConfig, ReadsOrRefuses) {
  const ReadCase& c = GetParam();
  std::string error;
  const auto config = parse_shortcut_config(c.text, &error);
  EXPECT_EQ(config, c.expected) << c.name;
  EXPECT_EQ(error.empty(), config.has_value()) << c.name << ": " << error;
}

const ShortcutConfig kBoth{"Ctrl+2", "Alt+X"};

INSTANTIATE_TEST_SUITE_P(
    Table, ReadShortcutConfig,
    testing::Values(
        ReadCase{"written form", "{\n  \"toggle\": \"Ctrl+2\",\n  \"new_prompt\": \"Alt+X\"\n}", kBoth},
        ReadCase{"members in any order", R"({"new_prompt":"Alt+X","toggle":"Ctrl+2"})", kBoth},
        ReadCase{"surrounding white space", " \t\r\n{\"toggle\":\"Ctrl+2\",\"new_prompt\":\"Alt+X\"} \n", kBoth},
        ReadCase{"only toggle", R"({"toggle": "Ctrl+2"})", ShortcutConfig{"Ctrl+2", std::nullopt}},
        ReadCase{"null reads as absent", R"({"toggle": null, "new_prompt": "Alt+X"})",
                 ShortcutConfig{std::nullopt, "Alt+X"}},
        ReadCase{"empty object", "{}", ShortcutConfig{}},
        ReadCase{"empty string is a text", R"({"toggle": ""})", ShortcutConfig{"", std::nullopt}},
        ReadCase{"array", R"(["Ctrl+2", "Alt+X"])", kBoth},
        ReadCase{"array with null", R"(["Ctrl+2", null])", ShortcutConfig{"Ctrl+2", std::nullopt}},
        ReadCase{"escapes decoded", R"({"toggle": "C\u0074rl+\"\\\/\b\f\n\r\t\ud83d\ude00"})",
                 ShortcutConfig{"Ctrl+\"\\/\b\f\n\r\t\xF0\x9F\x98\x80", std::nullopt}},
        ReadCase{"escaped key matches", R"({"tog\u0067le": "Ctrl+2"})", ShortcutConfig{"Ctrl+2", std::nullopt}},
        ReadCase{"non-ASCII kept", "{\"toggle\": \"\u017fhift+\u0131\"}",
                 ShortcutConfig{"\u017fhift+\u0131", std::nullopt}},
        ReadCase{"extra members skipped",
                 R"({"x": {"a": [1, -2.5e+3, true, false, null, "s", {}, []]}, "toggle": "Ctrl+2", "y": 0})",
                 ShortcutConfig{"Ctrl+2", std::nullopt}},
        ReadCase{"extra member repeated", R"({"x": 1, "x": 2})", ShortcutConfig{}},
        ReadCase{"keys compared with case", R"({"Toggle": 5, "toggle": "Ctrl+2"})",
                 ShortcutConfig{"Ctrl+2", std::nullopt}},
        // errors
        ReadCase{"empty text", "", std::nullopt}, ReadCase{"only white space", "  \n", std::nullopt},
        ReadCase{"repeated member", R"({"toggle": "Ctrl+2", "toggle": "Ctrl+3"})", std::nullopt},
        ReadCase{"repeated null member", R"({"new_prompt": null, "new_prompt": null})", std::nullopt},
        ReadCase{"number member", R"({"toggle": 1})", std::nullopt},
        ReadCase{"object member", R"({"new_prompt": {}})", std::nullopt},
        ReadCase{"trailing text", R"({"toggle": "Ctrl+2"} x)", std::nullopt},
        ReadCase{"two values", "{} {}", std::nullopt}, ReadCase{"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
        ReadCase{"one-element array", R"(["Ctrl+2"])", std::nullopt},
        ReadCase{"three-element array", R"(["a", "b", "c"])", std::nullopt},
        ReadCase{"empty array", "[]", std::nullopt}, ReadCase{"array with a number", R"(["a", 2])", std::nullopt},
        ReadCase{"string value", R"("Ctrl+1")", std::nullopt}, ReadCase{"null value", "null", std::nullopt},
        ReadCase{"trailing comma", R"({"toggle": "a",})", std::nullopt},
        ReadCase{"single quotes", "{'toggle': 'a'}", std::nullopt},
        ReadCase{"unterminated", R"({"toggle": "a")", std::nullopt},
        ReadCase{"raw control character", "{\"toggle\": \"a\tb\"}", std::nullopt},
        ReadCase{"bad escape", R"({"toggle": "\x41"})", std::nullopt},
        ReadCase{"lone surrogate", R"({"toggle": "\ud800"})", std::nullopt},
        ReadCase{"invalid UTF-8", "{\"toggle\": \"\xC3\x28\"}", std::nullopt},
        ReadCase{"invalid UTF-8 in a skipped member", "{\"x\": \"\xFF\"}", std::nullopt},
        ReadCase{"bad number in a skipped member", R"({"x": 01})", std::nullopt},
        ReadCase{"bad literal in a skipped member", R"({"x": tru})", std::nullopt},
        ReadCase{"unclosed skipped member", R"({"x": [1, 2)", std::nullopt},
        ReadCase{"mismatched brackets", R"({"x": [1}])", std::nullopt},
        ReadCase{"white space other than JSON's", "\u00a0{}", std::nullopt}));

TEST(ReadShortcutConfigDepth, DeeplyNestedSkippedMemberNeitherCrashesNorFails) {
  const std::size_t depth = 2'000'000;
  std::string text = R"({"toggle": "Ctrl+2", "deep": )";
  for (std::size_t i = 0; i < depth; ++i) text += i % 2 ? "{\"k\":" : "[";
  text += "0";
  for (std::size_t i = depth; i-- > 0;) text += i % 2 ? "}" : "]";
  text += "}";
  EXPECT_EQ(parse_shortcut_config(text), (ShortcutConfig{"Ctrl+2", std::nullopt}));
  text.pop_back();  // the same, left open
  EXPECT_EQ(parse_shortcut_config(text), std::nullopt);
}

TEST(FormatShortcutConfig, DefaultsAreThe54ByteFile) {
  const std::string text = format_shortcut_config("Ctrl+1", "Ctrl+Alt+N");
  EXPECT_EQ(text, "{\n  \"toggle\": \"Ctrl+1\",\n  \"new_prompt\": \"Ctrl+Alt+N\"\n}");
  EXPECT_EQ(text.size(), 54u);
}

TEST(FormatShortcutConfig, EscapesAsJsonAndKeepsNonAscii) {
  const std::string text =
      format_shortcut_config(std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\0", 15), "\u017fhift+\u00e9 \xF0\x9F\x98\x80");
  EXPECT_EQ(text,
            "{\n  \"toggle\": \"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\\u0000\",\n"
            "  \"new_prompt\": \"\u017fhift+\u00e9 \xF0\x9F\x98\x80\"\n}");
  // What is written reads back as the same texts.
  EXPECT_EQ(parse_shortcut_config(text), (ShortcutConfig{std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\0", 15),
                                                         "\u017fhift+\u00e9 \xF0\x9F\x98\x80"}));
}

class ShortcutsFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quillora-shortcuts-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  static std::string read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  fs::path dir_;
};

TEST_F(ShortcutsFile, WriteCreatesTheFoldersAndReplacesTheFile) {
  const fs::path path = dir_ / "a" / "b" / "shortcuts.json";
  EXPECT_EQ(write_shortcuts_file(path, "first"), std::nullopt);
  EXPECT_EQ(write_shortcuts_file(path, format_shortcut_config("Ctrl+2", "Alt+X")), std::nullopt);
  EXPECT_EQ(read(path), format_shortcut_config("Ctrl+2", "Alt+X"));
  EXPECT_EQ(read_shortcuts_file(path), (ShortcutConfig{"Ctrl+2", "Alt+X"}));
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(ShortcutsFile, FailedWriteKeepsTheOldFileWhole) {
  const fs::path path = dir_ / "shortcuts.json";
  ASSERT_EQ(write_shortcuts_file(path, "old"), std::nullopt);
  if (::geteuid() == 0) {
    // root writes through permissions: block the temporary file's name with a folder instead.
    fs::create_directory(dir_ / "shortcuts.json.tmp");
  } else {
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const auto error = write_shortcuts_file(path, "new");
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(error->empty());
  EXPECT_EQ(read(path), "old");
}

TEST_F(ShortcutsFile, FolderThatCannotBeCreatedIsTheSystemsError) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "file") << "x";
  EXPECT_EQ(write_shortcuts_file(dir_ / "file" / "shortcuts.json", "x"), std::string("Not a directory"));
}

TEST_F(ShortcutsFile, MissingOrInvalidFileReadsAsNothing) {
  EXPECT_EQ(read_shortcuts_file(dir_ / "missing.json"), std::nullopt);
  ASSERT_EQ(write_shortcuts_file(dir_ / "bad.json", "{\"toggle\": 1}"), std::nullopt);
  EXPECT_EQ(read_shortcuts_file(dir_ / "bad.json"), std::nullopt);
}

TEST_F(ShortcutsFile, OddFilesInItsPlaceReadAsNothingAtOnce) {
  fs::create_directories(dir_);
  fs::create_directory(dir_ / "folder.json");
  ASSERT_EQ(::mkfifo((dir_ / "fifo.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero.json");
  // Valid, but padded past the size a shortcuts file may have.
  std::ofstream(dir_ / "large.json") << "{\"toggle\": \"Ctrl+2\"" << std::string(kShortcutsFileMaxBytes, ' ') << "}";
  std::ofstream(dir_ / "padded.json") << "{\"toggle\": \"Ctrl+2\"" << std::string(kShortcutsFileMaxBytes - 20, ' ')
                                      << "}";
  for (const char* name : {"folder.json", "fifo.json", "zero.json", "large.json"}) {
    auto read = std::async(std::launch::async, [&] { return read_shortcuts_file(dir_ / name); });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready) << name << " blocked";
    EXPECT_EQ(read.get(), std::nullopt) << name;
  }
  EXPECT_EQ(fs::file_size(dir_ / "padded.json"), kShortcutsFileMaxBytes);
  EXPECT_EQ(read_shortcuts_file(dir_ / "padded.json"), (ShortcutConfig{"Ctrl+2", std::nullopt}));
}

TEST(ShortcutsFilePath, IsInThePerUserConfigFolder) {
  ::setenv("XDG_CONFIG_HOME", "/tmp/quillora-config-home", 1);
  // GLib caches the folder at first use, so only the tail is certain.
  const fs::path path = shortcuts_file_path("com.brackenmoore.quillora");
  EXPECT_EQ(path.filename(), "shortcuts.json");
  EXPECT_EQ(path.parent_path().filename(), "com.brackenmoore.quillora");
}

}  // namespace
}  // namespace quillora
