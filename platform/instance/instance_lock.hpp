#pragma once
// One running copy of the application per user data folder and X display. The first copy holds a lock
// for its whole life (the system lets go of it with the process, however that ends) and listens on a
// socket beside it; a later copy finds the lock taken and hands its request to the first one instead
// of starting.

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

namespace quillora::platform {

class InstanceLock {
 public:
  enum class Claim {
    First,       // this process is the running copy
    HandedOver,  // another copy runs and took the request
    NoAnswer,    // another copy holds the lock but never answered
  };

  // The lock of `identifier`'s copy for this user's data folder ($XDG_CONFIG_HOME) and X display
  // ($DISPLAY), kept in the user's runtime folder. Takes nothing yet.
  explicit InstanceLock(std::string_view identifier);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Becomes the running copy, or hands `request` (one line; an empty one is not sent) to the copy that
  // runs and waits for its answer. A copy that holds the lock but does not answer yet (it is still
  // starting) is asked again until `limit` has passed. Where no lock can be taken at all (no runtime
  // folder, a path too long for a socket), the copy runs unguarded: First, with a line on standard error.
  Claim claim(std::string_view request, std::chrono::milliseconds limit);

  // The running copy: from the main loop on, `handler` gets each request of a later copy on the main
  // thread, and that copy gets its answer when the handler returns.
  void serve(std::function<void(std::string_view request)> handler);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillora::platform
