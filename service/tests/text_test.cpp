#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <vector>

#include "common/crypto.h"
#include "common/json_text.h"
#include "common/text.h"

using namespace quillora;

TEST(Text, TrimAndLengthCountCodePoints) {
    EXPECT_EQ(text::trim(" \t\r\n ab c \n"), "ab c");
    EXPECT_EQ(text::trim("   "), "");
    EXPECT_EQ(text::utf8Length("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"), 4u);  // a é 中 😀
    EXPECT_EQ(text::utf8Prefix("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(text::utf8Prefix("ab", 5), "ab");
}

TEST(Text, EmailAddressRule) {
    struct Case {
        const char* address;
        bool valid;
    } cases[] = {
        {"a@b.co", true},         {"first.last+tag@mail.example.org", true},
        {"", false},              {"plain", false},
        {"a@b", false},           {"@b.co", false},
        {"a@.co", false},         {"a@b.", false},
        {"a b@c.de", false},      {"a@b@c.de", false},
        {"a@b.co\r\nBcc: x@y.z", false}, {"a\x01@b.co", false},
    };
    for (const auto& c : cases) EXPECT_EQ(text::isEmailAddress(c.address), c.valid) << c.address;
    EXPECT_FALSE(text::isEmailAddress(std::string(250, 'a') + "@b.co"));
}

TEST(Text, MaskedEmailShowsFirstLetterAndDomain) {
    EXPECT_EQ(text::maskEmail("ana.lima@example.com"), "a***@example.com");
    EXPECT_EQ(text::maskEmail("x@y.io"), "x***@y.io");
}

TEST(Text, IdShape) {
    EXPECT_TRUE(text::isId(crypto::newId()));
    EXPECT_FALSE(text::isId("00000000-0000-4000-8000-00000000000"));    // short
    EXPECT_FALSE(text::isId("00000000-0000-4000-8000-00000000000G"));   // not hex
    EXPECT_FALSE(text::isId("00000000-0000-4000-8000-00000000000A"));   // upper case
    EXPECT_FALSE(text::isId("' OR 1=1 --                         "));
}

TEST(Text, LikeEscapingAndUtf8Check) {
    EXPECT_EQ(text::escapeLike("50%_a\\b"), "50\\%\\_a\\\\b");
    EXPECT_TRUE(text::isValidUtf8("plain \xC3\xA9 \xF0\x9F\x98\x80"));
    for (const char* bad : {"\xC3", "\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"})
        EXPECT_FALSE(text::isValidUtf8(bad)) << static_cast<int>(static_cast<unsigned char>(bad[0]));
}

TEST(Crypto, CodesTokensAndEncoding) {
    for (int i = 0; i < 200; ++i) {
        auto code = crypto::sixDigitCode();
        ASSERT_EQ(code.size(), 6u);
        ASSERT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
    }
    auto a = crypto::newAccessToken(), b = crypto::newAccessToken();
    EXPECT_NE(a, b);
    EXPECT_EQ(crypto::base64UrlDecode(a)->size(), 32u);
    for (const std::string& s : std::vector<std::string>{"", "f", "fo", "foo", "foob", std::string("\0\xff\xfe", 3)})
        EXPECT_EQ(crypto::base64UrlDecode(crypto::base64UrlEncode(s)), s);
    EXPECT_FALSE(crypto::base64UrlDecode("ab=c"));
    EXPECT_TRUE(crypto::constantTimeEqual("abc", "abc"));
    EXPECT_FALSE(crypto::constantTimeEqual("abc", "abd"));
    EXPECT_FALSE(crypto::constantTimeEqual("abc", "abcd"));
    EXPECT_EQ(crypto::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(JsonText, EscapedStringsParseBackUnchanged) {
    const std::string samples[] = {"", "plain", "quote \" backslash \\ slash /", "line\nbreak\ttab\rret",
                                   std::string("nul\0and\x1f", 9), "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80 \xE2\x80\xA8"};
    for (const auto& s : samples) {
        std::string out;
        jsontext::appendString(out, s);
        EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), s) << out;
    }
}

TEST(JsonText, EveryKindOfByteAtEveryPlaceOfAWord) {
    const std::vector<std::string> pieces = {"a", "Z", " ", "\"", "\\", "\n", "\t", "\x01", "\x1f", "\x7f",
                                             "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "/", "~"};
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string s;
        const auto length = random() % 40;
        for (std::size_t i = 0; i < length; ++i) s += pieces[random() % pieces.size()];
        std::string out;
        jsontext::appendString(out, s);
        EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), s) << out;
    }
}
