// The lobby's STUN service (RFC 5389): a Binding Request is answered with the address and port
// it came from, so that a client behind NAT learns its public candidate.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ps4::server {

// An IPv4 address and port in host byte order.
struct Ipv4Endpoint {
  uint32_t address = 0;
  uint16_t port = 0;
  bool operator==(const Ipv4Endpoint&) const = default;
};

// The Binding Success Response for a well-formed Binding Request from `sender`; nothing for
// any other datagram.
std::optional<std::vector<uint8_t>> StunBindingAnswer(std::span<const uint8_t> request,
                                                      const Ipv4Endpoint& sender);

}  // namespace ps4::server
