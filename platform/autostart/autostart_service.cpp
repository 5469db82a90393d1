/*
 * Builds the autostart entry's path and text once in init, then answers enable, disable and
 * is_enabled by handing file work to a worker through on_worker. init has to run before call,
 * because call only reads the stored path and text. Enabling writes the stored text atomically.
 * Disabling removes the file, and checking reads it back.
 */
#include "autostart/autostart_service.hpp"

#include <glib.h>

#include "autostart/desktop_entry.hpp"
#include "core/app.hpp"
#include "core/paths.hpp"
#include "fs/files.hpp"
#include "fs/worker.hpp"

namespace quillora::platform {
namespace fs = std::filesystem;

void AutostartService::init(App& app) {
  const std::string& product = app.context().config.identity.product_name;
  const fs::path executable = executable_path();
  // For a product named "Notes", the path is <user config dir>/autostart/Notes.desktop.
  entry_path_ = fs::path(g_get_user_config_dir()) / "autostart" / (product + ".desktop");
  entry_ = autostart_entry(product, executable, launch_args_);
}

void AutostartService::call(App& app, std::string_view operation, const Args&, Reply reply) {
  // The worker lambdas capture this copy and a copy of entry_, so they never read the service's
  // members from another thread.
  const fs::path path = entry_path_;
  if (operation == "enable") {
    return on_worker(app, reply, [path, entry = entry_] {
      std::error_code error;
      // An existing directory is not an error, and a failure here is reported through `error`
      // rather than thrown.
      fs::create_directories(path.parent_path(), error);
      if (error) throw std::runtime_error("Cannot create " + path.parent_path().string() + ": " + error.message());
      write_file_atomically(path, entry);
      return Json(nullptr);
    });
  }
  if (operation == "disable") {
    return on_worker(app, reply, [path] {
      std::error_code error;
      fs::remove(path, error);  // an absent entry is already disabled
      if (error) throw std::runtime_error("Cannot remove " + path.string() + ": " + error.message());
      return Json(nullptr);
    });
  }
  if (operation == "is_enabled") return on_worker(app, reply, [path] { return Json(autostart_entry_enabled(path)); });
  // Any other operation gets a failed reply.
  reply.fail("Command autostart." + std::string(operation) + " is not available");
}

}  // namespace quillora::platform
