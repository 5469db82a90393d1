#pragma once
// Blocking work (file I/O) for a page command, off the main loop.

#include <functional>
#include <thread>

#include "core/service.hpp"

namespace quillora::platform {

// Runs `work` on a thread of its own and answers with its result or its error text.
inline void on_worker(Reply reply, std::function<Json()> work) {
  std::thread([reply = std::move(reply), work = std::move(work)] {
    try {
      reply.ok(work());
    } catch (const std::exception& error) {
      reply.fail(error.what());
    }
  }).detach();
}

}  // namespace quillora::platform
