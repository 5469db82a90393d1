/*
 * Builds the application's GTK window around a WebKit web view and keeps its native state in step
 * with the page. The constructor does the setup in order: private data and cache folders, the
 * local scheme, the web extension folder, optional automation, the injected page script, settings,
 * page policy and channel. Then it sizes and decorates the window and loads the start page.
 * `change_answers` calls `answers_changed`, which keeps one 15-second sweep pending while answers
 * remain; once none are left, it cancels the sweep and queues one `malloc_trim` a second later.
 * The geometry methods turn GDK's logical pixels into physical ones by multiplying by a scale
 * factor.
 */
#include "webview/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <malloc.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <utility>

#include "core/app.hpp"
#include "core/bridge.hpp"
#include "core/paths.hpp"
#include "webview/page_channel.hpp"
#include "webview/page_policy.hpp"

namespace quillora::platform {
namespace {

// Only checked for existence; the extensions folder is set on the context even when this file is
// absent.
constexpr const char* kWebExtension = "libquillora_web_extension.so";

// Gives the delete-event handler both the app and this window. It is allocated once per window and
// freed by the destroy notify passed with the connection.
struct WindowContext {
  App* app;
  Window* window;
};

// The pointer on the screen in logical pixels, or nullopt when the seat has none.
std::optional<Point> pointer_logical(GtkWidget* widget) {
  // gdk_device_get_position gives screen coordinates in logical pixels; the screen argument is
  // left null because only x and y are used.
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  Point at;
  gdk_device_get_position(pointer, nullptr, &at.x, &at.y);
  return at;
}

// Clearing goes through change_answers so answers_changed runs, cancelling any sweep and queuing a
// trim.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document never takes the parts of an answer to the one before.
  if (event == WEBKIT_LOAD_STARTED)
    static_cast<Window*>(data)->change_answers([](AnswerParts& answers) { return answers.clear(); });
}

// Returning TRUE from delete-event stops GTK's default destroy, so the window stays open whenever
// close_requested answers true.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* ctx = static_cast<WindowContext*>(data);
  return ctx->app->close_requested(*ctx->window) ? TRUE : FALSE;
}

// Hands the session the existing view, so automation drives this window's page instead of a new
// one.
WebKitWebView* create_automation_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Window*>(data)->webview();
}

// `data` is the Window, passed on to create-web-view so the session can reach its view.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* window = static_cast<Window*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Quillora");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(create_automation_view), window);
}

}  // namespace

// Order matters: the folders exist before WebKit opens them, and the scheme, extension folder and
// automation are set on the context before any view uses it.
Window::Window(App& app, const config::WindowDefinition& definition) : app_(app), label_(definition.label) {
  const AppContext& context = app.context();
  const std::string identifier = context.config.identity.identifier;

  // A fixed data folder keeps local storage across restarts and upgrades. It holds the sign-in token,
  // so it and the cache are the user's alone, made so before WebKit opens them.
  const std::string data_dir = (app_data_dir(identifier) / "webview").string();
  const std::string cache_dir = (app_cache_dir(identifier) / "webview").string();
  // A failure is only logged; WebKit still gets the path and opens it as it finds it.
  for (const std::string& dir : {data_dir, cache_dir})
    if (auto error = make_private_dir(dir)) std::cerr << "quillora: " << *error << "\n";
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);

  // Registered on the context before any load, so the first request to the local origin already
  // has a handler.
  serve_local_scheme(web_context, app, *this);
  // The page's channel runs in the web process, loaded from beside the executable.
  const std::filesystem::path extensions = executable_path().parent_path() / "web-extensions";
  // A missing extension only produces a warning; startup goes on with a page that has no data
  // channel.
  if (std::error_code error; !std::filesystem::exists(extensions / kWebExtension, error))
    std::cerr << "quillora: " << (extensions / kWebExtension).string()
              << " is missing: the page cannot reach its data; build it beside the executable\n";
  webkit_web_context_set_web_extensions_directory(web_context, extensions.c_str());

  // With automation on, the context allows it, the view is marked as controlled, and the start URL
  // is not loaded (see the end of the constructor), leaving navigation to the driver.
  const bool automation = app.options().automation;
  if (automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* allow[] = {"quillora://*/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(app.bridge().page_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  // Hardware acceleration is never used, developer tools are off, and page scripts may use the
  // clipboard.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  // Any value of QUILLORA_CONSOLE, even an empty one, turns console echo on.
  if (g_getenv("QUILLORA_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                          content, "settings", settings, "is-controlled-by-automation",
                                          automation ? TRUE : FALSE, nullptr));
  // These references are dropped only after g_object_new has handed all three objects to the view
  // as construct properties.
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(web_context);
  // Policy and channel are attached before the first load, so the first document is already
  // confined and connected.
  confine_to_local_page(webview_);
  connect_page_channel(webview_, app, *this);
  g_signal_connect(webview_, "load-changed", G_CALLBACK(on_load_changed), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, definition.title.c_str());
  gtk_window_set_decorated(window, definition.decorations);
  gtk_window_set_resizable(window, definition.resizable);
  gtk_window_set_skip_taskbar_hint(window, definition.skip_taskbar);
  gtk_window_set_accept_focus(window, definition.focus);
  gtk_window_set_default_size(window, definition.width, definition.height);
  // Only GDK_HINT_MIN_SIZE is passed, so every other field of the zeroed hints is ignored.
  GdkGeometry hints{};
  hints.min_width = definition.min_width;
  hints.min_height = definition.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);

  // The pixbuf reads icon_rgba as 32×32 RGBA with 8-bit channels and 128-byte rows (32 * 4), so
  // the buffer must hold at least 4096 bytes.
  GdkPixbuf* icon =
      gdk_pixbuf_new_from_data(context.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webview_));
  auto* close_context = new WindowContext{&app, this};
  // The destroy notify frees the context when the handler is disconnected, which happens when the
  // window is destroyed.
  g_signal_connect_data(
      window_, "delete-event", G_CALLBACK(on_delete), close_context,
      [](gpointer data, GClosure*) { delete static_cast<WindowContext*>(data); }, GConnectFlags(0));
  // Only the view is shown; the window stays hidden until show(). Realizing it creates the
  // GdkWindow that the geometry and state queries read.
  gtk_widget_show(GTK_WIDGET(webview_));
  gtk_widget_realize(window_);

  if (!automation) {
    // For example, definition.url "index.html" gives kOrigin + "/index.html".
    const std::string url = std::string(kOrigin) + "/" + definition.url;
    webkit_web_view_load_uri(webview_, url.c_str());
  }
}

Window::~Window() {
  // Pending timeouts hold `this`, so they are removed before the object goes away.
  for (unsigned source : {sweep_source_, trim_source_})
    if (source) g_source_remove(source);
  if (window_) gtk_widget_destroy(window_);
}

void Window::answers_changed() {
  if (!answers_.empty()) {
    if (sweep_source_) return;
    // At most one sweep is pending. It cuts off answers idle since one minute before it runs; its
    // change_answers call comes back here and queues the next sweep if answers remain.
    sweep_source_ = g_timeout_add_seconds(
        15,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<Window*>(data);
          // Zeroed first: the source ends by returning G_SOURCE_REMOVE, and answers_changed,
          // called from change_answers, must see 0 to queue a new sweep.
          self->sweep_source_ = 0;
          self->change_answers([](AnswerParts& answers) {
            return answers.drop_idle_since(AnswerParts::Clock::now() - std::chrono::minutes(1));
          });
          return G_SOURCE_REMOVE;
        },
        this);
    return;
  }
  // std::exchange zeroes the id as the source is removed, so a later non-empty change can queue a
  // fresh sweep.
  if (sweep_source_) g_source_remove(std::exchange(sweep_source_, 0));
  // The allocator keeps what a large answer freed (ours, and WebKit's copies on their way) for
  // itself; a second later, once WebKit has let go of them too, it goes back to the system.
  if (trim_source_) return;
  // Each time the set becomes empty it queues one trim; a trim already pending is kept, not pushed
  // back.
  trim_source_ = g_timeout_add(
      1000,
      [](gpointer data) -> gboolean {
        static_cast<Window*>(data)->trim_source_ = 0;
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      this);
}

void Window::show() {
  // Deiconify first, because gtk_widget_show alone leaves an already visible but minimised window
  // off the screen.
  if (is_minimized()) gtk_window_deiconify(GTK_WINDOW(window_));
  gtk_widget_show(window_);
}
void Window::hide() { gtk_widget_hide(window_); }
void Window::minimize() { gtk_window_iconify(GTK_WINDOW(window_)); }
bool Window::is_visible() const { return gtk_widget_get_visible(window_); }

bool Window::is_minimized() const {
  // GDK also counts a window that something else unmapped (as a window manager does to minimise) as
  // iconified.
  GdkWindow* gdk = gtk_widget_get_window(window_);
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
}

void Window::focus() {
  gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
  // Keyboard focus goes to the view, so keys reach the page and not the bare window.
  gtk_widget_grab_focus(GTK_WIDGET(webview_));
}

void Window::start_dragging() {
  if (auto pointer = pointer_logical(window_))
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, pointer->x, pointer->y, gtk_get_current_event_time());
}

std::optional<Size> Window::outer_size_physical() const {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk) return std::nullopt;
  GdkRectangle frame{};
  // Frame extents include decorations and are logical; e.g. an 800×600 frame at scale 2 gives
  // 1600×1200. A frame with no positive width or height answers nullopt.
  gdk_window_get_frame_extents(gdk, &frame);
  const int scale = gdk_window_get_scale_factor(gdk);
  if (frame.width <= 0 || frame.height <= 0) return std::nullopt;
  return Size{frame.width * scale, frame.height * scale};
}

void Window::move_physical(int x, int y) {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  const int scale = gdk ? gdk_window_get_scale_factor(gdk) : 1;
  // Divides by this window's current scale, with integer truncation: (1601, 900) at scale 2 moves
  // to (800, 450).
  gtk_window_move(GTK_WINDOW(window_), x / scale, y / scale);
}

std::optional<Rect> Window::monitor_physical() const {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // The monitor holding most of the window; its logical geometry is scaled by that monitor's own
  // factor.
  GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk) : nullptr;
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  return Rect{area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}

std::optional<Point> Window::pointer_physical() const {
  auto pointer = pointer_logical(window_);
  if (!pointer) return std::nullopt;
  // Uses the scale of the monitor under the pointer, or 1 when no monitor is found there.
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(gtk_widget_get_display(window_), pointer->x, pointer->y);
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return Point{pointer->x * scale, pointer->y * scale};
}

void Window::evaluate(const std::string& script) {
  // Length -1 means the script is read as NUL-terminated; with no callback, results and errors are
  // dropped.
  webkit_web_view_evaluate_javascript(webview_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace quillora::platform
