#pragma once
// A SHA-256 taken over bytes that pass by in pieces, for files too large to
// hold whole. Not thread-safe: one owner at a time.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace vx::db {

class Sha256Stream {
 public:
  Sha256Stream();
  void update(std::span<const std::uint8_t> bytes);
  // The digest of everything fed so far, as 64 lower-case hex digits; the
  // stream is spent afterwards.
  std::string finish_hex();

 private:
  // Large enough for libsodium's crypto_hash_sha256_state (104 bytes).
  alignas(16) std::array<std::uint8_t, 128> state_{};
};

}  // namespace vx::db
