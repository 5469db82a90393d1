// The answers' JSON text: the same text nlohmann's dump (with replacement of invalid UTF-8) writes, for
// every kind of value and every character that needs care.

#include <gtest/gtest.h>

#include <string>

#include "core/json_text.hpp"

namespace {

using Json = nlohmann::json;
using quillora::platform::json_text;

std::string reference(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string every_ascii_character() {
  std::string text;
  for (int c = 0; c < 0x80; ++c) text += static_cast<char>(c);
  return text;
}

TEST(JsonText, WritesWhatTheLibraryWrites) {
  const Json cases[] = {
      nullptr,
      true,
      -42,
      18446744073709551615u,
      0.1,
      1e300,
      "",
      every_ascii_character(),
      "quote \" backslash \\ slash / tab\t line\nbreak",
      "naïve ☕ 日本語 𝄞 emoji 🚀",                 // two-, three- and four-byte sequences
      "\xC3",                                        // cut short at the end
      "a\x80z",                                      // a lone continuation byte
      "\xC0\xAF overlong",                           // an overlong form
      "\xED\xA0\x80 surrogate",                      // a UTF-16 surrogate
      "\xF4\x90\x80\x80 beyond U+10FFFF and \xF5",  // past the last code point
      Json::array(),
      Json::object(),
      Json::parse(R"({"b":[1,"two",{"k\"ey\n":null}],"a":{"x":[[]],"é":"\u0001"},"":0})"),
      Json::array({"row", Json::object({{"content", std::string(100000, 'x') + "\"end\""}})}),
  };
  for (const Json& value : cases) {
    SCOPED_TRACE(reference(value).substr(0, 80));
    EXPECT_EQ(json_text(value), reference(value));
  }
}

}  // namespace
