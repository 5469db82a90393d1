#include "core/app.hpp"

#include <gtk/gtk.h>

#include <future>
#include <iostream>

#include "core/bridge.hpp"
#include "webview/window.hpp"

namespace quillora::platform {
namespace {

// The framework's own services: application information, events and window control.
class AppInfoService final : public Service {
 public:
  std::string_view name() const override { return "app"; }
  void call(App& app, std::string_view operation, const Args&, Reply reply) override {
    const config::AppConfig& config = app.context().config;
    if (operation == "version") return reply.ok(config.identity.version);
    if (operation == "service_settings")
      return reply.ok({{"apiBaseUrl", config.service.api_base_url}, {"updateUrl", config.service.update_url}});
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

App::~App() {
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

void App::run_on_main(std::function<void()> task) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void App::run_on_main_and_wait(const std::function<void()>& task) {
  if (g_main_context_is_owner(g_main_context_default())) return task();
  std::promise<void> done;
  run_on_main([&] {
    task();
    done.set_value();
  });
  done.get_future().wait();
}

void App::emit(const std::string& event, const Json& payload) {
  Json message = {{"event", event}, {"payload", payload}};
  run_on_main([this, event, text = message.dump()] {
    if (!bridge_->has_listener(event)) return;
    // The message goes in as a JSON string literal, so no payload can break out of the call.
    const std::string script =
        "window.__quillora_ipc && window.__quillora_ipc.receive && window.__quillora_ipc.receive(" +
        Json(text).dump() + ");";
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
  return exit_code_;
}

AppBuilder::AppBuilder(AppOptions options) : app_(new App) {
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
