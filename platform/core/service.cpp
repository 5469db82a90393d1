/*
 * Implements the one-shot answer to a page request and the typed reading of its arguments. Every
 * copy of a Reply shares one State, and the first completion flips its atomic flag and reaches the
 * sinks; later ones do nothing. Pieces from more are counted against the limit, then passed to the
 * piece sink or held until the final text. A State dropped while unanswered sends an error. Args
 * treats null like absent and throws ArgumentError on a missing or mistyped value.
 */
#include "core/service.hpp"

#include "core/json_text.hpp"

#include <atomic>

namespace quillora::platform {

std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMiB = 1024 * 1024;
  // Example: 268435456 gives "256 MiB" and 1500 gives "1500 bytes"; the bytes > 0 test makes 0
  // give "0 bytes" rather than "0 MiB".
  return bytes % kMiB == 0 && bytes > 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

std::string answer_limit_text(std::size_t limit) {
  return "The answer is larger than the limit of " + size_text(limit);
}

struct Reply::State {
  Sinks sinks;
  std::size_t limit = SIZE_MAX;
  std::atomic<bool> done{false};
  std::size_t sent = 0;  // the size of the pieces so far
  std::string held;      // the pieces, for a sink that takes the text whole

  bool complete(bool ok, std::string text) {
    // exchange sets the flag and returns its old value in one step, so when two threads complete
    // at once only one of them answers.
    if (done.exchange(true)) return false;
    // The limit covers the pieces already sent plus this ending: with a limit of 100 and 80 bytes
    // sent, a 30-byte ending fails.
    if (ok && sent + text.size() > limit) {
      sinks.answer(false, answer_limit_text(limit));
    } else if (ok && !held.empty()) {
      held += text;
      sinks.answer(true, std::move(held));
    } else {
      sinks.answer(ok, std::move(text));
    }
    return true;
  }
  void piece(std::string text) {
    // Pieces that come after completion, including after a limit failure, are dropped.
    if (done) return;
    sent += text.size();
    // The sum is checked before the piece is passed on, so a piece that crosses the limit is never
    // delivered and the answer becomes the limit error.
    if (sent > limit) complete(false, answer_limit_text(limit));
    else if (sinks.piece) sinks.piece(std::move(text));
    else held += text;
  }
  bool complete_bytes(std::vector<std::uint8_t> bytes) {
    if (done.exchange(true)) return false;
    // The limit applies to the size the bytes would have as text, even though the sink gets the
    // raw bytes.
    if (bytes_text_size(bytes.size()) > limit) sinks.answer(false, answer_limit_text(limit));
    else sinks.bytes(std::move(bytes));
    return true;
  }
  ~State() {
    if (!done) sinks.answer(false, "The command ended without an answer");
  }
};

Reply::Reply(Sink sink, std::size_t answer_limit) : Reply(Sinks{std::move(sink), {}, {}}, answer_limit) {}

Reply::Reply(Sinks sinks, std::size_t answer_limit) : state_(std::make_shared<State>()) {
  state_->sinks = std::move(sinks);
  state_->limit = answer_limit;
}

void Reply::ok(const Json& value) const { state_->complete(true, answer_text(value)); }

void Reply::ok(Json&& value) const {
  // Only a top-level binary value with a bytes sink skips the text, and its bytes are moved out of
  // the caller's value; anything else is written as text.
  if (value.is_binary() && state_->sinks.bytes) state_->complete_bytes(std::move(value.get_binary()));
  else ok(static_cast<const Json&>(value));
}

void Reply::more(std::string piece) const { state_->piece(std::move(piece)); }

void Reply::ok_text(std::string json) const { state_->complete(true, std::move(json)); }

void Reply::fail(std::string message) const { state_->complete(false, std::move(message)); }

std::size_t Reply::answer_limit() const { return state_->limit; }

bool Args::has(std::string_view name) const {
  auto found = args_.find(name);
  // A key that is present but null counts as absent, here and in get, so optional_text answers
  // nullopt for it.
  return found != args_.end() && !found->is_null();
}

const Json& Args::get(std::string_view name, const char* kind) const {
  auto found = args_.find(name);
  if (found == args_.end() || found->is_null())
    throw ArgumentError("Missing argument \"" + std::string(name) + "\" (" + kind + ")");
  return *found;
}

std::string Args::text(std::string_view name) const {
  const Json& value = get(name, "text");
  if (!value.is_string()) throw ArgumentError("Argument \"" + std::string(name) + "\" must be text");
  return value.get<std::string>();
}

std::optional<std::string> Args::optional_text(std::string_view name) const {
  if (!has(name)) return std::nullopt;
  return text(name);
}

std::int64_t Args::integer(std::string_view name) const {
  const Json& value = get(name, "integer");
  // Only JSON integers pass: 3.0 or "3" throw.
  if (!value.is_number_integer()) throw ArgumentError("Argument \"" + std::string(name) + "\" must be an integer");
  return value.get<std::int64_t>();
}

bool Args::boolean(std::string_view name) const {
  const Json& value = get(name, "boolean");
  if (!value.is_boolean()) throw ArgumentError("Argument \"" + std::string(name) + "\" must be true or false");
  return value.get<bool>();
}

const Json& Args::array(std::string_view name) const {
  const Json& value = get(name, "array");
  if (!value.is_array()) throw ArgumentError("Argument \"" + std::string(name) + "\" must be an array");
  return value;
}

}  // namespace quillora::platform
