// Quitting while work is in flight, built with AddressSanitizer: a quick capture waiting in its copy
// chord (started by a real key press on the X server), a slow SQL statement with another queued
// behind it, a batch of lines being read, and a large request being parsed off the main loop. Whatever outlives what it
// uses (the App, a service, a window) is a heap-use-after-free that ends the test; work meant for the main thread runs
// there or not at all; and the application ends with status 0. Needs DISPLAY (the test runner starts Xvfb).

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app_context.hpp"
#include "core/app.hpp"
#include "core/bridge.hpp"
#include "fs/fs_service.hpp"
#include "global_shortcut/global_shortcut_service.hpp"
#include "migrations.hpp"
#include "setup.hpp"
#include "shortcut_state.hpp"
#include "sql/sql_service.hpp"
#include "webview/window.hpp"

// X11 last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using namespace quillora::platform;
using namespace std::chrono_literals;

// Key presses from another X client, as a user's.
class Keyboard {
 public:
  Keyboard() : display_(XOpenDisplay(nullptr)) {}
  ~Keyboard() {
    for (KeySym key : {XK_F11, XK_Shift_L, XK_Alt_L, XK_Control_L}) set(key, false);
    if (display_) XCloseDisplay(display_);
  }
  bool ready() const { return display_ != nullptr; }
  void set(KeySym key, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), down ? True : False, CurrentTime);
    XSync(display_, False);
  }

 private:
  Display* display_;
};

class Home {
 public:
  Home() {
    std::string pattern = (fs::temp_directory_path() / "quillora-quit-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    // Read by GLib at its first use, which is still to come.
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    // Combinations nobody else on the test server uses.
    fs::create_directories(root_ / "config" / "com.brackenmoore.quillora");
    std::ofstream(root_ / "config" / "com.brackenmoore.quillora" / "shortcuts.json")
        << R"({"toggle": "Ctrl+Alt+Shift+F10", "new_prompt": "Ctrl+Alt+Shift+F11"})";
    // Enough lines that a batch of them is still being read when the application quits.
    std::ofstream lines(root_ / "lines.txt");
    for (int i = 0; i < 500'000; ++i) lines << "line number " << i << "\n";
  }
  ~Home() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

constexpr const char* kDb = "sqlite:quillora.db";

TEST(Quit, WithWorkInFlightIsClean) {
  Home home;
  Keyboard keyboard;
  ASSERT_TRUE(keyboard.ready()) << "needs an X display: set DISPLAY (scripts/test.sh starts Xvfb)";

  AppOptions options;
  options.args = {"quillora", "--hidden"};
  AppBuilder builder(options);
  builder.service(
      std::make_unique<SqlService>(sql::MigrationSets{{quillora::kDatabaseAddress, quillora::database_migrations()}}));
  builder.service(std::make_unique<GlobalShortcutService>());
  builder.service(std::make_unique<FsService>());
  builder.manage(std::make_shared<quillora::ShortcutState>());

  const auto main_thread = std::this_thread::get_id();
  // A batch of 100,000 inserts, about 13 MB of request text.
  const auto large_request = [] {
    Json statements = Json::array();
    for (int i = 0; i < 100'000; ++i)
      statements.push_back(
          {{"query", "INSERT INTO snippets (id, name, content, created_at, updated_at) VALUES (?, ?, ?, 1, 1)"},
           {"values", {"s" + std::to_string(i), "name " + std::to_string(i), std::string(20, 'x')}}});
    return std::make_shared<const std::string>(
        Json{{"cmd", "sql.execute_batch"}, {"args", {{"db", kDb}, {"statements", std::move(statements)}}}}.dump());
  }();
  std::atomic<bool> ran_off_main{false};
  std::atomic<int> answers{0};
  bool loaded = false, reading_lines = false;
  std::chrono::steady_clock::time_point key_released;

  // A reply as the page's: delivered on the main thread, where it uses the window.
  std::function<Reply(App&, std::function<void(bool, const std::string&)>)> page_reply =
      [&](App& app, std::function<void(bool, const std::string&)> then) {
        return Reply([&, then](bool ok, std::string text) {
          app.run_on_main([&, then, ok, text = std::move(text)] {
            if (std::this_thread::get_id() != main_thread) ran_off_main = true;
            ASSERT_NE(app.window("main"), nullptr);
            app.window("main")->is_visible();
            ++answers;
            if (then) then(ok, text);
          });
        });
      };
  auto call = [&](App& app, const char* command, const Json& args, std::function<void(bool, const std::string&)> then) {
    const std::string_view name(command);
    const auto dot = name.find('.');
    app.service(name.substr(0, dot))->call(app, name.substr(dot + 1), Args(args), page_reply(app, std::move(then)));
  };

  // Step by step on the main loop: start the work, press the shortcut, and quit while all of it runs.
  std::function<bool(App&)> step = [&](App& app) {
    if (answers == 0 && !loaded) {
      loaded = true;
      call(app, "sql.load", {{"db", kDb}}, [&](bool ok, const std::string& text) {
        ASSERT_TRUE(ok) << text;
        call(app, "sql.select",
             {{"db", kDb},
              {"query", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c"}},
             nullptr);
        call(app, "sql.select", {{"db", kDb}, {"query", "SELECT 1"}}, nullptr);
      });
      call(app, "fs.read_text_file_lines", {{"path", (home.root() / "lines.txt").string()}},
           [&](bool ok, const std::string& id) {
             ASSERT_TRUE(ok) << id;
             call(app, "fs.read_text_file_lines_next", {{"id", std::stoll(id)}, {"count", 10'000'000}}, nullptr);
             reading_lines = true;
           });
      return true;
    }
    if (!reading_lines) return true;
    if (key_released == std::chrono::steady_clock::time_point{}) {
      // The modifiers stay down: the capture waits for them in its copy chord.
      for (KeySym key : {XK_Control_L, XK_Alt_L, XK_Shift_L, XK_F11}) keyboard.set(key, true);
      keyboard.set(XK_F11, false);
      key_released = std::chrono::steady_clock::now();
      return true;
    }
    if (std::chrono::steady_clock::now() - key_released < 200ms) return true;
    // Still being parsed when the loop ends: the quit waits for its thread, and its routing (on the
    // main loop, by then closed) is dropped.
    app.bridge().handle_large(*large_request, large_request, page_reply(app, nullptr));
    app.exit(0);
    return false;
  };
  std::pair<std::function<bool(App&)>*, App*> stepping{&step, nullptr};
  builder.setup([&](App& app) {
    quillora::setup_app(app);
    stepping.second = &app;
    g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
          auto* stepping = static_cast<std::pair<std::function<bool(App&)>*, App*>*>(data);
          return (*stepping->first)(*stepping->second) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        &stepping);
  });

  auto app = builder.build(quillora::build_app_context());
  EXPECT_EQ(app->run(), 0);
  EXPECT_FALSE(ran_off_main) << "a main-thread task ran on another thread";
  EXPECT_GE(answers, 1);  // sql.load was answered before the quit
  app.reset();
  // Anything still running now would touch freed memory.
  std::this_thread::sleep_for(700ms);
}

}  // namespace
