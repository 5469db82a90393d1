#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillora::http {

// One JSON line per request: time, client, method, path (never the query,
// headers or body, so no token, code or address ends up here), status, bytes
// and duration.
//
// Lines go to a bounded queue that a thread of its own writes out, so a
// destination that stops taking data (a pipe nobody reads) never holds up a
// request: when the queue is full, lines are dropped and counted, and the
// count is logged once writing resumes.
class AccessLog {
 public:
  explicit AccessLog(const std::string& destination, std::size_t capacity = 65536);  // "-", "off" or a file
  ~AccessLog();  // writes what is queued, unless the destination stays blocked
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  void write(const std::string& client, const std::string& method, const std::string& target, int status,
             std::size_t bytes, double ms);

 private:
  void writeLoop(std::stop_token stop);
  bool writeOut(const std::string& text, const std::stop_token& stop);

  int fd_ = -1;
  bool owned_ = false;
  std::size_t chunk_ = 4096;  // bytes per write that cannot block on a pipe
  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::vector<std::string> queue_;
  std::uint64_t dropped_ = 0;
  std::jthread writer_;
};

}  // namespace quillora::http
