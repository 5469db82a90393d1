#pragma once
// Which URLs the opener may hand to the desktop: https on one of a few hosts, any path. The URL is
// parsed and compared on scheme, host and port, never by text prefix, so "https://site.example.evil"
// or "https://site.example@evil" does not pass for "https://site.example".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::platform {

class UrlScope {
 public:
  explicit UrlScope(std::vector<std::string> hosts);

  // The URL as it will be opened (re-serialised from what was checked) when allowed, else nullopt.
  std::optional<std::string> check(std::string_view url) const;

 private:
  std::vector<std::string> hosts_;  // lower case
};

}  // namespace quillora::platform
