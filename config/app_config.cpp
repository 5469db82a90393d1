/*
 * Builds the application's fixed configuration and reads the few settings the environment may
 * override. make_app_config combines the constant identity, window and grant list with a
 * SiteSettings, which site_settings_from_environment fills from variables with fallbacks;
 * limits_from_environment separately adjusts Limits from its own variables. An API base URL first
 * passes a character filter, then is parsed with GLib and checked for scheme, host and forbidden
 * parts. api_base_url_setting writes any refusal to the stream it is given and falls back to the
 * default address.
 */
#include "app_config.hpp"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "version.hpp"

namespace quillora::config {
namespace {

// Operations the page may call, named "<service>.<operation>". The page uses only a few of them;
// the rest are granted so the page may grow into them without a configuration change.
// clang-format off
const char* const kGrants[] = {
    // application information (9)
    "app.bundle_type", "app.identifier", "app.name", "app.register_listener", "app.remove_listener",
    "app.framework_version", "app.version", "app.service_settings", "app.font_families",
    // events (4)
    "event.emit", "event.emit_to", "event.listen", "event.unlisten",
    // paths (8)
    "path.basename", "path.dirname", "path.extname", "path.is_absolute", "path.join", "path.normalize",
    "path.resolve", "path.resolve_directory",
    // windows (33)
    "window.available_monitors", "window.current_monitor", "window.cursor_position", "window.get_all_windows",
    "window.hide", "window.inner_position", "window.inner_size", "window.internal_toggle_maximize",
    "window.is_always_on_top", "window.is_closable", "window.is_decorated", "window.is_enabled",
    "window.is_focused", "window.is_fullscreen", "window.is_maximizable", "window.is_maximized",
    "window.is_minimizable", "window.is_minimized", "window.is_resizable", "window.is_visible",
    "window.maximize", "window.minimize", "window.monitor_from_point", "window.outer_position",
    "window.outer_size", "window.primary_monitor", "window.scale_factor", "window.set_focus", "window.show",
    "window.start_dragging", "window.theme", "window.title", "window.unmaximize",
    // webviews (4)
    "webview.get_all_webviews", "webview.internal_toggle_devtools", "webview.webview_position",
    "webview.webview_size",
    // images (5)
    "image.from_bytes", "image.from_path", "image.new", "image.rgba", "image.size",
    // resources (1)
    "resources.close",
    // menus (22)
    "menu.append", "menu.create_default", "menu.get", "menu.insert", "menu.is_checked", "menu.is_enabled",
    "menu.items", "menu.new", "menu.popup", "menu.prepend", "menu.remove", "menu.remove_at",
    "menu.set_accelerator", "menu.set_as_app_menu", "menu.set_as_help_menu_for_nsapp",
    "menu.set_as_window_menu", "menu.set_as_windows_menu_for_nsapp", "menu.set_checked", "menu.set_enabled",
    "menu.set_icon", "menu.set_text", "menu.text",
    // tray (11)
    "tray.get_by_id", "tray.new", "tray.remove_by_id", "tray.set_icon", "tray.set_icon_as_template",
    "tray.set_menu", "tray.set_show_menu_on_left_click", "tray.set_temp_dir_path", "tray.set_title",
    "tray.set_tooltip", "tray.set_visible",
    // start at log-on (3)
    "autostart.enable", "autostart.disable", "autostart.is_enabled",
    // clipboard (2)
    "clipboard.read_text", "clipboard.write_text",
    // dialogs (5)
    "dialog.ask", "dialog.confirm", "dialog.message", "dialog.open", "dialog.save",
    // file system (8)
    "fs.exists", "fs.mkdir", "fs.read_dir", "fs.read_file", "fs.read_text_file", "fs.read_text_file_lines",
    "fs.read_text_file_lines_next", "fs.write_text_file",
    // global shortcuts (4): the page suspends them while it records one
    "global_shortcut.register", "global_shortcut.unregister", "global_shortcut.suspend", "global_shortcut.resume",
    // URL opener (1)
    "opener.open_url",
    // SQL (5)
    "sql.load", "sql.select", "sql.execute", "sql.execute_batch", "sql.close",
};
// clang-format on

std::string env_or(const char* name, const char* fallback) {
  // An unset variable and one set to the empty string both give the fallback.
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// Only the characters RFC 3986 allows, so no parser can read the address differently from ours.
bool plain_uri_text(std::string_view text) {
  constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
  return std::all_of(text.begin(), text.end(),
                     [&](char c) { return g_ascii_isalnum(c) || allowed.find(c) != std::string_view::npos; });
}

// A positive whole number from the environment, or nothing.
std::optional<unsigned long long> env_count(const char* name) {
  const char* value = std::getenv(name);
  // The first character must be a digit, which refuses a leading space or sign that strtoull would
  // otherwise skip or accept, e.g. "-5".
  if (!value || *value < '0' || *value > '9') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long number = std::strtoull(value, &end, 10);
  // Trailing text ("15ms"), an out-of-range value (errno set to ERANGE) and zero are all refused;
  // "15" gives 15.
  if (*end || errno || number == 0) return std::nullopt;
  return number;
}

}  // namespace

std::optional<std::string> checked_api_base_url(std::string_view value) {
  if (value.empty() || !plain_uri_text(value)) return std::nullopt;
  const std::string text(value);
  // A null result means GLib could not read the text as an absolute URI, e.g. "example.com" with
  // no scheme.
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::nullopt;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const bool https = g_ascii_strcasecmp(scheme, "https") == 0;
  // The IP literals must match exactly, while "localhost" ignores case.
  const bool loopback = host && (g_strcmp0(host, "127.0.0.1") == 0 || g_strcmp0(host, "::1") == 0 ||
                                 g_ascii_strcasecmp(host, "localhost") == 0);
  const bool ok = (https || (g_ascii_strcasecmp(scheme, "http") == 0 && loopback)) && host && *host &&
                  !g_uri_get_userinfo(uri) && !g_uri_get_query(uri) && !g_uri_get_fragment(uri);
  g_uri_unref(uri);
  if (!ok) return std::nullopt;
  std::string result = text;
  while (result.ends_with('/')) result.pop_back();
  return result;
}

std::string api_base_url_setting(const char* value, std::ostream& errors) {
  // Unset or empty falls back to the default without a message; only a refused value is reported.
  if (!value || !*value) return std::string(kDefaultApiBaseUrl);
  if (auto checked = checked_api_base_url(value)) return *checked;
  errors << "quillora: QUILLORA_API_BASE_URL must be an https URL, or http on 127.0.0.1, ::1 or localhost, "
            "without user, query or fragment; using "
         << kDefaultApiBaseUrl << " instead\n";
  return std::string(kDefaultApiBaseUrl);
}

Limits limits_from_environment() {
  Limits limits;
  // The cap of 1<<20 MiB keeps the shift by 20 inside 64 bits; e.g. 512 becomes 512 << 20 =
  // 536,870,912 bytes. A value over the cap keeps the default, with no message.
  if (auto mib = env_count("QUILLORA_ANSWER_LIMIT_MIB"); mib && *mib <= (std::size_t{1} << 20))
    limits.answer_bytes = static_cast<std::size_t>(*mib) << 20;
  // The cap is one day, 86,400,000 ms; a larger value keeps the 10-second default.
  if (auto ms = env_count("QUILLORA_SQL_TIME_LIMIT_MS"); ms && *ms <= 24ull * 3600 * 1000)
    limits.sql_statement = std::chrono::milliseconds(*ms);
  return limits;
}

SiteSettings site_settings_from_environment() {
  // Only the API address is checked and reported, on standard error; the two site names are taken
  // as they are.
  return {env_or("QUILLORA_PRODUCT_SITE", "quillora.app"), env_or("QUILLORA_CODE_SITE", "github.com"),
          api_base_url_setting(std::getenv("QUILLORA_API_BASE_URL"), std::cerr)};
}

AppConfig make_app_config(const SiteSettings& sites) {
  AppConfig config;
  config.identity = {"Quillora", kAppVersion, "com.brackenmoore.quillora", "Save and reuse prompts with templates",
                     "quillora"};

  // Fields not set below keep WindowDefinition's defaults, so the window is undecorated and not
  // visible at creation.
  WindowDefinition& w = config.window;
  w.label = "main";
  w.title = config.identity.product_name;
  w.url = "index.html";
  w.width = 500;
  w.height = 600;
  w.min_width = 380;
  w.min_height = 400;

  // The set collapses any duplicate name, and its std::less<> comparator lets lookups take a
  // string_view without building a string.
  config.granted_commands.insert(std::begin(kGrants), std::end(kGrants));
  config.scopes.opener_hosts = {sites.product_site, "www." + sites.product_site, sites.code_site};
  config.scopes.fs_allowed_roots = {"$DOWNLOAD", "$DOCUMENT", "$DESKTOP", "$HOME"};
  config.service = {sites.api_base_url, "https://" + sites.product_site + "/download"};
  return config;
}

}  // namespace quillora::config
