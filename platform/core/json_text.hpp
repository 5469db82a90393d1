#pragma once
// Writing JSON text straight from values, for answers built without a JSON document in between. The
// output is what nlohmann::json's dump gives for the same value (no white space, UTF-8 kept as it is,
// invalid UTF-8 replaced by U+FFFD).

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
