#pragma once
// What a platform service is to the application: a name, an optional start-up step, an optional
// script for the page, and the handler of its page commands ("<name>.<operation>").

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillora::platform {

using Json = nlohmann::json;
class App;

// One answer to one page request. Copyable; may be completed from any thread (the answer is
// delivered on the main loop). The first completion wins; an answer never given is sent as an error
// when the last copy goes away, so the page's promise never hangs.
class Reply {
 public:
  using Sink = std::function<void(bool ok, std::string text)>;
  explicit Reply(Sink sink);
  void ok(const Json& value = nullptr) const;
  void fail(std::string message) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A page command's arguments, checked by type. A missing or mistyped argument throws ArgumentError,
// which the bridge answers as the error text.
struct ArgumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Args {
 public:
  explicit Args(const Json& args) : args_(args) {}
  // Arguments held together with their owner, so work that runs later can keep them without a copy.
  explicit Args(std::shared_ptr<const Json> args) : owner_(std::move(args)), args_(*owner_) {}
  const Json& raw() const { return args_; }
  // The arguments for work that outlives the call: shared when owned, copied otherwise.
  std::shared_ptr<const Json> share() const { return owner_ ? owner_ : std::make_shared<const Json>(args_); }
  bool has(std::string_view name) const;
  std::string text(std::string_view name) const;
  std::optional<std::string> optional_text(std::string_view name) const;  // absent or null -> nullopt
  std::int64_t integer(std::string_view name) const;
  bool boolean(std::string_view name) const;
  const Json& array(std::string_view name) const;

 private:
  const Json& get(std::string_view name, const char* kind) const;
  std::shared_ptr<const Json> owner_;
  const Json& args_;
};

class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  // Runs once, in registration order, when the application is built. Throwing ends start-up.
  virtual void init(App&) {}
  // JavaScript run in the page before its own scripts (empty for none).
  virtual std::string page_script() const { return {}; }
  // Runs on the main thread; long work goes to a worker and answers through `reply` when done.
  virtual void call(App& app, std::string_view operation, const Args& args, Reply reply) = 0;
};

}  // namespace quillora::platform
