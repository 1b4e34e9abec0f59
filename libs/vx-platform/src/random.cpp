#include "vx/platform/random.hpp"

#include <sodium.h>

namespace vx::platform {

std::expected<void, RandomError> fill_random(std::span<std::uint8_t> out) {
  // sodium_init opens the kernel source once; it is idempotent and thread-safe.
  // After it, randombytes_buf cannot fail (libsodium aborts rather than return
  // predictable bytes).
  if (sodium_init() < 0) return std::unexpected(RandomError{});
  if (!out.empty()) randombytes_buf(out.data(), out.size());
  return {};
}

std::expected<vx::core::SecretBytes, RandomError> random_bytes(std::size_t size) {
  vx::core::SecretBytes bytes(size);
  if (auto filled = fill_random(bytes.span()); !filled) return std::unexpected(filled.error());
  return bytes;
}

}  // namespace vx::platform
