// The floor for the app's start-up: a GTK window holding a WebKitGTK view that loads a one-line page
// from the same custom scheme, with the webview settings and data folders the app uses. It prints the
// same first-paint console line as the page, so startup.py measures both the same way.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

namespace {

constexpr char kPage[] =
    "<!doctype html><body>bare<script>requestAnimationFrame(() => requestAnimationFrame(() => "
    "console.debug('quillora:first-paint')))</script>";

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, std::strlen(kPage), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, std::strlen(kPage));
  webkit_uri_scheme_response_set_content_type(response, "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);

  const std::string data_dir = std::string(g_get_user_data_dir()) + "/quillora-bare-shell/webview";
  const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/quillora-bare-shell/webview";
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  webkit_web_context_register_uri_scheme(context, "quillora", serve_page, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "quillora");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quillora");

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  auto* webview =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(context);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare shell");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 500, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webview));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(webview, "quillora://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
