#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/context.hpp"

namespace quillora {

// True when an argument is exactly "--hidden" (the start-at-log-on entry passes it).
bool started_hidden(const std::vector<std::string>& args);

// Body of the start-up thread: the application context, or nullptr when building it failed.
std::unique_ptr<platform::AppContext> run_context_builder();

// Registers everything, builds the application and runs its loop. Returns only on exit.
int run(const std::vector<std::string>& args);

}  // namespace quillora
