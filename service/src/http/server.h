#pragma once
#include <memory>

#include "http/access_log.h"
#include "http/api.h"
#include "settings.h"

namespace quillora::http {

// Asynchronous HTTP/1.1 server (plain, or TLS when a certificate is set).
// Network threads only frame requests and write answers; anything that may
// block runs on a separate pool of worker threads.
class Server {
public:
    Server(const Settings& settings, Api& api, AccessLog& log);
    ~Server();
    // Serves until SIGINT or SIGTERM.
    void run();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillora::http
