#pragma once
// UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing above U+10FFFF.

#include <cstddef>
#include <string_view>

namespace quillora::textkit {

// One step through a text: the sequence that starts at a byte, and whether it is well formed. An
// ill-formed one is its maximal subpart (the longest start of some well-formed sequence, at least one
// byte), which a reader replaces by one U+FFFD. `at` is inside the text.
struct Utf8Step {
  std::size_t length;
  bool valid;
};
Utf8Step utf8_step(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

}  // namespace quillora::textkit
