#pragma once
// The tray icon: a StatusNotifierItem of our own on the session bus (tooltip, left-click activation,
// menu exported through dbusmenu), and an XEmbed icon for desktops without a StatusNotifier host.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "webview/window.hpp"

namespace quillora::platform {

class App;

struct TrayMenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
};

enum class TrayIconEventKind { Click, DoubleClick };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Pressed, Released };

struct TrayIconEvent {
  TrayIconEventKind kind = TrayIconEventKind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Released;
  Point position;  // physical screen pixels, where the desktop tells it
};

struct TrayOptions {
  std::string id;                  // a stable name for the item
  std::string title;               // the product name
  std::string tooltip;             // may hold line feeds; its first line is the tooltip's title
  std::vector<std::uint8_t> icon;  // straight RGBA, icon_size x icon_size
  int icon_size = 32;
  std::vector<TrayMenuItem> menu;
  std::function<void(const std::string& id)> on_menu;  // main thread
  std::function<void(const TrayIconEvent&)> on_icon;   // main thread
};

// Shows the tray icon for the rest of the application's life (it goes with the main window).
// Throws when it cannot be built.
void install_tray(App& app, TrayOptions options);

}  // namespace quillora::platform
