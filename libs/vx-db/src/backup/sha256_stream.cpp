#include "vx/db/backup/sha256_stream.hpp"

#include <openssl/evp.h>

#include <cstdlib>

#include "vx/core/hex.hpp"

namespace vx::db {

// libcrypto's digest uses the processor's SHA instructions where there are
// any: several times faster over a backup's gigabytes than a portable one.
struct Sha256Stream::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
  // Fails only without memory or without the digest itself: nothing to hash with.
  if (context_->ctx == nullptr || EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) != 1) std::abort();
}

Sha256Stream::~Sha256Stream() = default;
Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;

void Sha256Stream::update(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()) != 1) std::abort();
}

std::string Sha256Stream::finish_hex() {
  std::uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->ctx, digest, &length) != 1 || length != 32) std::abort();
  return vx::core::to_hex(std::span<const std::uint8_t>(digest, length));
}

}  // namespace vx::db
