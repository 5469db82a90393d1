#pragma once
// The page's requests: parsed, checked against the grants, routed to the shell's handler or to a
// service. Also keeps the page's event subscriptions. Main thread only.

#include <map>
#include <set>
#include <string>

#include "core/service.hpp"

namespace quillora::platform {

class Bridge {
 public:
  explicit Bridge(App& app) : app_(app) {}

  // Handles one raw request text `{"cmd": ..., "args": {...}}`. Every failure is answered as text.
  void handle(std::string_view text, Reply reply);

  std::int64_t listen(const std::string& event);
  void unlisten(const std::string& event, std::int64_t id);
  bool has_listener(const std::string& event) const;

  // The script injected before the page's own: the raw channel plus every service's page script.
  std::string page_script() const;

 private:
  void route(const std::string& command, const Json& args, Reply& reply);

  App& app_;
  std::map<std::string, std::set<std::int64_t>, std::less<>> listeners_;
  std::int64_t next_listener_ = 1;
};

}  // namespace quillora::platform
