#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/shutdown.h"
#include "llm/provider_wire.h"

namespace quillora::llm {

// Provider calls over libcurl's multi socket interface on one thread of its own (epoll): a
// request waiting for a provider holds no worker thread and no database
// connection, only its slot here. Once the service stops, calls still waiting
// end shortly before the shutdown deadline (Transfer::Outcome::stopped), so
// their answers are written in time.
class OutboundClient {
 public:
  using Callback = std::function<void(Transfer)>;

  // `shutdown` outlives the client.
  OutboundClient(std::size_t maxInFlight, long timeoutMs, Shutdown& shutdown);
  ~OutboundClient();  // drops what is still waiting; its callbacks are not called
  OutboundClient(const OutboundClient&) = delete;
  OutboundClient& operator=(const OutboundClient&) = delete;

  // False when maxInFlight calls are waiting already. The callback runs on
  // the client's thread and should only hand the result on.
  bool submit(Outbound request, Callback done);
  void stop();

 private:
  struct Call;
  struct Loop;
  void loop();
  void wake();

  const std::size_t maxInFlight_;
  const long timeoutMs_;
  const Shutdown& shutdown_;
  std::atomic<std::size_t> inFlight_{0};
  std::mutex mutex_;
  std::vector<std::unique_ptr<Call>> incoming_;
  bool stopping_ = false;
  void* multi_;
  int wake_;  // eventfd that tells the loop about new calls and the stop
  std::thread thread_;
};

}  // namespace quillora::llm
