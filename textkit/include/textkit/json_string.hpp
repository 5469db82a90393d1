#pragma once
// JSON string literals for answers written straight from their source, without a JSON document in
// between. The text is the one nlohmann's dump writes with error_handler_t::replace: no white space,
// UTF-8 kept as it is, `"` `\` and the control characters escaped (\b \f \n \r \t, else \u00XX).
// Invalid UTF-8 never passes through: each ill-formed sequence becomes U+FFFD, so the literal is
// always valid JSON. Plain runs, most of any text, are found eight bytes at a time and copied whole.

#include <string>
#include <string_view>

namespace quillora::textkit {

// `text` as a JSON string, quotes included.
void append_json_string(std::string& out, std::string_view text);

}  // namespace quillora::textkit
