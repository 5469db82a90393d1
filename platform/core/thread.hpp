#pragma once
// A named thread with a chosen stack size, joined before the call returns.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace quillora::platform {

// Runs `body` on a new thread and waits for it. Returns the system's error text when the thread
// cannot be started.
std::optional<std::string> run_on_thread(const std::string& name, std::size_t stack_bytes,
                                         const std::function<void()>& body);

}  // namespace quillora::platform
