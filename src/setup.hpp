#pragma once

#include "core/app.hpp"

namespace quillora {

// Runs once when the loop is ready: shows and focuses the window unless started hidden.
void setup_app(platform::App& app);

}  // namespace quillora
