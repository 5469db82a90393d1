/*
 * Tests is_valid_utf8 on accepted and rejected texts, including each boundary of the narrowed
 * second-byte ranges and bytes placed after an eight-byte ASCII run, then checks the length and
 * validity utf8_step reports for the first sequence of a text.
 */
#include "textkit/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using quillora::textkit::is_valid_utf8;
using quillora::textkit::utf8_step;

TEST(Utf8, ValidTexts) {
  // The E0, ED, F0 and F4 entries are the edge values utf8_step still accepts for those lead
  // bytes; the NUL byte is below 0x80, so it is a plain one-byte step.
  const std::string texts[] = {"",
                               "plain ascii, longer than one word of eight",
                               "\xC3\xA9",
                               "\xE4\xB8\xAD",
                               "\xF0\x9F\x98\x80",
                               "\xEF\xBF\xBF",
                               "\xF4\x8F\xBF\xBF",
                               "\xED\x9F\xBF",
                               "\xE0\xA0\x80",
                               "\xF0\x90\x80\x80",
                               "12345678\xC3\xA9",
                               std::string("nul\0x", 5)};
  for (const std::string& text : texts) EXPECT_TRUE(is_valid_utf8(text)) << testing::PrintToString(text);
}

TEST(Utf8, InvalidTexts) {
  // Each text fails a check in utf8_step; in the last one, the first eight-byte word already holds
  // the lead byte, so the word test fails and the byte path reaches the cut-short sequence.
  const std::string texts[] = {"\xC3",
                               "\x80",
                               "\xFF",
                               "\xC0\xAF",
                               "\xC1\xBF",
                               "\xE0\x9F\xBF",
                               "\xED\xA0\x80",
                               "\xF0\x8F\xBF\xBF",
                               "\xF4\x90\x80\x80",
                               "\xF5\x80\x80\x80",
                               "\xE4\xB8",
                               "\xE4\x41\x80",
                               "12345678\x80",
                               "1234567\xF0\x9F\x98"};
  for (const std::string& text : texts) EXPECT_FALSE(is_valid_utf8(text)) << testing::PrintToString(text);
}

TEST(Utf8, StepsOverMaximalSubparts) {
  struct Case {
    std::string text;
    std::size_t length;
    bool valid;
  };
  // length is the number of bytes one step consumes: the whole sequence when valid, otherwise the
  // maximal subpart, which stops before the first byte that breaks it so that byte can begin the
  // next step.
  const Case cases[] = {
      {"a", 1, true},
      {"\xF0\x9F\x98\x80z", 4, true},
      {"\x80", 1, false},          // a lone continuation byte
      {"\xC0\x80", 1, false},      // never a lead byte
      {"\xE0\x80\x80", 1, false},  // overlong: the second byte already fails
      {"\xED\xA0\x80", 1, false},  // surrogate
      {"\xF0\x9F\x98", 3, false},  // cut short at the end
      {"\xF0\x9F\x41", 2, false},  // cut short by an ASCII byte, which is not part of it
      {"\xE4\xB8\xE4\xB8\xAD", 2, false},
  };
  for (const auto& [text, length, valid] : cases) {
    const auto step = utf8_step(text, 0);
    EXPECT_EQ(step.length, length) << testing::PrintToString(text);
    EXPECT_EQ(step.valid, valid) << testing::PrintToString(text);
  }
}

}  // namespace
