/*
 * Derives one-time codes from a shared secret by taking the HMAC-SHA1 of a time-step counter, and
 * converts secrets to and from base32 text. Making a code and checking one share the same step
 * arithmetic and the same code routine, so the two cannot drift apart. Nothing is remembered
 * between calls: a caller that wants each code used once must keep the accepted step and pass it
 * back.
 */
#include "vx/cloud_wire/totp.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <limits>

namespace vx::cloud_wire {

namespace {

constexpr std::string_view kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

std::int64_t step_of(std::int64_t unix_ms) {
  // Both divisions round down, where plain C++ division rounds towards zero. At -1 ms this gives
  // (-1 - 999) / 1000 = -1, and then step -1, so step 0 is not twice as long.
  const std::int64_t seconds = unix_ms >= 0 ? unix_ms / 1000 : (unix_ms - 999) / 1000;
  return seconds >= 0 ? seconds / kTotpStepSeconds : (seconds - kTotpStepSeconds + 1) / kTotpStepSeconds;
}

std::string code_of_step(std::span<const std::uint8_t> secret, std::int64_t step) {
  unsigned char counter[8];
  auto value = static_cast<std::uint64_t>(step);
  for (int i = 7; i >= 0; --i) {
    counter[i] = static_cast<unsigned char>(value & 0xFF);
    value >>= 8;
  }
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()), counter, sizeof counter, mac, &mac_len);
  // The low four bits give an offset of at most 15, so the last byte read is 18, inside SHA-1's 20
  // bytes.
  const unsigned offset = mac[mac_len - 1] & 0x0F;
  const std::uint32_t binary = (static_cast<std::uint32_t>(mac[offset] & 0x7F) << 24) |
                               (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                               (static_cast<std::uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
  char text[8];
  std::snprintf(text, sizeof text, "%06u", static_cast<unsigned>(binary % 1000000));
  return text;
}

}  // namespace

std::string totp_code(std::span<const std::uint8_t> secret, std::int64_t unix_ms) {
  return code_of_step(secret, step_of(unix_ms));
}

bool totp_accepts(std::span<const std::uint8_t> secret, std::int64_t unix_ms, std::string_view code) {
  return totp_accepted_step(secret, unix_ms, code, std::numeric_limits<std::int64_t>::min()).has_value();
}

std::optional<std::int64_t> totp_accepted_step(std::span<const std::uint8_t> secret, std::int64_t unix_ms,
                                               std::string_view code, std::int64_t after_step) {
  const std::int64_t step = step_of(unix_ms);
  for (std::int64_t s = step - 1; s <= step + 1; ++s) {
    // The clock may be one step off either way. Steps up to after_step are passed over, so handing
    // in the last accepted step refuses its code a second time.
    if (s > after_step && code_of_step(secret, s) == code) return s;
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> base32_decode(std::string_view text) {
  while (text.ends_with('=')) text.remove_suffix(1);
  std::vector<std::uint8_t> out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const std::size_t v = kBase32.find(c);
    if (v == std::string_view::npos) return std::nullopt;
    buffer = (buffer << 5) | static_cast<std::uint32_t>(v);
    bits += 5;
    // "MY" is 12 and 24, so the buffer holds 408 in 10 bits; 408 >> 2 yields 102, and two bits
    // stay behind.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string base32_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const std::uint8_t b : bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += kBase32[(buffer >> bits) & 0x1F];
    }
  }
  // The last group is filled with zero bits on the right; no "=" is appended.
  if (bits > 0) out += kBase32[(buffer << (5 - bits)) & 0x1F];
  return out;
}

}  // namespace vx::cloud_wire
