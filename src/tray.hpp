#pragma once
// The shell's tray icon: its tooltip, its three menu items and what they do.

#include <string>
#include <vector>

#include "core/app.hpp"
#include "tray/tray_icon.hpp"

namespace quillora {

// "Quillora\n<toggle>: Toggle\n<new prompt>: New Prompt"
std::string tray_tooltip(const std::string& product, const std::string& toggle, const std::string& new_prompt);

// "show", "new", "quit", in that order.
std::vector<platform::TrayMenuItem> tray_menu_items();

// Main thread.
void on_tray_menu_event(platform::App& app, const std::string& id);
void on_tray_icon_event(platform::App& app, const platform::TrayIconEvent& event);

// Builds the icon with the tooltip of the texts in force at start; it is never updated.
void build_tray(platform::App& app, const std::string& toggle, const std::string& new_prompt);

}  // namespace quillora
