#pragma once
// The page's requests: parsed, checked against the grants, routed to the shell's handler or to a
// service. Also keeps the page's event subscriptions. Main thread only, except `parse`.

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "core/service.hpp"

namespace quillora::platform {

// Requests longer than this are POSTed to the page's local origin at `kLargeMessagePath` rather than
// sent as messages of the page's channel; the answer is the response.
inline constexpr std::size_t kLargeMessage = 64 * 1024;
inline constexpr std::string_view kLargeMessagePath = "/__quillora_ipc";
// The status of such a response whose answer is large: its body is the number of the answer the page
// then takes in parts, as it does a message's large answer.
inline constexpr int kParkedStatus = 202;

class Bridge {
 public:
  explicit Bridge(App& app) : app_(app) {}

  struct Request {
    std::string command;
    std::shared_ptr<const Json> args;  // shared with the work it starts: a large request is not copied
  };
  // Reads a raw request text `{"cmd": ..., "args": {...}}`; throws std::runtime_error with the text to
  // answer when it is malformed. Safe on any thread.
  static Request parse(std::string_view text);
  // Handles one raw request text: parsed, then checked and routed. Every failure is answered as text.
  void handle(std::string_view text, Reply reply);
  // The same for a large request, whose parsing would stall the main loop: it is parsed on a thread of
  // the App's own (App::spawn, so quitting waits for it), then checked and routed on the main loop.
  // `text` must stay valid while `owner` lives; the owner is let go as soon as the text is parsed.
  void handle_large(std::string_view text, std::shared_ptr<const void> owner, Reply reply);

  std::int64_t listen(const std::string& event);
  void unlisten(const std::string& event, std::int64_t id);
  bool has_listener(const std::string& event) const;

  // The script injected before the page's own: the raw channel plus every service's page script.
  std::string page_script() const;

 private:
  void dispatch(const Request& request, Reply reply);
  void route(const std::string& command, const std::shared_ptr<const Json>& args, Reply& reply);

  App& app_;
  std::map<std::string, std::set<std::int64_t>, std::less<>> listeners_;
  std::int64_t next_listener_ = 1;
};

}  // namespace quillora::platform
