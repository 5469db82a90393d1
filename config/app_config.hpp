#pragma once
// The application's constant configuration: identity, the one window, the page's command grants
// and the scopes that narrow the file system and the URL opener.

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::config {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string package_name;
};

struct WindowDefinition {
  std::string label;
  std::string title;
  std::string url;                    // the entry document, relative to the local origin
  int width = 0, height = 0;          // logical pixels
  int min_width = 0, min_height = 0;  // no maximum
  bool decorations = false;
  bool visible = false;
  bool focus = true;
  bool resizable = true;
  bool maximizable = true, minimizable = true, closable = true;
  bool skip_taskbar = false;
  bool zoom_hotkeys = false;
  bool drag_drop = true;
  bool incognito = false;
};

struct Scopes {
  // URL opener: https origins, compared on parsed scheme and host.
  std::vector<std::string> opener_hosts;
  // File system: folder variables ("$HOME", "$DOCUMENT", ...) whose whole tree is allowed.
  std::vector<std::string> fs_allowed_roots;
};

// What the page needs to reach the product's web service, handed over by `app.service_settings`.
struct ServiceSettings {
  std::string api_base_url;  // scheme, host, optional port and path; no trailing "/"
  std::string update_url;    // the product site's download page, inside the opener's scope
};

// What one page command may cost at most (see config/README.md).
struct Limits {
  std::size_t answer_bytes = std::size_t{256} << 20;  // the text of one answer
  std::chrono::milliseconds sql_statement{10'000};    // the run time of one SQL statement
};

struct AppConfig {
  Identity identity;
  WindowDefinition window;
  std::set<std::string, std::less<>> granted_commands;
  Scopes scopes;
  ServiceSettings service;
  Limits limits;
};

inline constexpr std::string_view kDefaultApiBaseUrl = "http://127.0.0.1:8787";

// The settings the environment may override (see config/README.md).
struct SiteSettings {
  std::string product_site;  // bare host, e.g. "quillora.app"
  std::string code_site;     // e.g. "github.com"
  std::string api_base_url = std::string(kDefaultApiBaseUrl);
};

// A web-service address the page may send a bearer token to: https, or http on the loopback names
// only; no user, query or fragment. Answers it without trailing "/", or nullopt when refused.
std::optional<std::string> checked_api_base_url(std::string_view value);

// QUILLORA_API_BASE_URL's value (null or empty: unset) as the address to use: a refused value gets a
// line on `errors` naming the variable and the rule, and the default is used.
std::string api_base_url_setting(const char* value, std::ostream& errors);

SiteSettings site_settings_from_environment();
// The defaults of Limits, each overridden by its variable when that holds a positive whole number.
Limits limits_from_environment();
AppConfig make_app_config(const SiteSettings& sites);

}  // namespace quillora::config
