#pragma once

#include "core/app.hpp"

namespace quillora {

// A close request only hides the window: the program keeps running in the tray until "Quit".
void hide_on_close(platform::App& app, platform::Window& window, platform::CloseRequest& request);

}  // namespace quillora
