/*
 * Resolves a requested page path to decompressed asset bytes and a MIME type. lookup scans the
 * table for an exact path, falling back to the entry document, then brotli_decompress inflates the
 * stored stream into a buffer of the recorded size and content_type_for picks the type from the
 * extension.
 */
#include "assets/embedded.hpp"

#include <brotli/decode.h>

namespace quillora::platform {

// Suffix checks are case-sensitive, so "/logo.PNG" and any unlisted extension get
// application/octet-stream.
std::string content_type_for(std::string_view path) {
  auto ends = [&](std::string_view ext) { return path.ends_with(ext); };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".json")) return "application/json";
  return "application/octet-stream";
}

// The buffer is sized to the recorded size, and a stream that decodes to a different length, or
// fails, answers nullopt.
std::optional<std::string> brotli_decompress(std::string_view stored, std::size_t size) {
  std::string out(size, '\0');
  size_t decoded = size;
  auto result = BrotliDecoderDecompress(stored.size(), reinterpret_cast<const uint8_t*>(stored.data()), &decoded,
                                        reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != size) return std::nullopt;
  return out;
}

std::optional<AssetTable::Asset> AssetTable::lookup(std::string_view path) const {
  const EmbeddedFile* found = nullptr;
  // An exact match ends the scan; until then "/index.html" is remembered as the fallback, so a
  // match placed after it in the table still wins.
  for (const EmbeddedFile& file : files_) {
    if (file.path == path) {
      found = &file;
      break;
    }
    if (file.path == "/index.html") found = &file;
  }
  // A table with neither the path nor "/index.html" answers nothing.
  if (!found) return std::nullopt;
  auto bytes = brotli_decompress(found->stored, found->size);
  if (!bytes) return std::nullopt;
  return Asset{std::move(*bytes), content_type_for(found->path)};
}

}  // namespace quillora::platform
