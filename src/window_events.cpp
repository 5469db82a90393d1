/*
 * Hides a window when asked to close it, and cancels the close.
 */
#include "window_events.hpp"

#include "webview/window.hpp"

namespace quillora {

void hide_on_close(platform::App&, platform::Window& window, platform::CloseRequest& request) {
  window.hide();
  request.prevent = true;
}

}  // namespace quillora
