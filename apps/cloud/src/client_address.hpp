#pragma once
// Who a request comes from. Behind a reverse proxy every connection is the
// proxy's, so the throttle, the escrow log and the owner's notices would all
// name the proxy; the proxies the operator trusts (`trusted_proxies`) say
// who they forward for in X-Forwarded-For, and only theirs is believed.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vx::cloudsvc {

// One address or a CIDR range of them, IPv4 or IPv6 (IPv4 kept as its
// IPv4-mapped IPv6 form, so "10.0.0.1" and "::ffff:10.0.0.1" are one).
struct AddressRange {
  std::array<std::uint8_t, 16> base{};
  int prefix = 128;

  bool contains(const std::array<std::uint8_t, 16>& address) const;
};

// "192.0.2.1", "10.0.0.0/8", "::1", "2001:db8::/32"; a message on failure.
std::expected<AddressRange, std::string> parse_address_range(std::string_view text);

// A list of them separated by commas or spaces; the message names the entry.
std::expected<std::vector<AddressRange>, std::string> parse_address_ranges(std::string_view text);

// The client's address: the peer's, unless the peer is a trusted proxy;
// then the right-most address of `forwarded_for` that is not itself a
// trusted proxy (an entry that is no address stops the walk at the hop that
// wrote it). With no header, the peer.
std::string client_address(const std::string& peer, std::string_view forwarded_for,
                           const std::vector<AddressRange>& trusted);

}  // namespace vx::cloudsvc
