#include "setup.hpp"

#include "run.hpp"
#include "webview/window.hpp"

namespace quillora {

void setup_app(platform::App& app) {
  platform::Window* window = app.window("main");
  if (!window) throw std::runtime_error("the main window is missing");
  if (!started_hidden(app.options().args)) {
    window->show();
    window->focus();
  }
}

}  // namespace quillora
