/*
 * Parses the signature header of a device's call and verifies it against the request.
 * parse_device_auth settles only the form and sizes of the parts; device_signature_valid then
 * rebuilds the signed text through device_signed_text and hands it to libsodium. The timestamp
 * travels both as a number, for comparing with a clock, and as the text received, for signing.
 */
#include "vx/cloud_wire/device_auth.hpp"

#include <sodium.h>

#include "vx/core/hex.hpp"
#include "vx/core/ids.hpp"

namespace vx::cloud_wire {

namespace {

// Empty parts are kept: "a;;b" gives three, and an empty text gives one. The parts are views into
// `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return vx::core::to_hex(digest);
}

// Takes the timestamp as text because the signature covers its exact characters: "007" and "7" are
// the same number but sign differently.
std::string device_signed_text(std::string_view method, std::string_view function, std::string_view ts_text,
                               std::string_view nonce, std::string_view body) {
  std::string text = "VX1\n";
  text.append(method).append("\n/").append(function).append("\n").append(ts_text).append("\n");
  text.append(nonce).append("\n").append(sha256_hex(body));
  return text;
}

std::optional<DeviceAuth> parse_device_auth(std::string_view value) {
  if (!value.starts_with("VX1 ")) return std::nullopt;
  const auto parts = split(value.substr(4), ';');
  // An exact count refuses missing and extra parts, and means no value can contain a semicolon.
  if (parts.size() != 4) return std::nullopt;
  constexpr std::string_view names[] = {"device=", "ts=", "nonce=", "sig="};
  std::string_view values[4];
  for (int i = 0; i < 4; ++i) {
    if (!parts[i].starts_with(names[i])) return std::nullopt;
    values[i] = parts[i].substr(names[i].size());
  }
  DeviceAuth auth;
  auth.device = std::string(values[0]);
  auth.ts_text = std::string(values[1]);
  auth.nonce = std::string(values[2]);
  std::string_view digits = auth.ts_text;
  const bool negative = digits.starts_with('-');
  if (negative) digits.remove_prefix(1);
  // Eighteen digits stay below 10^18, so neither the sum in the loop nor its negation can overflow
  // 64 bits.
  if (auth.device.empty() || digits.empty() || digits.size() > 18) return std::nullopt;
  std::int64_t ts = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    ts = ts * 10 + (c - '0');
  }
  auth.ts = negative ? -ts : ts;
  using vx::core::Base64Alphabet;
  // Decoded only to prove it holds 16 bytes, which is 22 characters unpadded; auth.nonce stays as
  // text, the form that is signed. The 64-byte signature takes 86 characters.
  auto nonce = vx::core::base64_decode_with_alphabet(auth.nonce, Base64Alphabet::UrlSafe, false);
  auto signature = vx::core::base64_decode_with_alphabet(values[3], Base64Alphabet::UrlSafe, false);
  if (!nonce || nonce->size() != 16 || !signature || signature->size() != crypto_sign_BYTES) return std::nullopt;
  auth.signature.assign(signature->begin(), signature->end());
  return auth;
}

bool device_signature_valid(const DeviceAuth& auth, std::string_view method, std::string_view function,
                            std::string_view body, std::span<const std::uint8_t> public_key) {
  // libsodium reads fixed lengths through bare pointers, so both sizes must be right before the
  // call.
  if (public_key.size() != crypto_sign_PUBLICKEYBYTES || auth.signature.size() != crypto_sign_BYTES) return false;
  // Rebuilt from the request as it arrived, so a body changed after signing fails.
  const std::string text = device_signed_text(method, function, auth.ts_text, auth.nonce, body);
  return crypto_sign_verify_detached(auth.signature.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                     text.size(), public_key.data()) == 0;
}

}  // namespace vx::cloud_wire
