#pragma once

#include "core/app.hpp"

namespace quillora {

// Runs once when the loop is ready: reads "shortcuts.json" (defaults when it is missing or invalid),
// registers both shortcuts, builds the tray, and shows and focuses the window unless started hidden.
// Throws the registration's error text when a shortcut cannot be registered.
void setup_app(platform::App& app);

}  // namespace quillora
