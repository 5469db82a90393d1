/*
 * Routes the two shortcut page commands: get_global_shortcuts answers with the texts in the app's
 * ShortcutState, and set_global_shortcut passes that state, the app's bindings and the per-app
 * shortcuts.json path on, turning an error text into a failed reply.
 */
#include "shortcut_handler.hpp"

#include "shortcut_actions.hpp"
#include "shortcut_commands.hpp"
#include "shortcut_config.hpp"
#include "shortcut_state.hpp"

namespace quillora {

bool invoke_handler(platform::App& app, std::string_view command, const platform::Args& args, platform::Reply& reply) {
  if (command == "get_global_shortcuts") {
    reply.ok(get_global_shortcuts(app.state<ShortcutState>()));
    return true;
  }
  if (command == "set_global_shortcut") {
    const std::string type = args.text("shortcutType");
    const std::string keys = args.text("keys");
    const auto error = set_global_shortcut(app.state<ShortcutState>(), shortcut_bindings(app),
                                           shortcuts_file_path(app.context().config.identity.identifier), type, keys);
    if (error) reply.fail(*error);
    else reply.ok();
    return true;
  }
  return false;
}

}  // namespace quillora
