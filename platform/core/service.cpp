#include "core/service.hpp"

#include <atomic>
#include <vector>

namespace quillora::platform {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void append_base64(std::string& out, const std::vector<std::uint8_t>& bytes) {
  const std::size_t start = out.size();
  const std::size_t length = (bytes.size() + 2) / 3 * 4;
  // Room for the closing `"}` too: growing by doubling would take twice the text for a large answer.
  out.reserve(start + length + 2);
  out.resize(start + length);
  char* at = out.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    *at++ = kBase64[n >> 18];
    *at++ = kBase64[n >> 12 & 63];
    *at++ = kBase64[n >> 6 & 63];
    *at++ = kBase64[n & 63];
  }
  if (const std::size_t rest = bytes.size() - i) {
    const std::uint32_t n = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
    *at++ = kBase64[n >> 18];
    *at++ = kBase64[n >> 12 & 63];
    *at++ = rest == 2 ? kBase64[n >> 6 & 63] : '=';
    *at++ = '=';
  }
}

void append_json(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::binary:
      out += R"({"$bytes":")";
      append_base64(out, value.get_binary());
      out += "\"}";
      return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& item : value) {
        if (!first) out += ',';
        first = false;
        append_json(out, item);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ',';
        first = false;
        out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
        out += ':';
        append_json(out, item);
      }
      out += '}';
      return;
    }
    default:
      out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

bool holds_binary(const Json& value) {
  if (value.is_binary()) return true;
  if (value.is_array() || value.is_object())
    for (const Json& item : value)
      if (holds_binary(item)) return true;
  return false;
}

}  // namespace

std::string answer_text(const Json& value) {
  // The common case, no bytes anywhere, stays with the library's own (faster) writer.
  if (!holds_binary(value)) return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string out;
  append_json(out, value);
  return out;
}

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
