#include "webview/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <malloc.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>

#include "core/app.hpp"
#include "core/bridge.hpp"
#include "core/json_text.hpp"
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

// Answers with a string made from `text`; JSC copies it at once.
void return_text(WebKitScriptMessageReply* message_reply, JSCContext* js, std::string_view text) {
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* answer = jsc_value_new_string_from_bytes(js, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(message_reply, answer);
  g_object_unref(answer);
}

// Answers a request of our scheme with `text`: 200 with the JSON answer, 202 with the number of an
// answer to take in parts, or 500 with the error text.
void finish_text(WebKitURISchemeRequest* request, guint status, std::string text) {
  auto* owned = new std::string(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  finish(request, bytes, status, status == 200 ? "application/json; charset=utf-8" : "text/plain; charset=utf-8", "no-store");
}

// Where one request's answer goes, on the main thread: the script message's reply, or the HTTP
// response of a large request.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void text(std::string text) = 0;
  virtual void parked(std::uint64_t id) = 0;  // a large answer, for the page to take in parts
  virtual void error(std::string message) = 0;
};

class MessageResponder final : public Responder {
 public:
  MessageResponder(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(static_cast<JSCContext*>(g_object_ref(js))) {}
  ~MessageResponder() override {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(js_);
  }
  void text(std::string text) override { return_text(reply_, js_, text); }
  void parked(std::uint64_t id) override {
    JSCValue* answer = jsc_value_new_from_json(js_, ("{\"answer\":" + std::to_string(id) + "}").c_str());
    webkit_script_message_reply_return_value(reply_, answer);
    g_object_unref(answer);
  }
  void error(std::string message) override { webkit_script_message_reply_return_error_message(reply_, message.c_str()); }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
};

class SchemeResponder final : public Responder {
 public:
  explicit SchemeResponder(WebKitURISchemeRequest* request) : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~SchemeResponder() override { g_object_unref(request_); }
  void text(std::string text) override { finish_text(request_, 200, std::move(text)); }
  void parked(std::uint64_t id) override { finish_text(request_, kParkedStatus, std::to_string(id)); }
  void error(std::string message) override { finish_text(request_, 500, std::move(message)); }

 private:
  WebKitURISchemeRequest* request_;
};

// One page request's answer, on the main thread: given at once when it is small, else parked for the
// page to take in parts, while it is still being written when it comes in pieces.
struct PendingAnswer {
  Window* window;
  std::unique_ptr<Responder> responder;
  std::optional<std::uint64_t> streaming;  // the parked answer its pieces go to

  void piece(std::string text) {
    if (!streaming) {
      streaming = window->change_answers([](AnswerParts& answers) { return answers.open(); });
      responder->parked(*streaming);
    }
    window->change_answers([&](AnswerParts& answers) { answers.add(*streaming, std::move(text)); });
  }
  void complete(bool ok, std::string text) {
    if (streaming) {
      window->change_answers([&](AnswerParts& answers) {
        if (ok) answers.finish(*streaming, std::move(text));
        else answers.fail(*streaming, std::move(text));
      });
    } else if (!ok) {
      responder->error(std::move(text));
    } else if (AnswerParts::large(text.size())) {
      responder->parked(window->change_answers([&](AnswerParts& a) { return a.park(std::move(text)); }));
    } else {
      responder->text(std::move(text));
    }
    delete this;
  }
  void complete_bytes(std::vector<std::uint8_t> bytes) {
    if (AnswerParts::large(bytes_text_size(bytes.size()))) {
      responder->parked(window->change_answers([&](AnswerParts& a) { return a.park(std::move(bytes)); }));
    } else {
      std::string text;
      append_bytes_text(text, bytes.data(), bytes.size());
      responder->text(std::move(text));
    }
    delete this;
  }
};

// The reply of one page request, whose answer goes to `responder`. The sinks run on whichever thread
// answers and bring the answer to the main thread. Once the application is closing, the tasks they
// post are dropped unrun: they capture a plain pointer only, so nothing of WebKit is touched (or
// released) off the main thread.
Reply answer_to(const MessageContext& ctx, std::unique_ptr<Responder> responder) {
  App* app = ctx.app;
  auto* pending = new PendingAnswer{ctx.window, std::move(responder), {}};
  return Reply(
      Reply::Sinks{
          [app, pending](bool ok, std::string text) {
            app->run_on_main([pending, ok, text = std::move(text)]() mutable { pending->complete(ok, std::move(text)); });
          },
          [app, pending](std::vector<std::uint8_t> bytes) {
            app->run_on_main([pending, bytes = std::move(bytes)]() mutable { pending->complete_bytes(std::move(bytes)); });
          },
          [app, pending](std::string piece) {
            app->run_on_main([pending, piece = std::move(piece)]() mutable { pending->piece(std::move(piece)); });
          },
      },
      app->context().config.limits.answer_bytes);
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
// the main loop and routes it like a script message; the answer comes back in the HTTP response, a
// large one in parts as a script message's does.
void handle_large_request(const MessageContext& ctx, WebKitURISchemeRequest* request) {
  App* app = ctx.app;
  Reply reply = answer_to(ctx, std::make_unique<SchemeResponder>(request));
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
    return finish_text(request, 500, "Requests are accepted from the local page only");
  if (path != kLargeMessagePath || g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0)
    return finish_text(request, 500, "Large requests are POSTed to " + std::string(kLargeMessagePath));
  handle_large_request(*ctx, request);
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
  App* app = ctx->app;
  Reply reply = answer_to(*ctx, std::make_unique<MessageResponder>(message_reply, jsc_value_get_context(value)));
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

// The page's channel takes a part of a parked answer: [answer, part]. The reply is the part's text,
// null past the answer's end, or an error.
gboolean on_answer_part(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* message_reply,
                        gpointer data) {
  auto* ctx = static_cast<MessageContext*>(data);
  const auto number_at = [value](unsigned index) -> std::optional<std::uint64_t> {
    JSCValue* item = jsc_value_object_get_property_at_index(value, index);
    const double number = jsc_value_is_number(item) ? jsc_value_to_double(item) : -1;
    g_object_unref(item);
    if (!(number >= 0 && number <= 9007199254740991.0) || number != std::floor(number)) return std::nullopt;
    return static_cast<std::uint64_t>(number);
  };
  std::optional<std::uint64_t> id, index;
  if (is_local(webkit_web_view_get_uri(ctx->window->webview())) && jsc_value_is_array(value)) {
    id = number_at(0);
    index = number_at(1);
  }
  if (!id || !index) {
    webkit_script_message_reply_return_error_message(message_reply, "Malformed request for a part of an answer");
    return TRUE;
  }
  webkit_script_message_reply_ref(message_reply);
  JSCContext* js = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value)));
  ctx->window->change_answers([&](AnswerParts& answers) {
    answers.take(*id, *index, [message_reply, js](const AnswerParts::Part& part) {
      if (part.kind == AnswerParts::Part::kText) {
        return_text(message_reply, js, part.text);
      } else if (part.kind == AnswerParts::Part::kEnd) {
        JSCValue* none = jsc_value_new_null(js);
        webkit_script_message_reply_return_value(message_reply, none);
        g_object_unref(none);
      } else {
        webkit_script_message_reply_return_error_message(message_reply, std::string(part.text).c_str());
      }
      webkit_script_message_reply_unref(message_reply);
      g_object_unref(js);
    });
  });
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document never takes the parts of an answer to the one before.
  if (event == WEBKIT_LOAD_STARTED) static_cast<Window*>(data)->change_answers([](AnswerParts& answers) { return answers.clear(); });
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
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "quillora_part", nullptr);
  const auto delete_context = [](gpointer data, GClosure*) { delete static_cast<MessageContext*>(data); };
  g_signal_connect_data(content, "script-message-with-reply-received::quillora_ipc", G_CALLBACK(on_message),
                        new MessageContext{&app, this}, delete_context, GConnectFlags(0));
  g_signal_connect_data(content, "script-message-with-reply-received::quillora_part", G_CALLBACK(on_answer_part),
                        new MessageContext{&app, this}, delete_context, GConnectFlags(0));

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
  g_signal_connect(webview_, "load-changed", G_CALLBACK(on_load_changed), this);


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
  for (unsigned source : {sweep_source_, trim_source_})
    if (source) g_source_remove(source);
  if (window_) gtk_widget_destroy(window_);
}

void Window::answers_changed() {
  if (!answers_.empty()) {
    if (sweep_source_) return;
    sweep_source_ = g_timeout_add_seconds(
        15,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<Window*>(data);
          self->sweep_source_ = 0;
          self->change_answers([](AnswerParts& answers) {
            return answers.drop_idle_since(AnswerParts::Clock::now() - std::chrono::minutes(1));
          });
          return G_SOURCE_REMOVE;
        },
        this);
    return;
  }
  if (sweep_source_) g_source_remove(std::exchange(sweep_source_, 0));
  // The allocator keeps what a large answer freed (ours, and WebKit's copies on their way) for
  // itself; a second later, once WebKit has let go of them too, it goes back to the system.
  if (trim_source_) return;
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
