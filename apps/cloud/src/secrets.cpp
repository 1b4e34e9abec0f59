/*
 * Makes random tokens and their digests with libsodium, and wraps the core library's sealing so
 * that each failure comes back as a short error text. A value from `seal` opens again only with
 * the same key and the same `bound_to`.
 */
#include "secrets.hpp"

#include <sodium.h>

#include <vector>

#include "vx/core/ids.hpp"
#include "vx/core/seal.hpp"

namespace vx::cloudsvc {

namespace {

// A view, not a copy: `text` must outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// `first` on a shorter key is undefined behaviour, so both callers compare the size beforehand.
std::span<const std::uint8_t, vx::core::SEAL_KEY_BYTES> key_span(const vx::core::SecretBytes& key) {
  return std::span<const std::uint8_t, vx::core::SEAL_KEY_BYTES>(key.span().first<vx::core::SEAL_KEY_BYTES>());
}

}  // namespace

std::string random_token(std::size_t bytes) {
  std::vector<std::uint8_t> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  // Without padding, 32 random bytes become 43 characters.
  return vx::core::base64_encode_with_alphabet(raw, vx::core::Base64Alphabet::UrlSafe, false);
}

std::string token_hash(std::string_view token) {
  // The digest is 32 raw bytes, not hex, and may contain NUL.
  std::string digest(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()), reinterpret_cast<const unsigned char*>(token.data()),
                     token.size());
  return digest;
}

std::expected<std::string, std::string> seal(const vx::core::SecretBytes& key, std::string_view bound_to,
                                             std::span<const std::uint8_t> plain) {
  if (key.size() != vx::core::SEAL_KEY_BYTES) return std::unexpected("no sealing key");
  auto sealed = vx::core::seal_bytes(key_span(key), bytes_of(bound_to), plain);
  if (!sealed) return std::unexpected("sealing failed");
  return std::string(sealed->begin(), sealed->end());
}

std::expected<vx::core::SecretBytes, std::string> open_sealed(const vx::core::SecretBytes& key,
                                                              std::string_view bound_to, std::string_view sealed) {
  if (key.size() != vx::core::SEAL_KEY_BYTES) return std::unexpected("no sealing key");
  auto plain = vx::core::open_sealed_bytes(key_span(key), bytes_of(bound_to), bytes_of(sealed));
  // A wrong key, another `bound_to` and altered bytes all end in this one error.
  if (!plain) return std::unexpected("a sealed value does not open");
  return std::move(*plain);
}

}  // namespace vx::cloudsvc
