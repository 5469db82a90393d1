/*
 * Checks append_base64 against the RFC 4648 vectors in the standard and url forms, where the url
 * results carry no padding, and checks that base64_size predicts each appended length.
 */
#include "textkit/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using quillora::textkit::append_base64;
using quillora::textkit::Base64;
using quillora::textkit::base64_size;

std::string encoded(std::string_view bytes, Base64 form) {
  // The leading "<" makes each call append after existing text; the size check counts it as the 1,
  // and substr(1) drops it again.
  std::string out = "<";
  append_base64(out, std::as_bytes(std::span(bytes)), form);
  EXPECT_EQ(out.size(), 1 + base64_size(bytes.size(), form));
  return out.substr(1);
}

TEST(Base64, BothFormsOfRfc4648Vectors) {
  struct Case {
    std::string_view bytes, standard, url;
  };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff", "+/8=", "-_8"},  // the two alphabets differ in their last two characters
      {std::string_view("\0\xde\xad\xbe\xef", 5), "AN6tvu8=", "AN6tvu8"},
  };
  for (const auto& [bytes, standard, url] : cases) {
    EXPECT_EQ(encoded(bytes, Base64::standard), standard);
    EXPECT_EQ(encoded(bytes, Base64::url), url);
  }
}

}  // namespace
