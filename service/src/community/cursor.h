#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace quillora::community {

// Keyset position after the last prompt of a page. Opaque to clients
// (base64url of a small JSON object) and checked on the way back in.
struct Cursor {
  std::string sort;        // top | new | trending
  std::string filters;     // fingerprint of q, tag, category, language
  std::int64_t epoch = 0;  // rank epoch the keys belong to
  std::int64_t key = 0;    // rank or creation time of the last prompt
  std::string id;          // id of the last prompt (tie breaker)
};

std::string encodeCursor(const Cursor& c);
std::optional<Cursor> decodeCursor(const std::string& text);

}  // namespace quillora::community
