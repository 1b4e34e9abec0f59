/*
 * Encrypts a key under a recovery code and recovers it again. Wrapping draws a random salt,
 * derives a wrapping key from the code with Argon2id, seals the key with it, and stores parameters
 * and salt beside the sealed bytes. Unwrapping reads those back, repeats the derivation and opens
 * the seal, so the code is all the caller has to supply.
 */
#include "vx/core/key_wrap.hpp"

#include <argon2.h>
#include <sodium.h>

#include <array>
#include <cstring>
#include <string>

#include "vx/core/recovery_code.hpp"
#include "vx/core/seal.hpp"

namespace vx::core {
namespace {

constexpr std::array<std::uint8_t, 4> WRAP_MAGIC{'V', 'X', 'W', '1'};
constexpr std::size_t OFFSET_M = 4;
constexpr std::size_t OFFSET_T = 8;
constexpr std::size_t OFFSET_P = 12;
constexpr std::size_t OFFSET_SALT = 16;
constexpr std::size_t OFFSET_SEALED = 32;
// Ties the offsets to the total size, so a change to one part of the layout without the others
// fails to compile.
static_assert(OFFSET_SEALED + SEAL_OVERHEAD_BYTES + WRAPPED_KEY_PLAIN_BYTES == WRAPPED_KEY_BYTES);

// Argon2's own lane limit.
constexpr std::uint32_t ARGON2_LANES_LIMIT = 0xFFFFFF;
constexpr std::size_t WRAPPING_KEY_BYTES = 32;

// Applies both Argon2's own limits and this program's ceilings. Unwrapping takes these values from
// stored bytes, so the ceilings bound the memory and time spent before the seal is checked. Argon2
// needs eight memory blocks per lane: with p = 4, m must be at least 32.
bool params_in_range(const KdfParams& k) {
  if (k.t == 0) return false;
  if (k.m < 8) return false;
  if (k.p < 1 || k.p > ARGON2_LANES_LIMIT) return false;
  if (static_cast<std::uint64_t>(k.m) < 8ull * k.p) return false;
  return k.m <= KDF_MAX_MEMORY_KIB && k.t <= KDF_MAX_PASSES && k.p <= KDF_MAX_LANES;
}

// Fixes the byte order by shifting, so wrapped keys can move between machines of different
// endianness.
void put_u32le(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t get_u32le(const std::uint8_t* at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return v;
}

}  // namespace

// Codes with the same normalised form derive the same key. Parameters out of range return Format
// before any hashing.
std::expected<SecretBytes, CryptoError> derive_key_from_code(std::string_view code,
                                                              std::span<const std::uint8_t, WRAP_SALT_BYTES> salt,
                                                              const KdfParams& params) {
  if (!params_in_range(params)) return std::unexpected(CryptoError::Format);

  std::string normalized = normalize_recovery_code(code);
  SecretBytes password(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(normalized.data()),
                                                     normalized.size()));
  // Clears the code from the ordinary string, whose memory would otherwise be released with it
  // still inside. The caller's own text is left untouched.
  secure_zero(normalized.data(), normalized.size());

  SecretBytes key(WRAPPING_KEY_BYTES);
  argon2_context ctx{};
  ctx.out = key.data();
  ctx.outlen = static_cast<std::uint32_t>(key.size());
  ctx.pwd = password.data();
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  // The context field is not const, but Argon2 only reads the salt.
  ctx.salt = const_cast<std::uint8_t*>(salt.data());
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.t_cost = params.t;
  ctx.m_cost = params.m;
  ctx.lanes = params.p;
  // The thread count affects speed, not the result; the lane count does change the derived key.
  ctx.threads = 1;
  // Not recorded in the header, so another version here would make existing wrapped keys
  // impossible to open.
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  if (argon2_ctx(&ctx, Argon2_id) != ARGON2_OK) return std::unexpected(CryptoError::Hash);
  return key;
}

std::expected<std::vector<std::uint8_t>, CryptoError> wrap_key_with_code(
    std::span<const std::uint8_t, WRAPPED_KEY_PLAIN_BYTES> key, std::string_view code, const KdfParams& params) {
  if (sodium_init() < 0) return std::unexpected(CryptoError::Rng);
  // A fresh salt each time means that wrapping the same key under the same code gives different
  // bytes.
  std::array<std::uint8_t, WRAP_SALT_BYTES> salt{};
  randombytes_buf(salt.data(), salt.size());

  auto wrapping_key = derive_key_from_code(code, salt, params);
  if (!wrapping_key) return std::unexpected(wrapping_key.error());
  // The nonce is drawn inside seal_bytes.
  auto sealed = seal_bytes(wrapping_key->span().first<SEAL_KEY_BYTES>(), {}, key);
  if (!sealed) return std::unexpected(sealed.error());

  std::vector<std::uint8_t> out(WRAPPED_KEY_BYTES);
  std::memcpy(out.data(), WRAP_MAGIC.data(), WRAP_MAGIC.size());
  put_u32le(out.data() + OFFSET_M, params.m);
  put_u32le(out.data() + OFFSET_T, params.t);
  put_u32le(out.data() + OFFSET_P, params.p);
  std::memcpy(out.data() + OFFSET_SALT, salt.data(), salt.size());
  std::memcpy(out.data() + OFFSET_SEALED, sealed->data(), sealed->size());
  return out;
}

std::expected<SecretBytes, CryptoError> unwrap_key_with_code(std::span<const std::uint8_t> wrapped,
                                                              std::string_view code) {
  // The size test comes first, as it keeps the comparison and the fixed-offset reads below within
  // bounds.
  if (wrapped.size() != WRAPPED_KEY_BYTES ||
      std::memcmp(wrapped.data(), WRAP_MAGIC.data(), WRAP_MAGIC.size()) != 0) {
    return std::unexpected(CryptoError::Format);
  }
  // Using the stored parameters lets keys wrapped at other costs still open, as long as
  // params_in_range accepts them.
  const KdfParams params{get_u32le(wrapped.data() + OFFSET_M), get_u32le(wrapped.data() + OFFSET_T),
                         get_u32le(wrapped.data() + OFFSET_P)};
  const auto salt = wrapped.subspan<OFFSET_SALT, WRAP_SALT_BYTES>();
  auto wrapping_key = derive_key_from_code(code, salt, params);
  if (!wrapping_key) return std::unexpected(wrapping_key.error());

  auto plain = open_sealed_bytes(wrapping_key->span().first<SEAL_KEY_BYTES>(), {},
                                 wrapped.subspan(OFFSET_SEALED));
  if (!plain) return std::unexpected(plain.error());
  // Always 32 bytes: the sealed part has a fixed length.
  return std::move(*plain);
}

}  // namespace vx::core
