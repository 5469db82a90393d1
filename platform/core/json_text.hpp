#pragma once
// The one writer of the JSON text answers cross the bridge as: answer_text (service.hpp) for a JSON
// value, and these pieces for answers written straight from their source (a select's rows) without a
// JSON document in between. Long texts are copied in runs, eight bytes checked at a time, and escaped
// only where needed: several times sooner than the library's dump, whose text it matches (no white
// space, UTF-8 kept as it is, invalid UTF-8 replaced by U+FFFD), bytes aside.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillora::platform {

// `text` as a JSON string, quotes included.
void append_json_string(std::string& out, std::string_view text);

// The base64 form of `size` bytes (standard alphabet, padded).
void append_base64(std::string& out, const std::uint8_t* data, std::size_t size);
constexpr std::size_t base64_size(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

// Bytes as they cross the bridge: {"$bytes":"<base64>"}.
inline constexpr std::string_view kBytesOpen = R"({"$bytes":")";
inline constexpr std::string_view kBytesClose = R"("})";
constexpr std::size_t bytes_text_size(std::size_t bytes) {
  return kBytesOpen.size() + base64_size(bytes) + kBytesClose.size();
}
void append_bytes_text(std::string& out, const std::uint8_t* data, std::size_t size);

}  // namespace quillora::platform
