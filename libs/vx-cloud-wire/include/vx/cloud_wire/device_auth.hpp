#pragma once
// The device signature of a function call: the header
// "VX1 device=<id>;ts=<ms>;nonce=<22>;sig=<86>" (its four parts in that
// order) over the text "VX1\n<method>\n/<function>\n<ts>\n<nonce>\n<sha256 hex
// of the body>", checked with the device's Ed25519 key. The time window and
// the nonce memory are the caller's: they need the caller's clock and store.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx::cloud_wire {

inline constexpr std::int64_t kTimestampWindowMs = 300'000;
// A nonce is remembered at least this long: past the window both ways.
inline constexpr std::int64_t kNonceMemoryMs = 600'000;

struct DeviceAuth {
  std::string device;
  std::string ts_text;
  std::int64_t ts = 0;
  std::string nonce;
  std::vector<std::uint8_t> signature;
};

// The header's parts, or none when it is not of that form.
std::optional<DeviceAuth> parse_device_auth(std::string_view value);

// True when the signature verifies under `public_key` (32 bytes) for this
// request as it arrived.
bool device_signature_valid(const DeviceAuth& auth, std::string_view method, std::string_view function,
                            std::string_view body, std::span<const std::uint8_t> public_key);

// True when `ts` lies within the window around `now_ms`.
inline bool timestamp_fresh(std::int64_t ts, std::int64_t now_ms) {
  return ts >= now_ms - kTimestampWindowMs && ts <= now_ms + kTimestampWindowMs;
}

// Lower-case hex of the SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);

// The text a device signs for a call and the service checks the signature
// over: "VX1\n<method>\n/<function>\n<ts>\n<nonce>\n<sha256 hex of body>".
std::string device_signed_text(std::string_view method, std::string_view function, std::string_view ts_text,
                               std::string_view nonce, std::string_view body);

}  // namespace vx::cloud_wire
