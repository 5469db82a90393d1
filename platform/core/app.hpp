#pragma once
// Our webview-application layer: a builder that collects services, managed records and the shell's
// handlers, and the running application that owns the GTK main loop, the window and the bridge.

#include <any>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "core/context.hpp"
#include "core/service.hpp"

namespace quillora::platform {

class Window;
class Bridge;

struct CloseRequest {
  bool prevent = false;
};

// Shell command handler: answers commands that are not "<service>.<operation>". Returns false when it
// does not know the command.
using InvokeHandler = std::function<bool(App&, std::string_view command, const Args&, Reply&)>;
using SetupStep = std::function<void(App&)>;  // throws to end start-up
using WindowEventHandler = std::function<void(App&, Window&, CloseRequest&)>;

struct AppOptions {
  bool automation = false;  // let WebKitWebDriver drive the webview (tests only)
  std::vector<std::string> args;
};

// Records managed by type: one per type, for the life of the application.
class StateStore {
 public:
  template <class T>
  void manage(std::shared_ptr<T> value) {
    if (!values_.emplace(typeid(T), std::move(value)).second)
      throw std::logic_error(std::string("state for type ") + typeid(T).name() + " is already managed");
  }
  template <class T>
  T& get() const {
    auto found = values_.find(typeid(T));
    if (found == values_.end()) throw std::logic_error(std::string("no state of type ") + typeid(T).name());
    return *std::static_pointer_cast<T>(found->second);
  }
  template <class T>
  T* find() const {
    auto found = values_.find(typeid(T));
    return found == values_.end() ? nullptr : std::static_pointer_cast<T>(found->second).get();
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppContext& context() const { return *context_; }
  const AppOptions& options() const { return options_; }
  template <class T>
  T& state() const {
    return states_.get<T>();
  }
  template <class T>
  T* find_state() const {
    return states_.find<T>();
  }
  Service* service(std::string_view name) const;

  // The window with this label, or nullptr.
  Window* window(std::string_view label) const;

  // Sends an event to the page's listeners. Any thread.
  void emit(const std::string& event, const Json& payload);
  // Runs `task` on the main thread: at once when called there, else from the main loop. Any thread.
  // Once the application is closing, the task is dropped unrun: it never runs on another thread.
  void run_on_main(std::function<void()> task);
  // Runs `task` on the main thread and waits for it. False when it was dropped because the
  // application is closing.
  bool run_on_main_and_wait(const std::function<void()>& task);
  // Runs `work` on a thread of its own, which the application waits for before it ends; `work` may
  // therefore use the application. Not started once the application is closing. Any thread.
  void spawn(std::function<void()> work);
  // Ends the main loop; run() then returns `code`.
  void exit(int code);

  // Creates the window and runs setup, then the loop, then shutdown(). Returns the exit code.
  int run();
  // Ends in order: drops main-thread tasks (waiters are released), stops the services, then waits up
  // to `wait` for every spawned thread; false when one still runs. Windows and services are destroyed
  // with the App, after all of this. Main thread; the steps before the wait run once.
  bool shutdown(std::chrono::milliseconds wait);
  // How long run() waits for spawned threads at quit before it ends the process without them.
  static constexpr std::chrono::milliseconds kShutdownWait{10'000};

  Bridge& bridge() const { return *bridge_; }
  // Lets the window-event handlers see a close request; true when one of them refused it.
  bool close_requested(Window& window);

 private:
  friend class AppBuilder;
  friend class Bridge;
  App();
  bool on_main_thread() const;

  struct MainQueue;
  struct Threads;
  // First, so they outlive everything that may post to them while being destroyed.
  std::shared_ptr<MainQueue> main_queue_;
  std::shared_ptr<Threads> threads_;
  std::thread::id main_thread_;
  bool shut_down_ = false;

  std::unique_ptr<AppContext> context_;
  AppOptions options_;
  StateStore states_;
  std::vector<std::unique_ptr<Service>> services_;
  InvokeHandler invoke_handler_;
  SetupStep setup_;
  std::vector<WindowEventHandler> window_handlers_;
  std::vector<std::unique_ptr<Window>> windows_;
  std::unique_ptr<Bridge> bridge_;
  int exit_code_ = 0;
  void* loop_ = nullptr;  // GMainLoop
};

class AppBuilder {
 public:
  explicit AppBuilder(AppOptions options = {});
  AppBuilder& service(std::unique_ptr<Service> service);
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> value) {
    app_->states_.manage(std::move(value));
    return *this;
  }
  AppBuilder& invoke_handler(InvokeHandler handler);
  AppBuilder& setup(SetupStep step);
  AppBuilder& on_window_event(WindowEventHandler handler);
  // Initialises the services in registration order. Throws on failure.
  std::unique_ptr<App> build(std::unique_ptr<AppContext> context);

 private:
  std::unique_ptr<App> app_;
};

// Writes `message` to standard error and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message);

}  // namespace quillora::platform
