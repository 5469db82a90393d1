#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::net {

// An IPv4 or IPv6 address in its canonical text form (IPv4-mapped IPv6 as
// IPv4); brackets and a port, as proxies sometimes write them, are dropped.
// Empty when the text is no address.
std::optional<std::string> canonicalAddress(std::string_view text);

// The client as rate limits count it: an IPv4 address, or the /64 network of
// an IPv6 one (one subscriber usually holds a whole /64).
std::string clientLimitKey(std::string_view address);

// The client address of a request: the peer, or behind a trusted balancer the
// last entry of all X-Forwarded-For lines taken together (the balancer
// appends what it saw, on the client's line or on a line of its own). A last
// entry that is no address falls back to the peer.
std::string forwardedClient(const std::vector<std::string_view>& headerLines, const std::string& peer);

}  // namespace quillora::net
