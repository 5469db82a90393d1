#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quillora::text {

std::string trim(std::string_view s);                     // blanks, tabs and line breaks
std::size_t utf8Length(std::string_view s);               // code points (input is valid UTF-8)
std::string utf8Prefix(std::string_view s, std::size_t n);  // first n code points
std::string toLowerAscii(std::string_view s);
bool isId(std::string_view s);                            // our UUID text form
bool hasControlChars(std::string_view s);                 // C0 controls and DEL
bool isEmailAddress(std::string_view s);                  // the client's own rule, plus a length cap
std::string maskEmail(std::string_view email);            // "a***@example.com"
std::string escapeLike(std::string_view s);               // for LIKE ... ESCAPE '\'
bool isValidUtf8(std::string_view s);

}  // namespace quillora::text
