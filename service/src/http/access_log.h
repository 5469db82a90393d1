#pragma once
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace quillora::http {

// One JSON line per request: time, client, method, path (never the query,
// headers or body, so no token, code or address ends up here), status, bytes
// and duration.
class AccessLog {
public:
    explicit AccessLog(const std::string& destination);  // "-", "off" or a file
    ~AccessLog();
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;

    void write(const std::string& client, const std::string& method, const std::string& target, int status,
               std::size_t bytes, double ms);

private:
    void startFlusher();

    std::FILE* out_ = nullptr;
    bool owned_ = false;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread flusher_;  // writes the buffer out every 200 ms
};

}  // namespace quillora::http
