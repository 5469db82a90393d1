#include "webview/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <iostream>
#include <memory>

#include "core/app.hpp"
#include "core/bridge.hpp"
#include "core/paths.hpp"

namespace quillora::platform {
namespace {

bool is_local(const char* uri) {
  return uri && g_str_has_prefix(uri, kOrigin) && (uri[strlen(kOrigin)] == '/' || uri[strlen(kOrigin)] == '\0');
}

struct MessageContext {
  App* app;
  Window* window;
};

// Answers a request of our scheme with `bytes` (taken over).
void finish(WebKitURISchemeRequest* request, GBytes* bytes, guint status, const char* type, const char* cache) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type);
  // fetch() reads the type from the headers, not from the response's own field.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Cache-Control", cache);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Answers a large request: 200 with the JSON answer, or 500 with the error text. (Answers go back as
// script-message replies otherwise: WebKit reads a scheme's response in small chunks, which makes a
// large one far slower than a reply.)
void finish_text(WebKitURISchemeRequest* request, bool ok, std::string text) {
  auto* owned = new std::string(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  finish(request, bytes, ok ? 200 : 500, ok ? "application/json; charset=utf-8" : "text/plain; charset=utf-8", "no-store");
}

void serve_asset(WebKitURISchemeRequest* request, App& app, const char* path) {
  auto asset = app.context().assets.lookup(path && *path ? path : "/");
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "The page's assets are damaged");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  finish(request, g_bytes_new(asset->bytes.data(), asset->bytes.size()), 200, asset->content_type.c_str(), "no-cache");
}

// A large request: its body is read without blocking, then handed to the bridge, which parses it off
// the main loop and routes it like a script message; the answer comes back in the HTTP response.
void handle_large_request(App* app, WebKitURISchemeRequest* request) {
  g_object_ref(request);
  // Once the application is closing the task below is dropped unrun: it captures a plain pointer, so
  // nothing of WebKit is touched (or released) off the main thread.
  Reply reply(
      [app, request](bool ok, std::string text) {
        app->run_on_main([request, ok, text = std::move(text)]() mutable {
          finish_text(request, ok, std::move(text));
          g_object_unref(request);
        });
      },
      app->context().config.limits.answer_bytes);
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return reply.fail("Malformed request: not text");
  struct Pending {
    App* app;
    Reply reply;
  };
  auto on_read = [](GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    if (g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error) < 0) {
      const std::string message = error->message;
      g_error_free(error);
      return pending->reply.fail("Cannot read the request: " + message);
    }
    std::shared_ptr<GBytes> bytes(g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(source)), g_bytes_unref);
    gsize size = 0;
    const auto* text = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    pending->app->bridge().handle_large(std::string_view(text, size), bytes, pending->reply);
  };
  GOutputStream* sink = g_memory_output_stream_new_resizable();
  g_output_stream_splice_async(
      sink, body, GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr, on_read, new Pending{app, reply});
  g_object_unref(sink);
  g_object_unref(body);
}

// Our scheme: the page's assets, and the bridge's road for large requests (local page only).
void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* ctx = static_cast<MessageContext*>(data);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string_view path = raw_path ? raw_path : "";
  if (!path.starts_with(kLargeMessagePath)) return serve_asset(request, *ctx->app, raw_path);

  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (view != ctx->window->webview() || !is_local(webkit_web_view_get_uri(view)))
    return finish_text(request, false, "Requests are accepted from the local page only");
  if (path != kLargeMessagePath || g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0)
    return finish_text(request, false, "Large requests are POSTed to " + std::string(kLargeMessagePath));
  handle_large_request(ctx->app, request);
}

// The main frame and every subframe stay on the local origin; new windows are never opened.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_local(uri) || g_strcmp0(uri, "about:blank") == 0))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The pointer on the screen in logical pixels, or nullopt when the seat has none.
std::optional<Point> pointer_logical(GtkWidget* widget) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  Point at;
  gdk_device_get_position(pointer, nullptr, &at.x, &at.y);
  return at;
}

GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The page is an application, not a web site: its context menu keeps the editing entries (cut, copy,
// paste, spelling) and drops browsing ones (back, reload, open link, save image, inspect).
gboolean trim_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* node = items; node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    if (webkit_context_menu_item_is_separator(item)) continue;
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
      case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
      case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
      case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
      case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        break;
      default:
        webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  // Drop separators left at either end, then show nothing at all when nothing is left.
  for (GList* first; (first = webkit_context_menu_get_items(menu)) &&
                     webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(first->data));)
    webkit_context_menu_remove(menu, WEBKIT_CONTEXT_MENU_ITEM(first->data));
  for (GList* last; (last = g_list_last(webkit_context_menu_get_items(menu))) &&
                    webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(last->data));)
    webkit_context_menu_remove(menu, WEBKIT_CONTEXT_MENU_ITEM(last->data));
  return webkit_context_menu_get_n_items(menu) == 0;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* message_reply,
                    gpointer data) {
  auto* ctx = static_cast<MessageContext*>(data);
  webkit_script_message_reply_ref(message_reply);
  JSCContext* js = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value)));
  App* app = ctx->app;
  // Once the application is closing the task below is dropped unrun, on whichever thread answers:
  // it captures plain pointers only, so nothing of WebKit is touched (or released) off the main thread.
  Reply reply(
      [app, message_reply, js](bool ok, std::string text) {
        app->run_on_main([message_reply, js, ok, text = std::move(text)]() mutable {
          if (ok) {
            // From bytes, without a copy of our own: several times faster than from a C string for
            // large answers (a 10k-row select), and the text is freed as soon as JSC has its own.
            auto* owned = new std::string(std::move(text));
            GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                       [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
            JSCValue* answer = jsc_value_new_string_from_bytes(js, bytes);
            g_bytes_unref(bytes);
            webkit_script_message_reply_return_value(message_reply, answer);
            g_object_unref(answer);
          } else {
            webkit_script_message_reply_return_error_message(message_reply, text.c_str());
          }
          webkit_script_message_reply_unref(message_reply);
          g_object_unref(js);
        });
      },
      app->context().config.limits.answer_bytes);
  // Only the local page has the channel.
  if (!is_local(webkit_web_view_get_uri(ctx->window->webview()))) {
    reply.fail("Requests are accepted from the local page only");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    reply.fail("Malformed request: not text");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  app->bridge().handle(text, reply);
  g_free(text);
  return TRUE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* ctx = static_cast<MessageContext*>(data);
  return ctx->app->close_requested(*ctx->window) ? TRUE : FALSE;
}

WebKitWebView* create_automation_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Window*>(data)->webview();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* window = static_cast<Window*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Quillora");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(create_automation_view), window);
}

}  // namespace

Window::Window(App& app, const config::WindowDefinition& definition) : app_(app), label_(definition.label) {
  const AppContext& context = app.context();
  const std::string identifier = context.config.identity.identifier;

  // A fixed data folder keeps local storage across restarts and upgrades. It holds the sign-in token,
  // so it and the cache are the user's alone, made so before WebKit opens them.
  const std::string data_dir = (app_data_dir(identifier) / "webview").string();
  const std::string cache_dir = (app_cache_dir(identifier) / "webview").string();
  for (const std::string& dir : {data_dir, cache_dir})
    if (auto error = make_private_dir(dir)) std::cerr << "quillora: " << *error << "\n";
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);

  webkit_web_context_register_uri_scheme(web_context, kScheme, serve_scheme, new MessageContext{&app, this},
                                         [](gpointer data) { delete static_cast<MessageContext*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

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
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "quillora_ipc", nullptr);
  auto* message_context = new MessageContext{&app, this};
  g_signal_connect_data(content, "script-message-with-reply-received::quillora_ipc", G_CALLBACK(on_message),
                        message_context, [](gpointer data, GClosure*) { delete static_cast<MessageContext*>(data); },
                        GConnectFlags(0));

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  if (g_getenv("QUILLORA_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                          content, "settings", settings, "is-controlled-by-automation",
                                          automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(web_context);
  g_signal_connect(webview_, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(webview_, "create", G_CALLBACK(refuse_new_window), nullptr);
  g_signal_connect(webview_, "context-menu", G_CALLBACK(trim_context_menu), nullptr);


  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, definition.title.c_str());
  gtk_window_set_decorated(window, definition.decorations);
  gtk_window_set_resizable(window, definition.resizable);
  gtk_window_set_skip_taskbar_hint(window, definition.skip_taskbar);
  gtk_window_set_accept_focus(window, definition.focus);
  gtk_window_set_default_size(window, definition.width, definition.height);
  GdkGeometry hints{};
  hints.min_width = definition.min_width;
  hints.min_height = definition.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);

  GdkPixbuf* icon = gdk_pixbuf_new_from_data(context.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4,
                                             nullptr, nullptr);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webview_));
  auto* close_context = new MessageContext{&app, this};
  g_signal_connect_data(window_, "delete-event", G_CALLBACK(on_delete), close_context,
                        [](gpointer data, GClosure*) { delete static_cast<MessageContext*>(data); }, GConnectFlags(0));
  gtk_widget_show(GTK_WIDGET(webview_));
  gtk_widget_realize(window_);

  if (!automation) {
    const std::string url = std::string(kOrigin) + "/" + definition.url;
    webkit_web_view_load_uri(webview_, url.c_str());
  }
}

Window::~Window() {
  if (window_) gtk_widget_destroy(window_);
}

void Window::show() {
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
  gdk_window_get_frame_extents(gdk, &frame);
  const int scale = gdk_window_get_scale_factor(gdk);
  if (frame.width <= 0 || frame.height <= 0) return std::nullopt;
  return Size{frame.width * scale, frame.height * scale};
}

void Window::move_physical(int x, int y) {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  const int scale = gdk ? gdk_window_get_scale_factor(gdk) : 1;
  gtk_window_move(GTK_WINDOW(window_), x / scale, y / scale);
}

std::optional<Rect> Window::monitor_physical() const {
  GdkWindow* gdk = gtk_widget_get_window(window_);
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
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(gtk_widget_get_display(window_), pointer->x, pointer->y);
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return Point{pointer->x * scale, pointer->y * scale};
}

void Window::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(webview_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace quillora::platform
