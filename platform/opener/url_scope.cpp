#include "opener/url_scope.hpp"

#include <glib.h>

#include <algorithm>

namespace quillora::platform {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}

// Only the characters RFC 3986 allows. Browsers read some others differently from GLib's parser (a
// backslash ends the host for them), so a URL that holds one is refused rather than guessed at.
bool plain_uri_text(std::string_view text) {
  constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
  return std::all_of(text.begin(), text.end(),
                     [&](char c) { return g_ascii_isalnum(c) || allowed.find(c) != std::string_view::npos; });
}

}  // namespace

UrlScope::UrlScope(std::vector<std::string> hosts) {
  for (const std::string& host : hosts)
    if (!host.empty()) hosts_.push_back(lower(host));
}

std::optional<std::string> UrlScope::check(std::string_view url) const {
  if (!plain_uri_text(url)) return std::nullopt;
  const std::string text(url);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::nullopt;
  std::optional<std::string> allowed;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const int port = g_uri_get_port(uri);
  if (scheme && lower(scheme) == "https" && host && (port == -1 || port == 443) &&
      std::find(hosts_.begin(), hosts_.end(), lower(host)) != hosts_.end()) {
    char* serialised = g_uri_to_string(uri);
    allowed = serialised;
    g_free(serialised);
  }
  g_uri_unref(uri);
  return allowed;
}

}  // namespace quillora::platform
