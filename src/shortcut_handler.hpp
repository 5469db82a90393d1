#pragma once

#include "core/app.hpp"

namespace quillora {

// The shell's own page commands, `get_global_shortcuts` and `set_global_shortcut`, on the main
// thread. False for any other name, which the bridge then refuses.
bool invoke_handler(platform::App& app, std::string_view command, const platform::Args& args, platform::Reply& reply);

}  // namespace quillora
