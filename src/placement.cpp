/*
 * Places the main window at the pointer, clamped so that it stays on its monitor, then shows and
 * focuses it.
 */
#include "placement.hpp"

#include <algorithm>
#include <cstdint>

namespace quillora {

platform::Point placement_position(platform::Point pointer, std::optional<platform::Size> window,
                                   std::optional<platform::Rect> monitor) {
  // Without a monitor the corner is left at the pointer.
  if (!monitor) return pointer;
  const platform::Size size = window.value_or(kFallbackWindowSize);
  // Wide arithmetic, so far-out monitor coordinates cannot overflow on the way.
  const auto clamp = [](std::int64_t at, std::int64_t start, std::int64_t length, std::int64_t extent) {
    // Example: a monitor at x 0 that is 1920 wide, a window 500 wide and a pointer at 1800 give
    // min(1800, 1420) = 1420; a window 2000 wide gives min(1800, -80) = -80.
    return static_cast<int>(std::min(std::max(at, start), start + length - extent));
  };
  return {clamp(pointer.x, monitor->x, monitor->width, size.width),
          clamp(pointer.y, monitor->y, monitor->height, size.height)};
}

void position_at_cursor(platform::Window& window) {
  const auto pointer = window.pointer_physical();
  if (!pointer) return;
  const auto target = placement_position(*pointer, window.outer_size_physical(), window.monitor_physical());
  window.move_physical(target.x, target.y);
}

void show_at_pointer(platform::Window& window) {
  // The move comes before show, so the window never appears at its old position first.
  position_at_cursor(window);
  window.show();
  window.focus();
}

}  // namespace quillora
