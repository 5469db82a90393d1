#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quillora::crypto {

std::string randomBytes(std::size_t n);  // CSPRNG (OpenSSL)
std::string sha256Hex(std::string_view data);
bool constantTimeEqual(std::string_view a, std::string_view b);
std::string base64UrlEncode(std::string_view data);  // no padding
std::optional<std::string> base64UrlDecode(std::string_view text);
// Standard alphabet, padding optional; also takes the URL-safe one.
std::optional<std::string> base64Decode(std::string_view text);
std::optional<std::string> hexDecode(std::string_view text);
std::string newId();           // random UUID v4 text, lower case
std::string sixDigitCode();    // uniform over 000000..999999
std::string newAccessToken();  // 256 random bits, base64url

}  // namespace quillora::crypto
