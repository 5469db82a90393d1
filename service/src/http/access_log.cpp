#include "http/access_log.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <stdexcept>

namespace quillora::http {

AccessLog::AccessLog(const std::string& destination) {
    if (destination == "off") return;
    if (destination == "-") {
        out_ = stdout;
        startFlusher();
        return;
    }
    out_ = std::fopen(destination.c_str(), "a");
    if (!out_) throw std::runtime_error("cannot open the access log " + destination);
    owned_ = true;
    startFlusher();
}

// A write per line would cost more than the request it describes: lines are
// buffered and flushed every 200 ms.
void AccessLog::startFlusher() {
    flusher_ = std::jthread([this](std::stop_token stop) {
        std::unique_lock lock(mutex_);
        while (!stop.stop_requested()) {
            wake_.wait_for(lock, stop, std::chrono::milliseconds(200), [] { return false; });
            std::fflush(out_);
        }
    });
}

AccessLog::~AccessLog() {
    if (flusher_.joinable()) {
        flusher_.request_stop();
        flusher_.join();
    }
    if (owned_) std::fclose(out_);
    else if (out_) std::fflush(out_);
}

void AccessLog::write(const std::string& client, const std::string& method, const std::string& target, int status,
                      std::size_t bytes, double ms) {
    if (!out_) return;
    std::timespec ts{};
    std::timespec_get(&ts, TIME_UTC);
    std::tm tm{};
    gmtime_r(&ts.tv_sec, &tm);
    char when[40];
    std::size_t n = std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tm);
    std::snprintf(when + n, sizeof when - n, ".%03ldZ", ts.tv_nsec / 1000000);
    std::string path = target.substr(0, target.find('?'));
    nlohmann::json line{{"ts", when},          {"client", client}, {"method", method}, {"path", path},
                        {"status", status},    {"bytes", bytes},   {"ms", static_cast<double>(static_cast<long>(ms * 100)) / 100}};
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), out_);
}

}  // namespace quillora::http
