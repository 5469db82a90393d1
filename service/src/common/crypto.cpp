/*
 * Wraps OpenSSL's random generator, SHA-256 and constant-time compare, and builds ids, sign-in
 * codes and access tokens on randomBytes, which throws rather than return weak bytes. The decoders
 * give nullopt on any character outside their alphabet; base64Decode rewrites standard text into
 * the URL-safe alphabet and reuses base64UrlDecode.
 */
#include "common/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "textkit/base64.hpp"

namespace quillora::crypto {

std::string randomBytes(std::size_t n) {
  std::string out(n, '\0');
  // A zero length skips the generator and returns an empty string.
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error("random generator failed");
  return out;
}

std::string sha256Hex(std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), md.data(), &len, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("sha256 failed");
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 0xf];
  }
  return out;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  // Only the length can end the comparison early; equal-length inputs take the same time whatever
  // they hold.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string base64UrlEncode(std::string_view data) {
  std::string out;
  textkit::append_base64(out, std::as_bytes(std::span(data)), textkit::Base64::url);
  return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
  // One leftover character carries six bits, too few for a byte, so no encoder writes such a
  // length.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '-') v = 62;
    else if (c == '_') v = 63;
    else return std::nullopt;
    // acc may shift past 32 bits, but only its last few bits are ever read, so the lost high bits
    // do not matter.
    acc = acc << 6 | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Worked: "TWE" gives 18 bits, so two bytes "Ma", and the last two bits are dropped
      // unchecked.
      out += static_cast<char>(acc >> bits & 0xff);
    }
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  std::string urlSafe(text);
  while (!urlSafe.empty() && urlSafe.back() == '=') urlSafe.pop_back();
  for (auto& c : urlSafe) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  return base64UrlDecode(urlSafe);
}

std::optional<std::string> hexDecode(std::string_view text) {
  if (text.size() % 2) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

std::string newId() {
  auto b = randomBytes(16);
  // Sets the version nibble to 4 and the top two bits of byte 8 to binary 10, as a UUID v4 needs.
  b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 36-character 8-4-4-4-12 shape that text::isId
    // accepts.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    auto c = static_cast<unsigned char>(b[i]);
    out += hex[c >> 4];
    out += hex[c & 0xf];
  }
  return out;
}

std::string sixDigitCode() {
  // Rejection sampling keeps every code equally likely.
  constexpr std::uint32_t limit = 4294000000u;  // largest multiple of 10^6 below 2^32
  for (;;) {
    auto b = randomBytes(4);
    std::uint32_t v = 0;
    for (char c : b) v = v << 8 | static_cast<unsigned char>(c);
    // 4294000000 is 4294 × 10^6, so each remainder below 10^6 comes from exactly 4294 values;
    // about 0.02% of draws land above it and are drawn again.
    if (v < limit) {
      char buf[8];
      // %06u pads with zeros, so 42 becomes "000042"; buf holds six digits and the terminator.
      std::snprintf(buf, sizeof buf, "%06u", v % 1000000u);
      return buf;
    }
  }
}

// 32 bytes encode to 43 unpadded base64url characters.
std::string newAccessToken() { return base64UrlEncode(randomBytes(32)); }

}  // namespace quillora::crypto
