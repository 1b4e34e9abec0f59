/*
 * Works out which address a request counts as coming from, and reads the ranges of proxies whose
 * forwarding header may be believed. Every address becomes 16 bytes, IPv4 in its IPv6-mapped form,
 * so one comparison serves both families. client_address uses the header only if the peer lies in
 * a range, then walks from the nearest hop outwards.
 */
#include "client_address.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>
#include <optional>

#include "header_text.hpp"

namespace vx::cloudsvc {

namespace {

// The address as 16 bytes, and whether it was written as IPv4.
struct Parsed {
  std::array<std::uint8_t, 16> bytes{};
  bool v4 = false;
};

std::optional<Parsed> parse_address(std::string_view text) {
  // A bracketed IPv6 address, as some proxies write it.
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  if (text.empty() || text.size() > 45) return std::nullopt;
  const std::string s(text);
  Parsed p;
  in_addr v4{};
  if (::inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    // The mapped prefix is ten zero bytes and two of 0xff, so an IPv4 address written in mapped
    // form matches the same ranges.
    p.bytes[10] = p.bytes[11] = 0xff;
    std::memcpy(p.bytes.data() + 12, &v4, 4);
    p.v4 = true;
    return p;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
    std::memcpy(p.bytes.data(), &v6, 16);
    return p;
  }
  return std::nullopt;
}

// The address in its usual text form, whatever way it was written.
std::string text_of(const Parsed& p) {
  char out[INET6_ADDRSTRLEN] = {};
  if (p.v4) {
    ::inet_ntop(AF_INET, p.bytes.data() + 12, out, sizeof out);
  } else {
    ::inet_ntop(AF_INET6, p.bytes.data(), out, sizeof out);
  }
  return out;
}

}  // namespace

bool AddressRange::contains(const std::array<std::uint8_t, 16>& address) const {
  int bits = prefix;
  for (std::size_t i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    // An IPv4 "/12" is stored as 96 + 12 = 108 bits: 13 whole bytes, then four bits with mask
    // 0xf0. A prefix of 0 matches everything.
    const std::uint8_t mask = bits >= 8 ? 0xff : static_cast<std::uint8_t>(0xff << (8 - bits));
    if ((address[i] & mask) != (base[i] & mask)) return false;
  }
  return true;
}

std::expected<AddressRange, std::string> parse_address_range(std::string_view text) {
  const auto slash = text.find('/');
  const auto parsed = parse_address(text.substr(0, slash));
  if (!parsed) return std::unexpected("\"" + std::string(text) + "\" is not an address or a CIDR range");
  // Without a slash the range is that single address.
  AddressRange range{parsed->bytes, 128};
  if (slash != std::string_view::npos) {
    const std::string_view bits = text.substr(slash + 1);
    int n = -1;
    const auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), n);
    const int most = parsed->v4 ? 32 : 128;
    // The end test refuses trailing text such as "24x".
    if (bits.empty() || ec != std::errc() || end != bits.data() + bits.size() || n < 0 || n > most) {
      return std::unexpected("\"" + std::string(text) + "\": a prefix length from 0 to " + std::to_string(most));
    }
    range.prefix = parsed->v4 ? 96 + n : n;
  }
  return range;
}

std::expected<std::vector<AddressRange>, std::string> parse_address_ranges(std::string_view text) {
  std::vector<AddressRange> out;
  while (!text.empty()) {
    const auto at = text.find_first_of(", \t");
    const std::string_view entry = text.substr(0, at);
    // Neighbouring separators leave empty entries, which are skipped.
    if (!entry.empty()) {
      auto range = parse_address_range(entry);
      if (!range) return std::unexpected(range.error());
      out.push_back(*range);
    }
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return out;
}

std::string client_address(const std::string& peer, std::string_view forwarded_for,
                           const std::vector<AddressRange>& trusted) {
  const auto is_trusted = [&](const std::array<std::uint8_t, 16>& a) {
    for (const AddressRange& r : trusted) {
      if (r.contains(a)) return true;
    }
    return false;
  };
  const auto peer_address = parse_address(peer);
  // From any other peer the header is ignored, as the sender could write anything there.
  if (trusted.empty() || !peer_address || !is_trusted(peer_address->bytes)) return peer;
  std::string hop = peer;
  while (!forwarded_for.empty()) {
    // Proxies append, so the last entry is the nearest hop. For "A, B" with the peer and B in the
    // ranges, the result is A.
    const auto comma = forwarded_for.rfind(',');
    const std::string_view entry =
        trim_header_space(comma == std::string_view::npos ? forwarded_for : forwarded_for.substr(comma + 1));
    forwarded_for = comma == std::string_view::npos ? std::string_view() : forwarded_for.substr(0, comma);
    const auto address = parse_address(entry);
    // An unreadable entry ends the walk at the last hop that could be read.
    if (!address) return hop;
    hop = text_of(*address);
    // The first hop outside the ranges is the client; entries further left are only its own claim.
    if (!is_trusted(address->bytes)) return hop;
  }
  return hop;
}

}  // namespace vx::cloudsvc
