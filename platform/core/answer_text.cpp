// The text an answer crosses the bridge as. Long texts (a file, thousands of rows) are copied in runs
// and escaped only where needed, several times sooner than the library's dump, which writes the same
// text for everything but bytes.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/service.hpp"

namespace quillora::platform {
namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at `at`, or 0 when it is not one.
std::size_t sequence_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0; };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(byte(1)) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char second = byte(1);
    const bool ok = lead == 0xE0 ? (second >= 0xA0 && second <= 0xBF)
                    : lead == 0xED ? (second >= 0x80 && second <= 0x9F)
                                   : continuation(second);
    return ok && continuation(byte(2)) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char second = byte(1);
    const bool ok = lead == 0xF0 ? (second >= 0x90 && second <= 0xBF)
                    : lead == 0xF4 ? (second >= 0x80 && second <= 0x8F)
                                   : continuation(second);
    return ok && continuation(byte(2)) && continuation(byte(3)) ? 4 : 0;
  }
  return 0;
}

// Appends `text` as a JSON string; false (with `out` unfinished) when it is not valid UTF-8.
bool append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      const std::size_t length = sequence_length(text, at);
      if (length == 0) return false;
      at += length;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++at;
      continue;
    }
    out.append(text.substr(run, at - run));
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    run = ++at;
  }
  out.append(text.substr(run));
  out += '"';
  return true;
}

void append_text(std::string& out, const std::string& text) {
  const std::size_t mark = out.size();
  if (append_string(out, text)) return;
  // Invalid UTF-8 is rare: the library writes it with its replacement characters.
  out.resize(mark);
  out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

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

void append_value(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ',';
        first = false;
        append_text(out, key);
        out += ':';
        append_value(out, item);
      }
      out += '}';
      break;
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
      break;
    }
    case Json::value_t::string:
      append_text(out, value.get_ref<const std::string&>());
      break;
    case Json::value_t::binary:
      out += R"({"$bytes":")";
      append_base64(out, value.get_binary());
      out += "\"}";
      break;
    default:
      out += value.dump();
  }
}

}  // namespace

std::string answer_text(const Json& value) {
  std::string out;
  append_value(out, value);
  return out;
}

}  // namespace quillora::platform
