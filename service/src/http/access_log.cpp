#include "http/access_log.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "common/json_text.h"

namespace quillora::http {
namespace {

using namespace std::chrono_literals;

constexpr auto kFlushEvery = 200ms;
// Once stopping, a destination that takes nothing for this long is given up.
constexpr auto kExitGrace = 2s;

std::string timestamp() {
  std::timespec ts{};
  std::timespec_get(&ts, TIME_UTC);
  std::tm tm{};
  gmtime_r(&ts.tv_sec, &tm);
  char when[40];
  std::size_t n = std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tm);
  std::snprintf(when + n, sizeof when - n, ".%03ldZ", ts.tv_nsec / 1000000);
  return when;
}

}  // namespace

AccessLog::AccessLog(const std::string& destination, std::size_t capacity) : capacity_(capacity) {
  if (destination == "off") return;
  if (destination == "-") {
    fd_ = STDOUT_FILENO;
  } else {
    fd_ = ::open(destination.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd_ < 0) throw std::runtime_error("cannot open the access log " + destination);
    owned_ = true;
  }
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) chunk_ = 1 << 20;  // a file never blocks for long
  writer_ = std::jthread([this](std::stop_token stop) { writeLoop(stop); });
}

AccessLog::~AccessLog() {
  if (writer_.joinable()) {
    writer_.request_stop();
    writer_.join();
  }
  if (owned_) ::close(fd_);
}

// Written by hand, not through a JSON document: a line per request costs a
// few appends. What a client sent that is not UTF-8 is written replaced.
void AccessLog::write(const std::string& client, const std::string& method, const std::string& target, int status,
                      std::size_t bytes, double ms) {
  if (fd_ < 0) return;
  const std::string_view path = std::string_view(target).substr(0, target.find('?'));
  const auto text = textkit::append_json_string;
  char milliseconds[32];
  std::snprintf(milliseconds, sizeof milliseconds, "%.2f", static_cast<double>(static_cast<long>(ms * 100)) / 100);
  std::string line;
  line.reserve(160 + path.size());
  line += '{';
  jsontext::appendField(line, "bytes", static_cast<std::int64_t>(bytes));
  line += ",\"client\":";
  text(line, client);
  line += ",\"method\":";
  text(line, method);
  line += ",\"ms\":";
  line += milliseconds;
  line += ",\"path\":";
  text(line, path);
  line += ',';
  jsontext::appendField(line, "status", status);
  line += ',';
  jsontext::appendField(line, "ts", timestamp());
  line += "}\n";
  std::lock_guard lock(mutex_);
  if (queue_.size() >= capacity_) {
    ++dropped_;
    return;
  }
  queue_.push_back(std::move(line));
}

// Batches lines for a write every 200 ms: a write per line would cost more
// than the request it describes.
void AccessLog::writeLoop(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, stop, kFlushEvery, [] { return false; });
    std::vector<std::string> lines;
    lines.swap(queue_);
    const auto dropped = std::exchange(dropped_, 0);
    const bool stopping = stop.stop_requested();
    lock.unlock();
    std::string text;
    if (dropped > 0)
      text += nlohmann::json{{"ts", timestamp()}, {"event", "access_log_dropped"}, {"lines", dropped}}.dump() + "\n";
    for (const auto& l : lines) text += l;
    const bool written = text.empty() || writeOut(text, stop);
    if (stopping) return;
    lock.lock();
    if (!written) dropped_ += lines.size();
  }
}

// Waits for the destination to take data, then writes at most what it takes
// without blocking. False when it gave up (stopping and still blocked).
bool AccessLog::writeOut(const std::string& text, const std::stop_token& stop) {
  std::size_t done = 0;
  std::chrono::steady_clock::time_point giveUp{};
  while (done < text.size()) {
    pollfd p{fd_, POLLOUT, 0};
    int ready = ::poll(&p, 1, static_cast<int>(kFlushEvery.count()));
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0) {
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
      ssize_t n = ::write(fd_, text.data() + done, std::min(chunk_, text.size() - done));
      if (n > 0) done += static_cast<std::size_t>(n);
      else if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
      continue;
    }
    if (stop.stop_requested()) {
      const auto now = std::chrono::steady_clock::now();
      if (giveUp == std::chrono::steady_clock::time_point{}) giveUp = now + kExitGrace;
      else if (now >= giveUp) return false;
    }
  }
  return true;
}

}  // namespace quillora::http
