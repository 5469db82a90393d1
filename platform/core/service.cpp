#include "core/service.hpp"

#include <atomic>

namespace quillora::platform {

std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMiB = 1024 * 1024;
  return bytes % kMiB == 0 && bytes > 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

std::string answer_limit_text(std::size_t limit) { return "The answer is larger than the limit of " + size_text(limit); }

struct Reply::State {
  Sink sink;
  std::size_t limit = SIZE_MAX;
  std::atomic<bool> done{false};
  bool complete(bool ok, std::string text) {
    if (done.exchange(true)) return false;
    if (ok && text.size() > limit) sink(false, answer_limit_text(limit));
    else sink(ok, std::move(text));
    return true;
  }
  ~State() {
    if (!done) sink(false, "The command ended without an answer");
  }
};

Reply::Reply(Sink sink, std::size_t answer_limit) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
  state_->limit = answer_limit;
}

void Reply::ok(const Json& value) const { state_->complete(true, answer_text(value)); }

void Reply::fail(std::string message) const { state_->complete(false, std::move(message)); }

std::size_t Reply::answer_limit() const { return state_->limit; }

bool Args::has(std::string_view name) const {
  auto found = args_.find(name);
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
