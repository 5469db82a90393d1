#pragma once
// Base64 encoding (RFC 4648) in its two forms.

#include <cstddef>
#include <span>
#include <string>

namespace quillora::textkit {

enum class Base64 {
  standard,  // A-Z a-z 0-9 + /, padded with '=' to a multiple of four
  url,       // A-Z a-z 0-9 - _, unpadded
};

constexpr std::size_t base64_size(std::size_t bytes, Base64 form = Base64::standard) {
  return form == Base64::standard ? (bytes + 2) / 3 * 4 : (bytes * 4 + 2) / 3;
}

void append_base64(std::string& out, std::span<const std::byte> bytes, Base64 form = Base64::standard);

}  // namespace quillora::textkit
