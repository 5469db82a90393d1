#include "textkit/json_string.hpp"

#include <cstdint>
#include <cstring>

#include "textkit/utf8.hpp"

namespace quillora::textkit {
namespace {

// Eight bytes at a time: whether none of them is a control character, a quotation mark, a backslash
// or not ASCII, the bytes a JSON string cannot copy without a look.
bool plain_word(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const auto has_zero = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
  const std::uint64_t below_space = (word - ones * 0x20) & ~word & highs;
  return !(below_space | has_zero(word ^ (ones * '"')) | has_zero(word ^ (ones * '\\')) | (word & highs));
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t at = 0;
  std::size_t run = 0;  // the start of bytes not yet copied
  while (at < text.size()) {
    if (text.size() - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + at, 8);
      if (plain_word(word)) {
        at += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      const Utf8Step step = utf8_step(text, at);
      if (!step.valid) {
        out.append(text.data() + run, at - run);
        out += "\xEF\xBF\xBD";
        run = at + step.length;
      }
      at += step.length;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++at;
      continue;
    }
    out.append(text.data() + run, at - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        constexpr char hex[] = "0123456789abcdef";
        const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out.append(escaped, sizeof escaped);
      }
    }
    run = ++at;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

}  // namespace quillora::textkit
