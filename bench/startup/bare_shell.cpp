// The floor the app is measured against: a GTK window holding a WebKitGTK view that loads a one-line
// page from the same custom scheme, with the webview settings and data folders the app uses.
//
//   bare_shell                      the page prints the same first-screen console line as the app's, so
//                                   startup.py measures both the same way
//   bare_shell --page DIR           serves the files of DIR (a built page whose index.html prints that
//                                   line too) instead of the one-line page: how much of the app's figure
//                                   is its page, and how much of that is React alone
//   bare_shell --answer FILE        the transport floor: for each line read on its standard input, the
//                                   page asks for FILE's text and parses it as JSON, once as one
//                                   script-message reply (a string made from the bytes) and once in
//                                   replies of 1 MiB parts, two asked at a time and joined (as the app
//                                   hands over a large answer), the two in turn first, then prints
//                                   "quillora:transport {"message": ms, "parts": ms}"; it prints
//                                   "quillora:transport-ready" once loaded and quits at the end of its input
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kPage[] =
    "<!doctype html><body>bare<script>requestAnimationFrame(() => requestAnimationFrame(() => "
    "console.debug('quillora:first-screen ' + Math.round(performance.now()))))</script>";

constexpr char kTransportPage[] = R"(<!doctype html><body>bare<script>
(() => {
  const post = (message) => window.webkit.messageHandlers.bare.postMessage(message);
  const inParts = async () => {
    const count = await post('parts');
    const texts = new Array(count);
    let next = 0;
    const take = async () => { while (next < count) { const index = next++; texts[index] = await post(index); } };
    await Promise.all([take(), take()]);
    return texts.join('');
  };
  const forms = { message: () => post('answer'), parts: inParts };
  let round = 0;
  window.measure = async () => {
    const times = {};
    for (const form of round++ % 2 ? ['parts', 'message'] : ['message', 'parts']) {
      const start = performance.now();
      JSON.parse(await forms[form]());
      times[form] = performance.now() - start;
    }
    console.debug('quillora:transport ' + JSON.stringify(times));
  };
  console.debug('quillora:transport-ready');
})();
</script>)";

struct Floor {
  std::string page = kPage;
  std::string page_dir;  // --page: files served from here instead
  GBytes* answer = nullptr;
  std::vector<GBytes*> parts;  // the answer in 1 MiB pieces, each cut between UTF-8 characters
};

const char* content_type(const std::string& path) {
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  return "text/html";
}

void serve_file(WebKitURISchemeRequest* request, const std::string& dir) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (path.find("..") != std::string::npos || !g_file_get_contents((dir + path).c_str(), &contents, &length, &error)) {
    if (!error) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not served");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* type = content_type(path);
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  const Floor& floor = *static_cast<Floor*>(data);
  if (!floor.page_dir.empty()) return serve_file(request, floor.page_dir);
  GInputStream* stream = g_memory_input_stream_new_from_data(floor.page.data(), floor.page.size(), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, floor.page.size());
  webkit_uri_scheme_response_set_content_type(response, "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* floor = static_cast<Floor*>(data);
  JSCContext* js = jsc_value_get_context(value);
  char* text = jsc_value_to_string(value);
  JSCValue* answer = nullptr;
  if (jsc_value_is_number(value))
    answer = jsc_value_new_string_from_bytes(js, floor->parts.at(static_cast<std::size_t>(jsc_value_to_int32(value))));
  else if (g_strcmp0(text, "answer") == 0) answer = jsc_value_new_string_from_bytes(js, floor->answer);
  else if (g_strcmp0(text, "parts") == 0) answer = jsc_value_new_number(js, static_cast<double>(floor->parts.size()));
  g_free(text);
  if (!answer) {
    webkit_script_message_reply_return_error_message(reply, "unknown request");
    return TRUE;
  }
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// A line on standard input asks the page for one round; the end of the input ends the program.
gboolean on_input(GIOChannel* input, GIOCondition, gpointer data) {
  gchar* line = nullptr;
  const GIOStatus status = g_io_channel_read_line(input, &line, nullptr, nullptr, nullptr);
  g_free(line);
  if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
  if (status != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(data), "measure()", -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);

  Floor floor;
  const bool transport = argc == 3 && g_strcmp0(argv[1], "--answer") == 0;
  if (transport) {
    gchar* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(argv[2], &contents, &length, &error)) {
      g_printerr("bare_shell: %s\n", error->message);
      return 2;
    }
    floor.answer = g_bytes_new_take(contents, length);
    for (gsize start = 0; start < length;) {
      gsize end = std::min<gsize>(start + (1 << 20), length);
      while (end < length && (static_cast<unsigned char>(contents[end]) & 0xC0) == 0x80) --end;
      floor.parts.push_back(g_bytes_new_from_bytes(floor.answer, start, end - start));
      start = end;
    }
    floor.page = kTransportPage;
  } else if (argc == 3 && g_strcmp0(argv[1], "--page") == 0) {
    floor.page_dir = argv[2];
  }

  const std::string data_dir = std::string(g_get_user_data_dir()) + "/quillora-bare-shell/webview";
  const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/quillora-bare-shell/webview";
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  webkit_web_context_register_uri_scheme(context, "quillora", serve_page, &floor, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "quillora");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quillora");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message), &floor);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  auto* webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                               content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare shell");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 500, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webview));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(webview, "quillora://localhost/index.html");
  if (transport) g_io_add_watch(g_io_channel_unix_new(0), GIOCondition(G_IO_IN | G_IO_HUP), on_input, webview);
  gtk_widget_show_all(window);
  gtk_main();
  for (GBytes* part : floor.parts) g_bytes_unref(part);
  if (floor.answer) g_bytes_unref(floor.answer);
  return 0;
}
