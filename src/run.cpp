#include "run.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>

#include "app_context.hpp"
#include "autostart/autostart_service.hpp"
#include "clipboard/clipboard_service.hpp"
#include "core/app.hpp"
#include "core/thread.hpp"
#include "dialog/dialog_service.hpp"
#include "fs/fs_service.hpp"
#include "global_shortcut/global_shortcut_service.hpp"
#include "instance/instance_lock.hpp"
#include "migrations.hpp"
#include "opener/opener_service.hpp"
#include "placement.hpp"
#include "setup.hpp"
#include "shortcut_handler.hpp"
#include "shortcut_state.hpp"
#include "sql/sql_service.hpp"
#include "webview/window.hpp"
#include "window_events.hpp"

namespace quillora {
namespace {

// How long a later copy waits for the running one, which may itself still be starting.
constexpr std::chrono::milliseconds kHandOverWait{20'000};

// A later launch asks to see the app: the window comes up at the pointer as from the tray, or comes to
// the front with the keyboard focus when it is on the screen already.
void show_for_a_later_launch(platform::App& app) {
  platform::Window* window = app.window("main");
  if (!window) return;
  if (window->is_visible() && !window->is_minimized()) window->focus();
  else show_at_pointer(*window);
}

}  // namespace

bool started_hidden(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--hidden") != args.end();
}

std::unique_ptr<platform::AppContext> run_context_builder() {
  try {
    return build_app_context();
  } catch (const std::exception& error) {
    std::cerr << "quillora: " << error.what() << "\n";
    return nullptr;
  }
}

int run(const std::vector<std::string>& args) {
  using namespace platform;
  AppOptions options;
  options.args = args;
  // WebKitWebDriver passes this flag when tests drive the page; normal runs never allow automation.
  options.automation = std::find(args.begin(), args.end(), "--automation") != args.end();

  AppBuilder builder(std::move(options));
  builder.service(std::make_unique<AutostartService>(std::vector<std::string>{"--hidden"}));
  builder.service(std::make_unique<ClipboardService>());
  builder.service(std::make_unique<SqlService>(sql::MigrationSets{{kDatabaseAddress, database_migrations()}}));
  builder.service(std::make_unique<GlobalShortcutService>());
  builder.service(std::make_unique<DialogService>());
  builder.service(std::make_unique<FsService>());
  builder.service(std::make_unique<OpenerService>());
  builder.manage(std::make_shared<ShortcutState>());
  builder.invoke_handler(invoke_handler);
  builder.setup(setup_app);
  builder.on_window_event(hide_on_close);

  std::unique_ptr<AppContext> context;
  if (auto error = run_on_thread("create-app-ctx", 8 * 1024 * 1024, [&] { context = run_context_builder(); }))
    fatal("unable to create thread with 8MiB stack: " + *error);
  if (!context) {
    std::cerr << "quillora: the generated application context failed during creation\n";
    std::_Exit(101);
  }

  // A later copy hands over to the running one before it opens anything; started at log-on ("--hidden")
  // it has nothing to ask.
  InstanceLock instance(context->config.identity.identifier);
  switch (instance.claim(started_hidden(args) ? "" : "show", kHandOverWait)) {
    case InstanceLock::Claim::HandedOver: return 0;
    case InstanceLock::Claim::NoAnswer: fatal("another copy is running but does not answer");
    case InstanceLock::Claim::First: break;
  }

  std::unique_ptr<App> app;
  try {
    app = builder.build(std::move(context));
  } catch (const std::exception& error) {
    fatal(std::string("error while building the application: ") + error.what());
  }
  instance.serve([&app = *app](std::string_view request) {
    if (request == "show") show_for_a_later_launch(app);
  });
  return app->run();
}

}  // namespace quillora
