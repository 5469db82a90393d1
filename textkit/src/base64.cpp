/*
 * Appends the Base64 text of a byte span to a string. The string is resized once to base64_size
 * and then filled through a pointer. Each full 3-byte group gives four characters. One or two
 * leftover bytes give two or three characters, padded with '=' only in the standard form.
 */
#include "textkit/base64.hpp"

#include <cstdint>

namespace quillora::textkit {

void append_base64(std::string& out, std::span<const std::byte> bytes, Base64 form) {
  const char* const alphabet = form == Base64::standard
                                   ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
                                   : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const std::size_t size = bytes.size();
  const std::size_t start = out.size();
  out.resize(start + base64_size(size, form));
  char* at = out.data() + start;
  const auto byte = [&](std::size_t i) { return std::to_integer<std::uint32_t>(bytes[i]); };
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    *at++ = alphabet[n >> 18];
    *at++ = alphabet[n >> 12 & 63];
    *at++ = alphabet[n >> 6 & 63];
    *at++ = alphabet[n & 63];
  }
  // Two leftover bytes give three characters plus "="; one gives two characters plus "==". With
  // the URL form, 4 bytes give (16+2)/3 = 6 characters.
  if (const std::size_t rest = size - i) {
    const std::uint32_t n = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    *at++ = alphabet[n >> 18];
    *at++ = alphabet[n >> 12 & 63];
    if (rest == 2) *at++ = alphabet[n >> 6 & 63];
    if (form == Base64::standard) {
      if (rest == 1) *at++ = '=';
      *at++ = '=';
    }
  }
}

}  // namespace quillora::textkit
