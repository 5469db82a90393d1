/*
 * Parses addresses with inet_pton and prints them back with inet_ntop, so one address gets one
 * spelling whatever form it arrived in. forwardedClient runs the last X-Forwarded-For entry
 * through canonicalAddress, and clientLimitKey groups IPv6 clients by their /64.
 */
#include "common/net_address.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace quillora::net {

std::optional<std::string> canonicalAddress(std::string_view text) {
  // Only the first 80 characters are looked at.
  std::string s(text.substr(0, 80));
  if (!s.empty() && s.front() == '[') {  // "[v6]" or "[v6]:port"
    auto close = s.find(']');
    if (close == std::string::npos) return std::nullopt;
    s = s.substr(1, close - 1);
  } else if (auto colon = s.find(':'); colon != std::string::npos && s.find(':', colon + 1) == std::string::npos) {
    s = s.substr(0, colon);  // "v4:port"
  }
  char out[INET6_ADDRSTRLEN];
  in_addr v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) return std::string(inet_ntop(AF_INET, &v4, out, sizeof out));
  in6_addr v6{};
  if (inet_pton(AF_INET6, s.c_str(), &v6) != 1) return std::nullopt;
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(&v4, v6.s6_addr + 12, 4);
    return std::string(inet_ntop(AF_INET, &v4, out, sizeof out));
  }
  return std::string(inet_ntop(AF_INET6, &v6, out, sizeof out));
}

std::string clientLimitKey(std::string_view address) {
  in6_addr v6{};
  // Anything inet_pton cannot read as IPv6, IPv4 text included, is its own key.
  if (inet_pton(AF_INET6, std::string(address).c_str(), &v6) != 1) return std::string(address);
  const unsigned char* b = v6.s6_addr;
  char key[48];
  // Worked: 2001:db8:1:2:3:4:5:6 gives "2001:db8:1:2::/64".
  std::snprintf(key, sizeof key, "%x:%x:%x:%x::/64", b[0] << 8 | b[1], b[2] << 8 | b[3], b[4] << 8 | b[5],
                b[6] << 8 | b[7]);
  return key;
}

std::string forwardedClient(const std::vector<std::string_view>& headerLines, const std::string& peer) {
  if (headerLines.empty()) return peer;
  std::string_view line = headerLines.back();
  auto comma = line.rfind(',');
  // Only the final comma-separated entry of the last line is used.
  std::string_view last = comma == std::string_view::npos ? line : line.substr(comma + 1);
  while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
  while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
  auto address = canonicalAddress(last);
  return address ? *address : peer;
}

}  // namespace quillora::net
