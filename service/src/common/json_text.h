#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "textkit/json_string.hpp"

// Members of hot answers written without building a document first: the key
// as it is (ours, plain ASCII), the value by textkit's writer.
namespace quillora::jsontext {

inline void appendField(std::string& out, std::string_view key, std::string_view value) {
  out += '"';
  out += key;
  out += "\":";
  textkit::append_json_string(out, value);
}

inline void appendField(std::string& out, std::string_view key, std::int64_t value) {
  out += '"';
  out += key;
  out += "\":";
  out += std::to_string(value);
}

// A text member that may be absent: null then.
inline void appendNullableField(std::string& out, std::string_view key, const std::optional<std::string>& value) {
  if (value) return appendField(out, key, *value);
  out += '"';
  out += key;
  out += "\":null";
}

}  // namespace quillora::jsontext
