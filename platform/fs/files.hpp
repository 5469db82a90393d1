#pragma once
// File operations behind the file-system service, on paths already checked against the scope.
// Failures throw std::runtime_error with a text the page can show.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::platform {

// A read that would take more than it was allowed.
struct TooLarge : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Every read opens regular files only: a folder, FIFO, device or socket is an error, found without
// blocking (a FIFO with no writer would hold the thread for good, a link to /dev/zero never ends).
// A file of more than `max_bytes` is TooLarge.

// The whole file as UTF-8 text; invalid UTF-8 is an error.
std::string read_text_file(const std::filesystem::path& path, std::size_t max_bytes = SIZE_MAX);
std::vector<std::uint8_t> read_binary_file(const std::filesystem::path& path, std::size_t max_bytes = SIZE_MAX);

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
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Up to `count` further lines; fewer (maybe none) once the end is reached. A batch whose lines
  // take more than `max_bytes` (each counting at least 32, what a line costs in memory) is TooLarge.
  std::vector<std::string> next(std::size_t count, std::size_t max_bytes = SIZE_MAX);
  bool done() const { return done_; }

 private:
  bool fill();  // reads on into the buffer; false at the end of the file

  std::filesystem::path path_;
  int fd_ = -1;
  std::string buffer_;
  std::size_t start_ = 0;  // where the unread part of the buffer begins
  bool done_ = false;
};

}  // namespace quillora::platform
