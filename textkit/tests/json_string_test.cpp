/*
 * Tests append_json_string: fixed cases check the escapes JSON requires and that nlohmann::json
 * parses the output back to the input, invalid UTF-8 cases check the replacement characters, and a
 * seeded random test compares the output byte for byte with the library's own dump.
 */
#include "textkit/json_string.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

namespace {

using Json = nlohmann::json;
using quillora::textkit::append_json_string;

// After other text, which must stay as it was.
std::string written(std::string_view text) {
  std::string out = "<";
  append_json_string(out, text);
  return out;
}

// The arguments give no indentation, no escaping of non-ASCII bytes, and the replace handler for
// invalid UTF-8, so the result is the reference for append_json_string; the "<" prefix matches the
// one in written.
std::string dumped(std::string_view text) {
  return "<" + Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

TEST(JsonString, EscapesWhatJsonRequires) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"plain / slash ~", R"("plain / slash ~")"},
      {"quote \" backslash \\", R"("quote \" backslash \\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("nul\0\x01\x1f\x7f", 7), "\"nul\\u0000\\u0001\\u001f\x7f\""},
      {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80 \xE2\x80\xA8", "\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80 \xE2\x80\xA8\""},
  };
  for (const auto& [text, json] : cases) {
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, json);
    EXPECT_EQ(Json::parse(out).get<std::string>(), text);
  }
}

TEST(JsonString, InvalidUtf8BecomesReplacementCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\x80z", "\"a\xEF\xBF\xBDz\""},
      {"\xC3", "\"\xEF\xBF\xBD\""},                                  // cut short at the end
      {"\xE4\xB8z", "\"\xEF\xBF\xBDz\""},                            // one for the whole maximal subpart
      {"\xE0\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong: one per byte
      {"\xF4\x90\x80\x80!", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!\""},
      {"12345678\xFF\"", "\"12345678\xEF\xBF\xBD\\\"\""},
  };
  for (const auto& [text, json] : cases) {
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, json) << testing::PrintToString(text);
    EXPECT_TRUE(Json::accept(out)) << out;
  }
}

TEST(JsonString, AnyBytesAtAnyOffsetAreWrittenAsTheLibraryWritesThem) {
  // Bytes mostly plain, with the ones that matter at every offset of the eight-byte steps.
  const std::string special =
      std::string("\"\\\x01\x1f\x7f\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xff\xc0\xed\xa0\n\b", 22);
  // A fixed seed gives every run the same texts, so a failure can be reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 5000; ++round) {
    std::string text(random() % 40, 'a');
    for (char& c : text)
      if (random() % 4 == 0) c = special[random() % special.size()];
    // ASSERT stops at the first mismatch, so only one failing text is printed.
    ASSERT_EQ(written(text), dumped(text)) << testing::PrintToString(text);
  }
}

}  // namespace
