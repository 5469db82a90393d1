/*
 * Writes a JSON value as the bridge's answer text by walking it recursively. Objects and arrays
 * are written entry by entry, and strings go through textkit's string writer. Binary values become
 * {"$bytes":"<base64>"}, and every other kind is written by the library's dump. answer_text is the
 * entry point, and append_bytes_text is also exported for writers that produce bytes without a
 * JSON value.
 */
#include "core/json_text.hpp"

#include "core/service.hpp"
#include "textkit/base64.hpp"
#include "textkit/json_string.hpp"

namespace quillora::platform {

void append_bytes_text(std::string& out, const std::uint8_t* data, std::size_t size) {
  // Room for the whole of it at once: growing by doubling would take twice the text.
  out.reserve(out.size() + bytes_text_size(size));
  out += kBytesOpen;
  textkit::append_base64(out, std::as_bytes(std::span(data, size)));
  out += kBytesClose;
}

namespace {

// Appends with no white space; the comma goes before every entry but the first, so an empty object
// writes {} and a one-key object has no comma.
void append_value(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ',';
        first = false;
        textkit::append_json_string(out, key);
        out += ':';
        append_value(out, item);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& item : value) {
        if (!first) out += ',';
        first = false;
        append_value(out, item);
      }
      out += ']';
      return;
    }
    case Json::value_t::string: textkit::append_json_string(out, value.get_ref<const std::string&>()); return;
    case Json::value_t::binary: append_bytes_text(out, value.get_binary().data(), value.get_binary().size()); return;
    // Numbers, booleans, null and any other kind fall to the library's own dump, whose text the
    // cases above match.
    default: out += value.dump();
  }
}

}  // namespace

std::string answer_text(const Json& value) {
  std::string out;
  append_value(out, value);
  return out;
}

}  // namespace quillora::platform
