#pragma once
// Showing the main window at the mouse pointer, kept inside the monitor the window is on.

#include <optional>

#include "webview/window.hpp"

namespace quillora {

// The size assumed when the window's own cannot be read.
inline constexpr platform::Size kFallbackWindowSize{500, 600};

// Where the window's top-left corner goes: at the pointer, clamped into `monitor` (its full area);
// the minimum is applied last, so a window larger than the monitor ends flush with its right and
// bottom edges. Without a monitor the corner goes to the pointer. All in physical pixels.
platform::Point placement_position(platform::Point pointer, std::optional<platform::Size> window,
                                   std::optional<platform::Rect> monitor);

// Moves `window` to the pointer as above; does nothing when the pointer cannot be read. Main thread.
void position_at_cursor(platform::Window& window);

// position_at_cursor, then show, then focus. Main thread.
void show_at_pointer(platform::Window& window);

}  // namespace quillora
