#pragma once
// Blocking work (file I/O) for a page command, off the main loop.

#include <functional>

#include "core/app.hpp"

namespace quillora::platform {

// Runs `work` on a thread of the application's (which it waits for before it ends) and answers with
// its result or its error text.
inline void on_worker(App& app, Reply reply, std::function<Json()> work) {
  app.spawn([reply = std::move(reply), work = std::move(work)] {
    try {
      reply.ok(work());
    } catch (const std::exception& error) {
      reply.fail(error.what());
    }
  });
}

}  // namespace quillora::platform
