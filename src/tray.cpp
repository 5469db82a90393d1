/*
 * Builds the shell's tray icon and routes its events. build_tray fills TrayOptions from the app's
 * context and the two shortcut texts, then hands them to platform::install_tray. Both callbacks
 * capture the App by reference, so the App must outlive the tray. Menu clicks arrive as item ids,
 * which must match those tray_menu_items returns.
 */
#include "tray.hpp"

#include "shortcut_actions.hpp"

namespace quillora {

std::string tray_tooltip(const std::string& product, const std::string& toggle, const std::string& new_prompt) {
  return product + "\n" + toggle + ": Toggle\n" + new_prompt + ": New Prompt";
}

std::vector<platform::TrayMenuItem> tray_menu_items() {
  return {{"show", "Show"}, {"new", "New Prompt"}, {"quit", "Quit"}};
}

void on_tray_menu_event(platform::App& app, const std::string& id) {
  if (id == "show") show_main_window_at_pointer(app);
  else if (id == "new")
    // Off the main thread, as from its shortcut: the wait for released modifiers and the clipboard
    // would freeze the window and the tray meanwhile.
    app.spawn([&app] { new_prompt_action(app); });
  else if (id == "quit") app.exit(0);
}

// Only the release of a left click counts, so a press followed by its release shows the window
// once.
void on_tray_icon_event(platform::App& app, const platform::TrayIconEvent& event) {
  if (event.kind == platform::TrayIconEventKind::Click && event.button == platform::MouseButton::Left &&
      event.state == platform::ButtonState::Released)
    show_main_window_at_pointer(app);
}

void build_tray(platform::App& app, const std::string& toggle, const std::string& new_prompt) {
  const auto& context = app.context();
  platform::TrayOptions options;
  options.id = "quillora";
  options.title = context.config.identity.product_name;
  options.tooltip = tray_tooltip(context.config.identity.product_name, toggle, new_prompt);
  options.icon.assign(context.icon_rgba.begin(), context.icon_rgba.end());
  // icon_rgba holds 32 by 32 RGBA pixels, 4096 bytes, so this size must match it.
  options.icon_size = 32;
  options.menu = tray_menu_items();
  options.on_menu = [&app](const std::string& id) { on_tray_menu_event(app, id); };
  options.on_icon = [&app](const platform::TrayIconEvent& event) { on_tray_icon_event(app, event); };
  platform::install_tray(app, std::move(options));
}

}  // namespace quillora
