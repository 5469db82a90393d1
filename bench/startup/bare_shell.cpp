// The floor the app is measured against: a GTK window holding a WebKitGTK view that loads a one-line
// page from the same custom scheme, with the webview settings and data folders the app uses.
//
//   bare_shell                      the page prints the same first-screen console line as the app's, so
//                                   startup.py measures both the same way
//   bare_shell --page DIR           serves the files of DIR (a built page whose index.html prints that
//                                   line too) instead of the one-line page: how much of the app's figure
//                                   is its page, and how much of that is React alone
//   bare_shell --answer FILE        the transport floor: for each line read on its standard input, the
//                                   page asks for FILE's text and parses it as JSON, once as one reply
//                                   and once in replies of 1 MiB parts, two asked at a time and joined
//                                   (as the app hands over a large answer), the two in turn first, over
//                                   the app's own channel (its web extension's messages), then prints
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
  const native = window.__quillora_native;
  const ask = (send) => new Promise((resolve, reject) => send((kind, value) => (kind === 'error' ? reject(value) : resolve(value))));
  const post = (message) => ask((done) => native.post(message, done));
  const part = (index) => ask((done) => native.part(0, index, done));
  const inParts = async () => {
    const count = await post('parts');
    const texts = new Array(count);
    let next = 0;
    const take = async () => { while (next < count) { const index = next++; texts[index] = await part(index); } };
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

void reply(WebKitUserMessage* message, const char* kind, GVariant* parameters) {
  webkit_user_message_send_reply(message, webkit_user_message_new(kind, parameters));
}

// The app's channel: "ipc" "answer" is the whole text, "ipc" "parts" the number of parts, "part"
// (0, index) one part.
gboolean on_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  const auto* floor = static_cast<const Floor*>(data);
  const std::string name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  const auto bytes = [](GBytes* text) { return g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, text, TRUE); };
  if (name == "part" && parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(tt)"))) {
    guint64 answer = 0, index = 0;
    g_variant_get(parameters, "(tt)", &answer, &index);
    if (index < floor->parts.size()) reply(message, "text", bytes(floor->parts[index]));
    else reply(message, "end", nullptr);
    return TRUE;
  }
  gsize size = 0;
  const char* text = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING)
                         ? static_cast<const char*>(g_variant_get_fixed_array(parameters, &size, 1))
                         : nullptr;
  const std::string request = text ? std::string(text, size) : std::string();
  if (name == "ipc" && request == "answer") reply(message, "text", bytes(floor->answer));
  else if (name == "ipc" && request == "parts") reply(message, "parked", g_variant_new_uint64(floor->parts.size()));
  else reply(message, "error", g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "unknown request", 15, 1));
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

  if (transport) {
    // The app's web extension, built beside the app (build/web-extensions; this is build/bench/startup).
    gchar* self = g_file_read_link("/proc/self/exe", nullptr);
    gchar* dir = g_path_get_dirname(self);
    gchar* extensions = g_build_filename(dir, "..", "..", "web-extensions", nullptr);
    webkit_web_context_set_web_extensions_directory(context, extensions);
    g_free(extensions);
    g_free(dir);
    g_free(self);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  auto* webview =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(context);
  if (transport) g_signal_connect(webview, "user-message-received", G_CALLBACK(on_message), &floor);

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
