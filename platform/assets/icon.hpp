#pragma once
// Decodes the embedded PNG icon to straight RGBA.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quillora::platform {

// RGBA bytes of a `size` x `size` PNG; nullopt when it is not one.
std::optional<std::vector<std::uint8_t>> decode_png_rgba(std::string_view png, int size);

}  // namespace quillora::platform
