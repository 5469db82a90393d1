// The text answers cross the bridge as: bytes as {"$bytes": "<base64>"}, everything else the same text
// nlohmann's dump (with replacement of invalid UTF-8) writes, for every kind of value and every
// character that needs care (textkit's own tests try the strings' writer at every offset).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/json_text.hpp"
#include "core/service.hpp"

namespace {

using Json = nlohmann::json;
using quillora::platform::answer_text;

Json bytes(std::vector<std::uint8_t> data) { return Json::binary(std::move(data)); }

TEST(AnswerText, IsJsonWithBytesAsBase64) {
  const std::pair<Json, const char*> cases[] = {
      {nullptr, "null"},
      {Json::parse(R"({"b":[1,"two",null],"a":"é\n"})"), R"({"a":"é\n","b":[1,"two",null]})"},
      {bytes({}), R"({"$bytes":""})"},
      {bytes({0}), R"({"$bytes":"AA=="})"},
      {bytes({0, 255}), R"({"$bytes":"AP8="})"},
      {bytes({0, 255, 16}), R"({"$bytes":"AP8Q"})"},
      {bytes({0xde, 0xad, 0xbe, 0xef}), R"({"$bytes":"3q2+7w=="})"},
      {Json::array({Json{{"id", "a"}, {"data", bytes({0xfb, 0xff})}, {"say \"hi\"", 1}}, bytes({63})}),
       R"([{"data":{"$bytes":"+/8="},"id":"a","say \"hi\"":1},{"$bytes":"Pw=="}])"},
      // Invalid UTF-8 beside bytes: replaced, as the library does.
      {Json::array({"a\x80z", bytes({1})}), "[\"a\xEF\xBF\xBDz\",{\"$bytes\":\"AQ==\"}]"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(answer_text(value), text) << value.dump();
}

std::string reference(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string every_ascii_character() {
  std::string text;
  for (int c = 0; c < 0x80; ++c) text += static_cast<char>(c);
  return text;
}

TEST(AnswerText, WritesWhatTheLibraryWritesForAllButBytes) {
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
      "naïve ☕ 日本語 𝄞 emoji 🚀",                   // two-, three- and four-byte sequences
      "\xC3",                                       // cut short at the end
      "a\x80z",                                     // a lone continuation byte
      "\xC0\xAF overlong",                          // an overlong form
      "\xED\xA0\x80 surrogate",                     // a UTF-16 surrogate
      "\xF4\x90\x80\x80 beyond U+10FFFF and \xF5",  // past the last code point
      Json::array(),
      Json::object(),
      Json::parse(R"({"b":[1,"two",{"k\"ey\n":null}],"a":{"x":[[]],"é":"\u0001"},"":0})"),
      Json::array({"row", Json::object({{"content", std::string(100000, 'x') + "\"end\""}})}),
  };
  for (const Json& value : cases) {
    SCOPED_TRACE(reference(value).substr(0, 80));
    EXPECT_EQ(answer_text(value), reference(value));
  }
}

}  // namespace
