#pragma once
// File operations behind the file-system service, on paths already checked against the scope.
// Failures throw std::runtime_error with a text the page can show.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::platform {

// The whole file as UTF-8 text; invalid UTF-8 is an error.
std::string read_text_file(const std::filesystem::path& path);
std::vector<std::uint8_t> read_binary_file(const std::filesystem::path& path);

// Writes `contents` to a new file beside `path` and renames it into place, so readers see either the
// old file or the new one, never a part. An existing file keeps its permissions.
void write_file_atomically(const std::filesystem::path& path, std::string_view contents);

struct DirEntry {
  std::string name;
  bool is_directory = false;
  bool is_file = false;
  bool is_symlink = false;
};
std::vector<DirEntry> read_directory(const std::filesystem::path& path);

// Reads a text file a batch of lines at a time; "\n" and "\r\n" end a line.
class LineReader {
 public:
  explicit LineReader(const std::filesystem::path& path);
  // Up to `count` further lines; fewer (maybe none) once the end is reached.
  std::vector<std::string> next(std::size_t count);
  bool done() const { return done_; }

 private:
  std::filesystem::path path_;
  std::ifstream in_;
  bool done_ = false;
};

}  // namespace quillora::platform
