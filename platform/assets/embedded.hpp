#pragma once
// A file compiled into the executable by embed_tool: brotli-compressed (or raw) bytes under a path.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillora::platform {

struct EmbeddedFile {
  std::string_view path;    // "/index.html"
  std::string_view stored;  // brotli stream, or the raw bytes for raw tables
  std::size_t size;         // bytes once decompressed
};

// The page's assets: what the webview fetches from the local origin.
class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedFile> files) : files_(files) {}

  struct Asset {
    std::string bytes;
    std::string content_type;
  };
  // The decompressed entry for `path`; any other path answers the entry document "/index.html".
  // nullopt only when the table is damaged (an entry does not decompress).
  std::optional<Asset> lookup(std::string_view path) const;
  std::span<const EmbeddedFile> files() const { return files_; }

 private:
  std::span<const EmbeddedFile> files_;
};

std::string content_type_for(std::string_view path);
std::optional<std::string> brotli_decompress(std::string_view stored, std::size_t size);

}  // namespace quillora::platform
