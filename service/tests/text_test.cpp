/*
 * Unit tests for the shared text, network address, crypto and JSON-writing helpers. Each
 * table-driven test loops over a local array of cases and streams the input after every EXPECT, so
 * a failure names the case that broke. The email and address tests check that different spellings
 * of one mailbox or client reduce to one limit key, and that malformed or ambiguous input is
 * refused. The JSON tests write strings with appendField, parse them back with nlohmann::json and
 * compare, first on fixed samples and then on 2000 seeded random strings.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <vector>

#include "common/crypto.h"
#include "common/json_text.h"
#include "common/net_address.h"
#include "common/text.h"

using namespace quillora;

TEST(Text, TrimAndLengthCountCodePoints) {
  EXPECT_EQ(text::trim(" \t\r\n ab c \n"), "ab c");
  EXPECT_EQ(text::trim("   "), "");
  // The ten bytes are sequences of one, two, three and four bytes, so a count of 4 shows the
  // length is in code points, not bytes.
  EXPECT_EQ(text::utf8Length("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"), 4u);  // a é 中 😀
  // The prefix limit counts code points: two of the three two-byte letters give four bytes, and no
  // sequence is split.
  EXPECT_EQ(text::utf8Prefix("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
  // A limit past the end returns the whole string rather than failing.
  EXPECT_EQ(text::utf8Prefix("ab", 5), "ab");
}

TEST(Text, TrimTakesUnicodeBlanksAsThePageDoes) {
  struct Case {
    const char* raw;
    const char* trimmed;
  } cases[] = {
      {"\u00a0\u00a0\u00a0", ""},              // no-break spaces
      {"\u200b\u200b\u200b\u200b", ""},        // zero-width spaces
      {"\u3000ab\u2003c\u2028", "ab\u2003c"},  // ideographic space, em space, line separator
      {"\ufeff\u202f t\u00e9 \u205f\u2060", "t\u00e9"},
      {"\u00e9\u00a0", "\u00e9"},  // a two-byte letter next to a two-byte blank
      {"\U0001F600", "\U0001F600"},
      {"a\xff ", "a\xff"},  // a stray byte is no blank
  };
  // The cases put blanks only at the ends, so inner blanks such as the em space must survive while
  // both ends are stripped.
  for (const auto& c : cases) EXPECT_EQ(text::trim(c.raw), c.trimmed) << c.raw;
}

TEST(Text, FoldingMatchesCaseVariantsOfEveryScript) {
  EXPECT_EQ(text::fold("A\u00c7\u00c3O R\u00c1PIDA"), "a\u00e7\u00e3o r\u00e1pida");  // AÇÃO RÁPIDA
  // Folding also normalises, so a base letter followed by a combining mark matches the precomposed
  // letter.
  EXPECT_EQ(text::fold("A\u0301"), text::fold("\u00e1"));                             // decomposed and composed
  // Folding is full case folding, not a per-character lowercase, because the sharp s must expand
  // to two letters to match "STRASSE".
  EXPECT_EQ(text::fold("Stra\u00dfe"), text::fold("STRASSE"));
  EXPECT_EQ(text::fold("\u0394\u03b9\u039a"), "\u03b4\u03b9\u03ba");
  // toLower keeps the text as it is apart from case, including the non-ASCII first letter.
  EXPECT_EQ(text::toLower("\u00c1NA@EXAMPLE.COM"), "\u00e1na@example.com");
}

TEST(Text, ControlCharacterRules) {
  struct Case {
    // A std::string rather than a const char*, so the case built with length 5 keeps its embedded
    // NUL and the byte after it.
    std::string s;
    bool anyControl, strayControl;
  } cases[] = {
      {"plain \u00e9", false, false},
      {"tab\tand\nlines\r\n", true, false},
      {std::string("nul\0x", 5), true, true},
      {"bell\x07", true, true},
      {"del\x7f", true, true},
      {"c1\u0085 \u009b", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::hasControlChars(c.s), c.anyControl) << c.s;
    // Tab, line feed and carriage return count as control characters for the first check but not
    // for the second; NUL, BEL, DEL and the C1 range count for both.
    EXPECT_EQ(text::hasControlCharsBesidesBreaks(c.s), c.strayControl) << c.s;
  }
  // The explicit length 2 keeps the trailing NUL that a plain literal would lose.
  EXPECT_TRUE(text::hasNul(std::string("a\0", 2)));
  EXPECT_FALSE(text::hasNul("a"));
}

TEST(Text, SpellingsOfOneMailboxShareALimitKey) {
  // Quoting, plus tags, case, surrounding spaces and parenthesised comments in the local part are
  // all dropped before the key is made, so each variant spends the same budget.
  const auto key = text::emailLimitKey(*text::normalizeEmail("victim@example.com"));
  for (const char* variant : {"\"victim\"@example.com", "victim+1@example.com", "  VICTIM@Example.COM ",
                              "vic\"tim\"+a+b@example.com", "victim(note)@example.com"})
    EXPECT_EQ(text::emailLimitKey(*text::normalizeEmail(variant)), key) << variant;
  // A different local part must still give a different key, so the reduction does not merge real
  // mailboxes.
  EXPECT_NE(text::emailLimitKey(*text::normalizeEmail("victim2@example.com")), key);
  // Non-ASCII letters: one account and one budget whatever their case.
  EXPECT_EQ(*text::normalizeEmail("JO\u00c3O@EXAMPLE.COM"), "jo\u00e3o@example.com");
  // Case folding happens before the tag is stripped, so an upper-case non-ASCII letter with a tag
  // still meets the plain lower-case form.
  EXPECT_EQ(text::emailLimitKey(*text::normalizeEmail("Jo\u00c3o+x@example.com")),
            text::emailLimitKey(*text::normalizeEmail("jo\u00e3o@example.com")));
  // Address-literal domains, a quoted domain and text without an @ come back as an empty optional
  // rather than a normalised string.
  for (const char* refused : {"victim@[192.0.2.1]", "victim@[IPv6:2001:db8::1]", "a@\"b\".com", "not an address"})
    EXPECT_FALSE(text::normalizeEmail(refused)) << refused;
}

TEST(NetAddress, CanonicalFormsAndLimitKeys) {
  struct Case {
    const char* text;
    const char* canonical;  // "" when refused
  } cases[] = {
      {"203.0.113.9", "203.0.113.9"},
      {"203.0.113.9:5555", "203.0.113.9"},
      {"::ffff:203.0.113.9", "203.0.113.9"},
      {"2001:DB8:0:0::1", "2001:db8::1"},
      {"[2001:db8::1]:443", "2001:db8::1"},
      {"unknown", ""},
      {"", ""},
      {"1.2.3.4, 5.6.7.8", ""},
  };
  // Ports are stripped, an IPv4-mapped IPv6 address is reduced to IPv4, and IPv6 is lowercased and
  // compressed; lists and non-addresses give no value.
  for (const auto& c : cases) EXPECT_EQ(net::canonicalAddress(c.text).value_or(""), c.canonical) << c.text;
  // IPv6 keys keep only the first four 16-bit groups (a /64), so two addresses that differ only in
  // the last four groups share a key, while a change in the fourth group separates them.
  EXPECT_EQ(net::clientLimitKey("2001:db8:1:2::1"), net::clientLimitKey("2001:db8:1:2:ffff:ffff:ffff:ffff"));
  EXPECT_NE(net::clientLimitKey("2001:db8:1:2::1"), net::clientLimitKey("2001:db8:1:3::1"));
  // An IPv4 address is its own key.
  EXPECT_EQ(net::clientLimitKey("203.0.113.9"), "203.0.113.9");
}

TEST(NetAddress, ForwardedClientIsTheLastEntryOfTheLastLine) {
  const std::string peer = "10.0.0.2";
  struct Case {
    std::vector<std::string_view> lines;
    const char* client;
  } cases[] = {
      {{}, "10.0.0.2"},
      {{"198.51.100.7, 203.0.113.9"}, "203.0.113.9"},
      {{"6.6.6.6", "203.0.113.9"}, "203.0.113.9"},  // the balancer's own line comes last
      {{"6.6.6.6", "198.51.100.7, 2001:db8::5 "}, "2001:db8::5"},
      {{"203.0.113.9", "garbage"}, "10.0.0.2"},
      {{"203.0.113.9", ""}, "10.0.0.2"},
  };
  // Only the last entry of the last line is used, trimmed of spaces; when that entry is not an
  // address or is empty, the direct peer is used instead of any earlier entry. With no lines the
  // peer is the client.
  for (const auto& c : cases) EXPECT_EQ(net::forwardedClient(c.lines, peer), c.client);
}

TEST(Text, EmailAddressRule) {
  struct Case {
    const char* address;
    bool valid;
  } cases[] = {
      {"a@b.co", true},
      {"first.last+tag@mail.example.org", true},
      {"", false},
      {"plain", false},
      {"a@b", false},
      {"@b.co", false},
      {"a@.co", false},
      {"a@b.", false},
      {"a b@c.de", false},
      {"a@b@c.de", false},
      {"a@b.co\r\nBcc: x@y.z", false},
      {"a\x01@b.co", false},
  };
  // A line break followed by a further header line and a raw control byte both make an address
  // invalid, as do a missing dot in the domain and a second @.
  for (const auto& c : cases) EXPECT_EQ(text::isEmailAddress(c.address), c.valid) << c.address;
  // 255 characters in total are refused even though the shape is otherwise valid.
  EXPECT_FALSE(text::isEmailAddress(std::string(250, 'a') + "@b.co"));
}

TEST(Text, MaskedEmailShowsFirstLetterAndDomain) {
  EXPECT_EQ(text::maskEmail("ana.lima@example.com"), "a***@example.com");
  EXPECT_EQ(text::maskEmail("x@y.io"), "x***@y.io");
  // The kept first letter is a whole two-byte code point, so the masked text stays valid UTF-8.
  EXPECT_EQ(text::maskEmail("\u00e1na@example.com"), "\u00e1***@example.com");  // a whole letter, valid UTF-8
}

TEST(Text, IdShape) {
  // A fresh id from crypto::newId must pass the shape check used on ids taken from requests.
  EXPECT_TRUE(text::isId(crypto::newId()));
  EXPECT_FALSE(text::isId("00000000-0000-4000-8000-00000000000"));   // short
  EXPECT_FALSE(text::isId("00000000-0000-4000-8000-00000000000G"));  // not hex
  EXPECT_FALSE(text::isId("00000000-0000-4000-8000-00000000000A"));  // upper case
  // Thirty-six characters of the wrong shape are refused, so length alone never passes the check.
  EXPECT_FALSE(text::isId("' OR 1=1 --                         "));
}

// A backslash goes before %, _ and the backslash itself, so "50%_a\b" becomes "50\%\_a\\b" and
// matches those characters literally.
TEST(Text, LikeEscaping) { EXPECT_EQ(text::escapeLike("50%_a\\b"), "50\\%\\_a\\\\b"); }

TEST(Crypto, CodesTokensAndEncoding) {
  for (int i = 0; i < 200; ++i) {
    auto code = crypto::sixDigitCode();
    ASSERT_EQ(code.size(), 6u);
    // Exactly six characters, all digits, over 200 draws, so codes with leading zeros keep them.
    ASSERT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
  }
  auto a = crypto::newAccessToken(), b = crypto::newAccessToken();
  EXPECT_NE(a, b);
  // Each access token encodes 32 random bytes.
  EXPECT_EQ(crypto::base64UrlDecode(a)->size(), 32u);
  // Inputs of length 0 to 4 cover every remainder modulo 3, and the three-byte case adds NUL and
  // high bytes.
  for (const std::string& s : std::vector<std::string>{"", "f", "fo", "foo", "foob", std::string("\0\xff\xfe", 3)})
    EXPECT_EQ(crypto::base64UrlDecode(crypto::base64UrlEncode(s)), s);
  // An = in the middle of the text makes decoding fail.
  EXPECT_FALSE(crypto::base64UrlDecode("ab=c"));
  EXPECT_TRUE(crypto::constantTimeEqual("abc", "abc"));
  EXPECT_FALSE(crypto::constantTimeEqual("abc", "abd"));
  // Inputs of different lengths compare unequal rather than matching on a common prefix.
  EXPECT_FALSE(crypto::constantTimeEqual("abc", "abcd"));
  EXPECT_EQ(crypto::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// An object of two members written by appendField, parsed back: its text member.
std::string parsedField(const std::string& value) {
  // appendField writes only "key":value, so the caller adds the braces and the comma between the
  // two members.
  std::string out = "{";
  jsontext::appendField(out, "text", value);
  out += ',';
  jsontext::appendField(out, "number", -7);
  out += '}';
  const auto parsed = nlohmann::json::parse(out);
  // The number must parse back as -7, which fails if an escape in the text member ran past its
  // closing quote into the next member.
  EXPECT_EQ(parsed.at("number"), -7) << out;
  return parsed.at("text").get<std::string>();
}

TEST(JsonText, EscapedStringsParseBackUnchanged) {
  // The samples include an embedded NUL and 0x1f (kept by the length-9 constructor), quotes,
  // backslashes and multi-byte text.
  const std::string samples[] = {"",
                                 "plain",
                                 "quote \" backslash \\ slash /",
                                 "line\nbreak\ttab\rret",
                                 std::string("nul\0and\x1f", 9),
                                 "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80 \xE2\x80\xA8"};
  for (const auto& s : samples) {
    EXPECT_EQ(parsedField(s), s);
  }
}

TEST(JsonText, EveryKindOfByteAtEveryPlaceOfAWord) {
  const std::vector<std::string> pieces = {
      "a", "Z", " ", "\"", "\\", "\n", "\t", "\x01", "\x1f", "\x7f", "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80",
      "/", "~"};
  // A fixed seed of 7 makes every run draw the same 2000 strings, so a failure can be reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string s;
    // Each string has 0 to 39 pieces, so the empty string and every piece at the start, middle and
    // end of a word all come up.
    const auto length = random() % 40;
    for (std::size_t i = 0; i < length; ++i) s += pieces[random() % pieces.size()];
    EXPECT_EQ(parsedField(s), s);
  }
}
