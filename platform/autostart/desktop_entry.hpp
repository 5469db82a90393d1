#pragma once
// The per-user XDG autostart entry ($XDG_CONFIG_HOME/autostart/<name>.desktop) that starts the
// program at log-on.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::platform {

// One argument of an Exec line, quoted where the desktop-entry rules ask for it ("%" doubled).
std::string exec_argument(std::string_view argument);

// The entry's whole text: a plain application named `name` that runs `executable` with `args`.
std::string autostart_entry(std::string_view name, const std::filesystem::path& executable,
                            const std::vector<std::string>& args);

// Whether the entry at `path` exists and is not switched off (Hidden=true or
// X-GNOME-Autostart-enabled=false, as desktop settings tools do).
bool autostart_entry_enabled(const std::filesystem::path& path);

}  // namespace quillora::platform
