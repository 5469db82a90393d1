#pragma once
// The local origin the page is served from, and the check of an address against it. Free of GTK: the
// web extension (web_extension/) uses it too.

#include <cstring>

namespace quillora::platform {

// Keep it fixed: local storage belongs to it.
inline constexpr const char* kScheme = "quillora";
inline constexpr const char* kOrigin = "quillora://localhost";

// Whether `uri` is on the local origin.
inline bool is_local_uri(const char* uri) {
  const std::size_t length = std::strlen(kOrigin);
  return uri && std::strncmp(uri, kOrigin, length) == 0 && (uri[length] == '/' || uri[length] == '\0');
}

}  // namespace quillora::platform
