#pragma once
#include <memory>

#include "common/shutdown.h"
#include "http/access_log.h"
#include "http/api.h"
#include "settings.h"

namespace quillora::http {

// Asynchronous HTTP/1.1 server (plain, or TLS when a certificate is set).
// Network threads only frame requests and write answers; anything that may
// block runs on a separate pool of worker threads.
class Server {
 public:
  // Binds the listening socket (port() is known from here on).
  Server(const Settings& settings, Api& api, AccessLog& log, Shutdown& shutdown);
  ~Server();
  unsigned short port() const;
  // Serves until SIGINT, SIGTERM or stop(), then stops gracefully: no new
  // connections, requests in flight finish and are answered, idle
  // connections close; whatever is left at the shutdown deadline is cut.
  void run();
  void stop();  // from any thread

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillora::http
