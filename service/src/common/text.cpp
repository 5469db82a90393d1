/*
 * Text helpers over UTF-8 strings: nextCodePoint steps through bytes for the blank, control and
 * whitespace checks, ICU does lowercasing and NFKC case folding, and the email helpers build on
 * both. normalizeEmail trims, lowercases and validates an address; emailLimitKey goes further and
 * drops comments, quotes and a plus tag, so spellings of one mailbox share a rate-limit key.
 */
#include "common/text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace quillora::text {
namespace {

icu::UnicodeString toIcu(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
}

std::string fromIcu(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f); }

}  // namespace

// The code points Unicode marks White_Space; isBlank adds invisible ones on top.
bool isWhiteSpace(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool isBlank(char32_t cp) {
  // zero-width space, non-joiner, joiner, word joiner, byte-order mark, Mongolian vowel separator
  return isWhiteSpace(cp) || (cp >= 0x200B && cp <= 0x200D) || cp == 0x2060 || cp == 0xFEFF || cp == 0x180E;
}

char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
  // An ASCII byte, a byte that cannot start a sequence, or a sequence cut off by the end comes
  // back as its own value and advances one byte.
  if (n == 0 || n == 4 || i + n >= s.size()) {
    ++i;
    return c;
  }
  // Keeps the lead byte's payload bits: for a three-byte lead (n 2) the mask is 0x0F.
  char32_t cp = c & (0x3F >> n);
  for (std::size_t k = 1; k <= n; ++k) {
    auto d = static_cast<unsigned char>(s[i + k]);
    // A missing continuation byte rejects the whole sequence and returns just the lead byte.
    if ((d & 0xC0) != 0x80) {
      ++i;
      return c;
    }
    cp = cp << 6 | (d & 0x3F);
  }
  i += n + 1;
  return cp;
}

std::string trim(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t next = b;
    if (!isBlank(nextCodePoint(s, next))) break;
    b = next;
  }
  // e marks the end of the last non-blank code point seen, so trailing blanks are cut without a
  // second pass from the back.
  std::size_t e = b, i = b;
  while (i < s.size()) {
    if (!isBlank(nextCodePoint(s, i))) e = i;
  }
  return std::string(s.substr(b, e - b));
}

std::size_t utf8Length(std::string_view s) {
  // Counts every byte that is not a continuation byte, so a malformed byte still counts as one
  // character.
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string utf8Prefix(std::string_view s, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Cuts before the start of code point number n, never inside a sequence; n at or past the
      // length returns the whole string.
      if (count == n) return std::string(s.substr(0, i));
      ++count;
    }
  }
  return std::string(s);
}

std::string fold(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkcCasefold = icu::Normalizer2::getNFKCCasefoldInstance(status);
  if (U_SUCCESS(status)) {
    auto folded = nfkcCasefold->normalize(toIcu(s), status);
    if (U_SUCCESS(status)) return fromIcu(folded);
  }
  // If ICU cannot give the folding data, root-locale lowercasing is used instead.
  return toLower(s);
}

std::string toLower(std::string_view s) {
  auto u = toIcu(s);
  u.toLower(icu::Locale::getRoot());
  return fromIcu(u);
}

std::string toLowerAscii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool isId(std::string_view s) {
  // Exactly the shape newId writes: 36 characters, lowercase hex, hyphens at 8, 13, 18 and 23; the
  // version bits are not checked.
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

bool hasControlChars(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (isControl(nextCodePoint(s, i))) return true;
  return false;
}

bool hasControlCharsBesidesBreaks(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = nextCodePoint(s, i);
    if (isControl(cp) && cp != '\t' && cp != '\n' && cp != '\r') return true;
  }
  return false;
}

bool hasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

bool isEmailAddress(std::string_view s) {
  // ^[^\s@]+@[^\s@]+\.[^\s@]+$, as the desktop page checks it.
  if (s.empty() || s.size() > 254) return false;
  auto at = s.find('@');
  if (at == std::string_view::npos || at == 0 || s.find('@', at + 1) != std::string_view::npos) return false;
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = nextCodePoint(s, i);
    if (isBlank(cp) || isControl(cp)) return false;
  }
  auto domain = s.substr(at + 1);
  auto dot = domain.rfind('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < domain.size();
}

std::optional<std::string> normalizeEmail(std::string_view raw) {
  std::string email = toLower(trim(raw));
  if (!isEmailAddress(email)) return std::nullopt;
  // Address literals ("user@[192.0.2.1]") and other oddities in the domain
  // reach the same mailboxes under endless spellings: refused.
  auto domain = std::string_view(email).substr(email.find('@') + 1);
  if (domain.find_first_of("[]\"()\\,;:<>") != std::string_view::npos) return std::nullopt;
  return email;
}

std::string emailLimitKey(std::string_view normalized) {
  auto at = normalized.rfind('@');
  if (at == std::string_view::npos) return fold(normalized);
  std::string local;
  int comment = 0;
  for (char c : normalized.substr(0, at)) {
    if (c == '(') ++comment;
    else if (c == ')' && comment > 0) --comment;
    else if (comment == 0 && c != '"' && c != '\\') local += c;
  }
  local = local.substr(0, local.find('+'));
  return fold(local) + "@" + fold(normalized.substr(at + 1));
}

std::string maskEmail(std::string_view email) {
  auto at = email.find('@');
  if (at == std::string_view::npos || at == 0) return "***";
  std::size_t first = 0;
  nextCodePoint(email, first);
  return std::string(email.substr(0, std::min(first, at))) + "***" + std::string(email.substr(at));
}

std::string escapeLike(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // Puts a backslash before LIKE wildcards and before a backslash itself, so the text matches
    // literally under a backslash escape.
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace quillora::text
