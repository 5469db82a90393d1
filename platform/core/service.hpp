#pragma once
// What a platform service is to the application: a name, an optional start-up step, an optional
// script for the page, and the handler of its page commands ("<name>.<operation>").

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillora::platform {

using Json = nlohmann::json;
class App;

// The text an answer crosses the bridge as: its JSON, except that bytes (a binary value) go as
// {"$bytes": "<base64>"}, which the page's bridge module turns into a Uint8Array. Everything else is
// written as the library's dump (invalid UTF-8 replaced) writes it, several times sooner for long
// texts (json_text.cpp).
std::string answer_text(const Json& value);

// A size for people: "256 MiB" when it is a whole number of MiB, else "<n> bytes".
std::string size_text(std::size_t bytes);
// The error text of an answer larger than `limit` bytes, naming the limit.
std::string answer_limit_text(std::size_t limit);

// One answer to one page request. Copyable; may be completed from any thread (the answer is
// delivered on the main loop). The first completion wins; an answer never given is sent as an error
// when the last copy goes away, so the page's promise never hangs. An answer whose text is longer
// than `answer_limit` is sent as the error of answer_limit_text instead.
class Reply {
 public:
  // Gets the answer's text (its JSON), or the error message.
  using Sink = std::function<void(bool ok, std::string text)>;
  // A transport that can do better than one text gives these too: `bytes` gets a bytes answer (a
  // binary value, not inside an array or object) as the bytes themselves, so that a large file is
  // never held as text as well; `piece` gets a long answer's text in pieces while the rest is still
  // being written (see `more`), and `answer` then gets the last piece. Without them, the text is whole.
  struct Sinks {
    Sink answer;
    std::function<void(std::vector<std::uint8_t> bytes)> bytes;
    std::function<void(std::string piece)> piece;
  };
  // The size a piece is best kept within.
  static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

  explicit Reply(Sink sink, std::size_t answer_limit = SIZE_MAX);
  Reply(Sinks sinks, std::size_t answer_limit);
  void ok(const Json& value = nullptr) const;
  void ok(Json&& value) const;
  // An answer whose JSON text the service writes itself: any pieces of it in order (from one thread),
  // then the rest.
  void more(std::string piece) const;
  void ok_text(std::string json) const;
  void fail(std::string message) const;
  std::size_t answer_limit() const;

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
  // The application is ending (main thread, in reverse registration order): end or cut short the
  // work in flight and join the threads of the service's own. Answers given from now on are dropped.
  virtual void stop(App&) {}
};

}  // namespace quillora::platform
