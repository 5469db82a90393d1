#pragma once
#include <cstdint>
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

}  // namespace quillora::jsontext
