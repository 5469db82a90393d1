#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillora::text {

// Unicode white space: blanks, no-break spaces, ideographic space, line and
// paragraph separators...
bool isWhiteSpace(char32_t cp);
// Blank as the page sees it: white space and the zero-width characters.
bool isBlank(char32_t cp);
// Strips blanks at both ends. Every length rule applies to the trimmed text.
std::string trim(std::string_view s);
std::size_t utf8Length(std::string_view s);                 // code points (input is valid UTF-8)
std::string utf8Prefix(std::string_view s, std::size_t n);  // first n code points
// Decodes the code point at s[i] and moves i past it; an invalid byte is
// answered as itself (never blank, never a control character).
char32_t nextCodePoint(std::string_view s, std::size_t& i);

// Unicode case folding with compatibility normalisation: the one form both
// databases compare when matching text "ignoring case".
std::string fold(std::string_view s);
std::string toLower(std::string_view s);  // Unicode lower case
std::string toLowerAscii(std::string_view s);

bool isId(std::string_view s);  // our UUID text form
// Control characters (C0, DEL, C1): refused in single-line fields.
bool hasControlChars(std::string_view s);
// The same, but tab and line breaks are allowed: multi-line texts.
bool hasControlCharsBesidesBreaks(std::string_view s);
bool hasNul(std::string_view s);

bool isEmailAddress(std::string_view s);  // the client's own rule, plus a length cap
// The address as an account is keyed: trimmed and Unicode-lower-cased; empty
// when it is no address we mail (bad shape, or an address literal).
std::optional<std::string> normalizeEmail(std::string_view raw);
// What counts as one mailbox for rate limits: quotes and comments in the
// local part and a "+tag" dropped, case folded.
std::string emailLimitKey(std::string_view normalized);
std::string maskEmail(std::string_view email);  // "a***@example.com"

std::string escapeLike(std::string_view s);  // for LIKE ... ESCAPE '\'

}  // namespace quillora::text
