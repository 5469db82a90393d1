#include "fs/files.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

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
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end))
    throw std::runtime_error("File " + path.string() + " is not valid UTF-8 text (at byte " +
                             std::to_string(end - text.data()) + ")");
}

std::string read_all(const fs::path& path) {
  std::error_code error;
  if (fs::is_directory(path, error)) throw std::runtime_error("Cannot read " + path.string() + ": it is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw system_error("Cannot open", path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw system_error("Cannot read", path);
  return text;
}

// Closes the descriptor and removes the temporary file unless it was renamed into place.
class TempFile {
 public:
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
    if (!committed_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }
  void close() {
    const int fd = fd_;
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

std::string read_text_file(const fs::path& path) {
  std::string text = read_all(path);
  check_utf8(text, path);
  return text;
}

std::vector<std::uint8_t> read_binary_file(const fs::path& path) {
  const std::string bytes = read_all(path);
  return {bytes.begin(), bytes.end()};
}

void write_file_atomically(const fs::path& path, std::string_view contents) {
  std::error_code error;
  if (fs::is_directory(path, error)) throw std::runtime_error("Cannot write " + path.string() + ": it is a folder");
  TempFile temp(path);
  for (std::size_t written = 0; written < contents.size();) {
    const ssize_t n = ::write(temp.fd(), contents.data() + written, contents.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw system_error("Cannot write", path);
    written += static_cast<std::size_t>(n);
  }
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) ::fchmod(temp.fd(), existing.st_mode & 07777);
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

LineReader::LineReader(const fs::path& path) : path_(path), in_(path, std::ios::binary) {
  std::error_code error;
  if (fs::is_directory(path, error)) throw std::runtime_error("Cannot read " + path.string() + ": it is a folder");
  if (!in_) throw system_error("Cannot open", path);
}

std::vector<std::string> LineReader::next(std::size_t count) {
  std::vector<std::string> lines;
  std::string line;
  while (!done_ && lines.size() < count) {
    if (!std::getline(in_, line)) {
      if (in_.bad()) throw system_error("Cannot read", path_);
      done_ = true;
      break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    check_utf8(line, path_);
    lines.push_back(std::move(line));
    if (in_.eof()) done_ = true;  // the last line had no newline
  }
  if (!done_ && in_.peek() == std::char_traits<char>::eof()) done_ = true;
  return lines;
}

}  // namespace quillora::platform
