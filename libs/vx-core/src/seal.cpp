/*
 * Encrypts and decrypts byte strings with XChaCha20-Poly1305. Sealed data is laid out as nonce,
 * ciphertext and tag, so opening needs only the key and the same associated data, which is
 * authenticated but not stored in the output.
 */
#include "vx/core/seal.hpp"

#include <sodium.h>

#include <cstring>

namespace vx::core {
namespace {

// The library takes bare pointers for the nonce and key, so a size mismatch has to be caught here,
// at compile time.
static_assert(SEAL_NONCE_BYTES == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(SEAL_TAG_BYTES == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(SEAL_KEY_BYTES == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

// sodium_init picks the fastest implementations; it is idempotent and
// thread-safe, and the primitives used here also work before it has run.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, CryptoError> seal_bytes(
    std::span<const std::uint8_t, SEAL_KEY_BYTES> key, std::span<const std::uint8_t> associated_data,
    std::span<const std::uint8_t> plaintext) {
  if (!sodium_ready()) return std::unexpected(CryptoError::Rng);
  // The cipher's own bound: (2^32 - 1) blocks of 64 bytes.
  if (plaintext.size() > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX) {
    return std::unexpected(CryptoError::Hash);
  }
  // With a 24-byte nonce and a 16-byte tag, 10 bytes of plaintext make 50 sealed bytes.
  std::vector<std::uint8_t> out(SEAL_OVERHEAD_BYTES + plaintext.size());
  std::uint8_t* nonce = out.data();
  std::uint8_t* body = out.data() + SEAL_NONCE_BYTES;
  // A nonce must not repeat under one key. At 192 bits, random ones can be used without keeping a
  // counter.
  randombytes_buf(nonce, SEAL_NONCE_BYTES);
  unsigned long long written = 0;
  const int rc = crypto_aead_xchacha20poly1305_ietf_encrypt(
      body, &written, plaintext.data(), plaintext.size(), associated_data.data(), associated_data.size(),
      nullptr, nonce, key.data());
  if (rc != 0 || written != plaintext.size() + SEAL_TAG_BYTES) return std::unexpected(CryptoError::Hash);
  return out;
}

std::expected<SecretBytes, CryptoError> open_sealed_bytes(
    std::span<const std::uint8_t, SEAL_KEY_BYTES> key, std::span<const std::uint8_t> associated_data,
    std::span<const std::uint8_t> sealed) {
  // This must come first: a shorter input would make the subtraction for `plain` wrap around.
  // Exactly this size is a sealed empty message.
  if (sealed.size() < SEAL_OVERHEAD_BYTES) return std::unexpected(CryptoError::Format);
  sodium_ready();
  const std::uint8_t* nonce = sealed.data();
  const std::span<const std::uint8_t> body = sealed.subspan(SEAL_NONCE_BYTES);
  SecretBytes plain(body.size() - SEAL_TAG_BYTES);
  unsigned long long written = 0;
  // libsodium verifies the tag in constant time before it writes any plaintext.
  const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &written, nullptr, body.data(),
                                                            body.size(), associated_data.data(),
                                                            associated_data.size(), nonce, key.data());
  // A wrong key, different associated data and changed bytes all end in the same error.
  if (rc != 0 || written != plain.size()) return std::unexpected(CryptoError::Decrypt);
  return plain;
}

}  // namespace vx::core
