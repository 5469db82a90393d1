/*
 * Reads and writes whole files through POSIX descriptors. Each read opens with open_regular, which
 * admits regular files only; read_all sizes its buffer from fstat but still caps what it takes if
 * the file grows. A write fills a TempFile beside the target, syncs it and renames it over the
 * target, and the destructor removes it if any step throws. LineReader keeps one descriptor and a
 * 64 KiB chunk, handing out UTF-8-checked lines in batches.
 */
#include "fs/files.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

namespace quillora::platform {
namespace fs = std::filesystem;
namespace {

std::runtime_error system_error(const std::string& what, const fs::path& path, int error = errno) {
  return std::runtime_error(what + " " + path.string() + ": " + std::strerror(error));
}

void check_utf8(const std::string& text, const fs::path& path) {
  const char* end = nullptr;
  // `end` points at the first invalid byte, so the message gives its offset from the start of the
  // text.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end))
    throw std::runtime_error("File " + path.string() + " is not valid UTF-8 text (at byte " +
                             std::to_string(end - text.data()) + ")");
}

std::string too_large_text(const fs::path& path, std::size_t max_bytes) {
  return "File " + path.string() + " is larger than " + std::to_string(max_bytes) + " bytes";
}

// A descriptor of `path` when it is a regular file. O_NONBLOCK keeps the open itself from waiting
// for a FIFO's writer; for a regular file it changes nothing.
int open_regular(const fs::path& path, struct stat& info) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw system_error("Cannot open", path);
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    throw system_error("Cannot read", path, error);
  }
  // Tested on the open descriptor rather than the path, so the type checked is that of the file
  // actually read.
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throw std::runtime_error("Cannot read " + path.string() +
                             (S_ISDIR(info.st_mode) ? ": it is a folder" : ": it is not a regular file"));
  }
  return fd;
}

// The whole file into `bytes` (a std::string or a byte vector), refusing more than `max_bytes`
// whatever its size said when it was opened.
template <class Bytes>
Bytes read_all(const fs::path& path, std::size_t max_bytes) {
  struct stat info {};
  const int fd = open_regular(path, info);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const auto size = static_cast<std::size_t>(info.st_size);
  // An early refusal from the reported size; the loop below still enforces the cap on what is
  // actually read.
  if (size > max_bytes) throw TooLarge(too_large_text(path, max_bytes));
  Bytes bytes;
  bytes.resize(size);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      // As large as the file said: one more byte decides whether it has grown since.
      char probe;
      const ssize_t n = ::read(fd, &probe, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw system_error("Cannot read", path);
      if (n == 0) break;
      // Here `used` equals the buffer size; if that is already max_bytes, the extra byte just read
      // is one too many.
      if (used >= max_bytes) throw TooLarge(too_large_text(path, max_bytes));
      // Grows by doubling with a 64 KiB floor, capped at max_bytes: a file reported as 0 bytes
      // that yields data grows the buffer to 65536, then to 131072.
      bytes.resize(std::min(max_bytes, std::max<std::size_t>(bytes.size() * 2, 64 * 1024)));
      bytes[used++] = static_cast<typename Bytes::value_type>(probe);
      continue;
    }
    const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw system_error("Cannot read", path);
    // An end of file before the reported size (the file shrank) is accepted; the resize after the
    // loop trims to what was read.
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

// Closes the descriptor and removes the temporary file unless it was renamed into place.
class TempFile {
 public:
  // O_EXCL turns a name clash into EEXIST, so another random suffix is tried, up to 8 times; any
  // other error stops at once. The name is in the target's folder, so the rename stays within one
  // file system.
  explicit TempFile(const fs::path& target) {
    std::random_device random;
    for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
      char suffix[20];
      std::snprintf(suffix, sizeof suffix, ".tmp-%08x", random());
      path_ = target.parent_path() / ("." + target.filename().string() + suffix);
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) throw system_error("Cannot write", target);
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    // Until committed, the temporary name is removed on every exit, including a failed write or
    // rename.
    if (!committed_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }
  void close() {
    const int fd = fd_;
    // Cleared before closing, so the destructor never closes the descriptor a second time, even
    // when close fails.
    fd_ = -1;
    if (::close(fd) != 0) throw system_error("Cannot write", path_);
  }
  void committed() { committed_ = true; }

 private:
  fs::path path_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace

std::string read_text_file(const fs::path& path, std::size_t max_bytes) {
  std::string text = read_all<std::string>(path, max_bytes);
  check_utf8(text, path);
  return text;
}

std::vector<std::uint8_t> read_binary_file(const fs::path& path, std::size_t max_bytes) {
  return read_all<std::vector<std::uint8_t>>(path, max_bytes);
}

void write_file_atomically(const fs::path& path, std::string_view contents) {
  std::error_code error;
  // A folder is reported as such before any temporary file is made.
  if (fs::is_directory(path, error)) throw std::runtime_error("Cannot write " + path.string() + ": it is a folder");
  TempFile temp(path);
  for (std::size_t written = 0; written < contents.size();) {
    const ssize_t n = ::write(temp.fd(), contents.data() + written, contents.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw system_error("Cannot write", path);
    written += static_cast<std::size_t>(n);
  }
  struct stat existing {};
  // Copies the mode bits of the file being replaced; a new file keeps the mode from open (0666
  // less the umask), as does a failed stat.
  if (::stat(path.c_str(), &existing) == 0) ::fchmod(temp.fd(), existing.st_mode & 07777);
  // Synced before the rename so that, after a crash, the name does not point at unwritten content.
  if (::fsync(temp.fd()) != 0) throw system_error("Cannot write", path);
  temp.close();
  if (::rename(temp.path().c_str(), path.c_str()) != 0) throw system_error("Cannot write", path);
  temp.committed();
  // Make the rename itself durable; a failure here no longer risks the file's content.
  const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

std::vector<DirEntry> read_directory(const fs::path& path) {
  std::error_code error;
  fs::directory_iterator it(path, error);
  if (error) throw std::runtime_error("Cannot read folder " + path.string() + ": " + error.message());
  std::vector<DirEntry> entries;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) throw std::runtime_error("Cannot read folder " + path.string() + ": " + error.message());
    std::error_code ignored;
    DirEntry entry;
    entry.name = it->path().filename().string();
    entry.is_symlink = it->is_symlink(ignored);
    entry.is_directory = it->is_directory(ignored);
    entry.is_file = it->is_regular_file(ignored);
    entries.push_back(std::move(entry));
  }
  return entries;
}

LineReader::LineReader(const fs::path& path) : path_(path) {
  struct stat info {};
  fd_ = open_regular(path, info);
}

LineReader::~LineReader() { ::close(fd_); }

bool LineReader::fill() {
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw system_error("Cannot read", path_);
    buffer_.assign(chunk, static_cast<std::size_t>(n));
    start_ = 0;
    return n > 0;
  }
}

std::vector<std::string> LineReader::next(std::size_t count, std::size_t max_bytes) {
  // Each line counts at least 32 bytes towards max_bytes, so even empty lines bound a batch: with
  // max_bytes 100, the fourth empty line (4 × 32 = 128) throws.
  constexpr std::size_t kLineCost = 32;
  std::vector<std::string> lines;
  std::size_t taken = 0;
  while (!done_ && lines.size() < count) {
    std::string line;
    bool ended = false;  // by a line feed
    for (;;) {
      const std::size_t feed = buffer_.find('\n', start_);
      const std::size_t stop = feed == std::string::npos ? buffer_.size() : feed;
      line.append(buffer_, start_, stop - start_);
      // Checked after each chunk is appended, so a single very long line throws before it is read
      // whole.
      if (taken + std::max(line.size(), kLineCost) > max_bytes) throw TooLarge(too_large_text(path_, max_bytes));
      if (feed != std::string::npos) {
        start_ = feed + 1;
        ended = true;
        break;
      }
      // At end of file the loop ends with `ended` false; a last line without a line feed is still
      // returned below when it is non-empty.
      if (!fill()) break;
    }
    if (!ended && line.empty()) {  // nothing after the last line feed
      done_ = true;
      break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    check_utf8(line, path_);
    taken += std::max(line.size(), kLineCost);
    lines.push_back(std::move(line));
    // Done as soon as nothing follows, so the last batch says so.
    if (start_ == buffer_.size() && !fill()) done_ = true;
  }
  return lines;
}

}  // namespace quillora::platform
