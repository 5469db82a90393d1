#pragma once
// The one writer of the JSON text answers cross the bridge as: answer_text (service.hpp) for a JSON
// value, and these pieces for answers written straight from their source (a select's rows) without a
// JSON document in between, with textkit's append_json_string for their texts. Its text matches the
// library's dump (no white space, UTF-8 kept as it is, invalid UTF-8 replaced by U+FFFD), bytes aside,
// several times sooner.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "textkit/base64.hpp"

namespace quillora::platform {

// Bytes as they cross the bridge: {"$bytes":"<base64>"}.
inline constexpr std::string_view kBytesOpen = R"({"$bytes":")";
inline constexpr std::string_view kBytesClose = R"("})";
constexpr std::size_t bytes_text_size(std::size_t bytes) {
  return kBytesOpen.size() + textkit::base64_size(bytes) + kBytesClose.size();
}
void append_bytes_text(std::string& out, const std::uint8_t* data, std::size_t size);

}  // namespace quillora::platform
