#include "core/app.hpp"

#include <gtk/gtk.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <iostream>
#include <mutex>

#include "core/bridge.hpp"
#include "core/fonts.hpp"
#include "webview/window.hpp"

// X11 last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace quillora::platform {
namespace {

// A font stack is a handful of names; more is not a stack.
constexpr std::size_t kMaxFamilies = 64;
constexpr std::size_t kMaxFamilyName = 256;

std::vector<std::string> family_names(const Args& args) {
  const Json& list = args.array("families");
  if (list.size() > kMaxFamilies) throw ArgumentError("At most " + std::to_string(kMaxFamilies) + " families");
  std::vector<std::string> names;
  for (const Json& name : list) {
    if (!name.is_string() || name.get_ref<const std::string&>().size() > kMaxFamilyName)
      throw ArgumentError("A family is a name of at most " + std::to_string(kMaxFamilyName) + " characters");
    names.push_back(name.get<std::string>());
  }
  return names;
}

// The framework's own services: application information, the installed fonts, events and window control.
class AppInfoService final : public Service {
 public:
  std::string_view name() const override { return "app"; }
  void call(App& app, std::string_view operation, const Args& args, Reply reply) override {
    const config::AppConfig& config = app.context().config;
    if (operation == "version") return reply.ok(config.identity.version);
    if (operation == "service_settings")
      return reply.ok({{"apiBaseUrl", config.service.api_base_url}, {"updateUrl", config.service.update_url}});
    // Off the main loop: the first listing of a process reads the font caches from disk.
    if (operation == "font_families")
      return app.spawn([names = family_names(args), reply] { reply.ok(installed_families(names)); });
    reply.fail("Command app." + std::string(operation) + " is not available");
  }
};

class EventService final : public Service {
 public:
  std::string_view name() const override { return "event"; }
  void call(App& app, std::string_view operation, const Args& args, Reply reply) override {
    if (operation == "listen") return reply.ok(app.bridge().listen(args.text("event")));
    if (operation == "emit") {
      app.emit(args.text("event"), args.raw().value("payload", Json()));
      return reply.ok();
    }
    if (operation == "unlisten") {
      app.bridge().unlisten(args.text("event"), args.integer("id"));
      return reply.ok();
    }
    reply.fail("Command event." + std::string(operation) + " is not available");
  }
};

class WindowService final : public Service {
 public:
  std::string_view name() const override { return "window"; }
  void call(App& app, std::string_view operation, const Args& args, Reply reply) override {
    Window* window = app.window(args.optional_text("label").value_or("main"));
    if (!window) return reply.fail("Window not found");
    if (operation == "hide") window->hide();
    else if (operation == "minimize") window->minimize();
    else if (operation == "start_dragging") window->start_dragging();
    else return reply.fail("Command window." + std::string(operation) + " is not available");
    reply.ok();
  }
};

}  // namespace

// Tasks for the main thread. Shared with the GLib sources that drain it, so a source that fires late
// finds it alive (and closed).
struct App::MainQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool scheduled = false;
  bool closed = false;

  // False when closed: the caller then drops the task.
  bool post(std::function<void()>& task, const std::shared_ptr<MainQueue>& self) {
    {
      std::lock_guard lock(mutex);
      if (closed) return false;
      tasks.push_back(std::move(task));
      if (scheduled) return true;
      scheduled = true;
    }
    // An idle source, not g_main_context_invoke: when nobody owns the context (the loop has ended),
    // invoke would run the task right here, on the calling thread.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          (*static_cast<std::shared_ptr<MainQueue>*>(data))->drain();
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<MainQueue>(self),
        [](gpointer data) { delete static_cast<std::shared_ptr<MainQueue>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
    return true;
  }

  void drain() {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex);
      scheduled = false;
      if (closed) return;
      batch.swap(tasks);
    }
    for (auto& task : batch) {
      if (is_closed()) return;  // a task may have ended the application
      task();
      task = nullptr;
    }
  }

  bool is_closed() {
    std::lock_guard lock(mutex);
    return closed;
  }

  void close() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex);
      closed = true;
      dropped.swap(tasks);
    }
    // Destroyed outside the lock: a task's captures may post again (and be dropped in turn).
  }
};

// The threads started by spawn(), counted so that shutdown can wait for them.
struct App::Threads {
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;
  bool closed = false;
};

App::App() : main_queue_(std::make_shared<MainQueue>()), threads_(std::make_shared<Threads>()) {}

App::~App() {
  shutdown(std::chrono::milliseconds::max());
  windows_.clear();
  if (loop_) g_main_loop_unref(static_cast<GMainLoop*>(loop_));
}

Service* App::service(std::string_view name) const {
  for (const auto& service : services_)
    if (service->name() == name) return service.get();
  return nullptr;
}

Window* App::window(std::string_view label) const {
  for (const auto& window : windows_)
    if (window->label() == label) return window.get();
  return nullptr;
}

bool App::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

void App::run_on_main(std::function<void()> task) {
  if (on_main_thread()) {
    if (!main_queue_->is_closed()) task();
    return;
  }
  main_queue_->post(task, main_queue_);
}

bool App::run_on_main_and_wait(const std::function<void()>& task) {
  if (on_main_thread()) {
    if (main_queue_->is_closed()) return false;
    task();
    return true;
  }
  // A task dropped unrun destroys the promise, which releases the wait with broken_promise.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  run_on_main([&task, done] {
    task();
    done->set_value();
  });
  done.reset();
  try {
    finished.get();
    return true;
  } catch (const std::future_error&) {
    return false;
  }
}

void App::spawn(std::function<void()> work) {
  {
    std::lock_guard lock(threads_->mutex);
    if (threads_->closed) return;
    ++threads_->running;
  }
  auto finished = [threads = threads_] {
    {
      std::lock_guard lock(threads->mutex);
      --threads->running;
    }
    threads->idle.notify_all();
  };
  try {
    std::thread([work = std::move(work), finished]() mutable {
      try {
        work();
      } catch (...) {
        // Spawned work answers its own errors; nothing may escape a thread.
      }
      work = nullptr;  // its captures (replies, say) go while the application still waits for them
      finished();
    }).detach();
  } catch (const std::system_error&) {
    finished();
    throw;
  }
}

bool App::shutdown(std::chrono::milliseconds wait) {
  if (!shut_down_) {
    shut_down_ = true;
    main_queue_->close();
    {
      std::lock_guard lock(threads_->mutex);
      threads_->closed = true;
    }
    for (auto service = services_.rbegin(); service != services_.rend(); ++service) (*service)->stop(*this);
  }
  std::unique_lock lock(threads_->mutex);
  const auto ended = [this] { return threads_->running == 0; };
  if (wait == std::chrono::milliseconds::max()) {
    threads_->idle.wait(lock, ended);
    return true;
  }
  return threads_->idle.wait_for(lock, wait, ended);
}

void App::emit(const std::string& event, const Json& payload) {
  Json message = {{"event", event}, {"payload", payload}};
  run_on_main([this, event, text = message.dump()] {
    if (!bridge_->has_listener(event)) return;
    // The message goes in as a JSON string literal, so no payload can break out of the call.
    const std::string script =
        "window.__quillora_ipc && window.__quillora_ipc.receive && window.__quillora_ipc.receive(" + Json(text).dump() +
        ");";
    for (const auto& window : windows_) window->evaluate(script);
  });
}

void App::exit(int code) {
  exit_code_ = code;
  if (loop_) g_main_loop_quit(static_cast<GMainLoop*>(loop_));
}

bool App::close_requested(Window& window) {
  CloseRequest request;
  for (const auto& handler : window_handlers_) handler(*this, window, request);
  if (!request.prevent) {
    // Closing the only window ends the application; the window itself lives until then.
    window.hide();
    exit(0);
  }
  return true;
}

int App::run() {
  loop_ = g_main_loop_new(nullptr, FALSE);
  try {
    windows_.push_back(std::make_unique<Window>(*this, context_->config.window));
  } catch (const std::exception& error) {
    fatal(std::string("failed to create the window: ") + error.what());
  }
  if (setup_) {
    try {
      setup_(*this);
    } catch (const std::exception& error) {
      fatal(std::string("setup step failed: ") + error.what());
    }
  }
  g_main_loop_run(static_cast<GMainLoop*>(loop_));
  if (!shutdown(kShutdownWait)) {
    // A thread is stuck (file work on a mount that no longer answers, say): ending the process is
    // the only way left that touches nothing it still uses.
    std::cerr << "quillora: work still running " << kShutdownWait.count() << " ms after quit; ending anyway"
              << std::endl;
    std::_Exit(exit_code_);
  }
  return exit_code_;
}

AppBuilder::AppBuilder(AppOptions options) : app_(new App) {
  // Xlib is used from several threads (GDK on this one, synthetic input on the shortcut threads); it
  // must be made thread-safe before the first connection is opened.
  XInitThreads();
  app_->options_ = std::move(options);
  app_->services_.push_back(std::make_unique<AppInfoService>());
  app_->services_.push_back(std::make_unique<EventService>());
  app_->services_.push_back(std::make_unique<WindowService>());
}

AppBuilder& AppBuilder::service(std::unique_ptr<Service> service) {
  if (app_->service(service->name()))
    throw std::logic_error("service " + std::string(service->name()) + " is already registered");
  app_->services_.push_back(std::move(service));
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  app_->invoke_handler_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupStep step) {
  app_->setup_ = std::move(step);
  return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
  app_->window_handlers_.push_back(std::move(handler));
  return *this;
}

std::unique_ptr<App> AppBuilder::build(std::unique_ptr<AppContext> context) {
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
  app_->main_thread_ = std::this_thread::get_id();
  app_->context_ = std::move(context);
  app_->bridge_ = std::make_unique<Bridge>(*app_);
  for (const auto& service : app_->services_) service->init(*app_);
  return std::move(app_);
}

[[noreturn]] void fatal(std::string_view message) {
  std::cerr << "quillora: " << message << std::endl;
  std::_Exit(101);
}

}  // namespace quillora::platform
