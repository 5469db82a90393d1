#include "run.hpp"

#include <algorithm>
#include <iostream>

#include "app_context.hpp"
#include "autostart/autostart_service.hpp"
#include "clipboard/clipboard_service.hpp"
#include "core/app.hpp"
#include "core/thread.hpp"
#include "dialog/dialog_service.hpp"
#include "fs/fs_service.hpp"
#include "global_shortcut/global_shortcut_service.hpp"
#include "migrations.hpp"
#include "opener/opener_service.hpp"
#include "setup.hpp"
#include "shortcut_handler.hpp"
#include "shortcut_state.hpp"
#include "sql/sql_service.hpp"
#include "window_events.hpp"

namespace quillora {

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

  std::unique_ptr<App> app;
  try {
    app = builder.build(std::move(context));
  } catch (const std::exception& error) {
    fatal(std::string("error while building the application: ") + error.what());
  }
  return app->run();
}

}  // namespace quillora
