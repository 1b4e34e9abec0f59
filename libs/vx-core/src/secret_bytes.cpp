/*
 * Holds secret bytes in a buffer that is wiped before it is released. Destruction, assignment and
 * resizing all go through clear(), so old contents don't linger in freed memory.
 */
#include "vx/core/secret_bytes.hpp"

#include <sodium.h>

namespace vx::core {

void secure_zero(void* data, std::size_t size) {
  if (data != nullptr && size != 0) sodium_memzero(data, size);
}

SecretBytes::SecretBytes(std::size_t size) : bytes_(size, 0) {}

SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes)
    : bytes_(bytes.begin(), bytes.end()) {}

SecretBytes::SecretBytes(const SecretBytes& other) : bytes_(other.bytes_) {}

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
  if (this != &other) {
    // Wiping comes first because the vector assignment may free the old buffer as it stands.
    clear();
    bytes_ = other.bytes_;
  }
  return *this;
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {
  // A moved-from vector is only promised to be valid, so it is emptied explicitly.
  other.bytes_.clear();
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    clear();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

SecretBytes::~SecretBytes() { clear(); }

// Growing to the capacity does not reallocate, so the bytes being wiped are still in their
// original place.
void SecretBytes::clear() {
  // Wipe the whole allocation, not only the live size.
  bytes_.resize(bytes_.capacity());
  secure_zero(bytes_.data(), bytes_.size());
  // The hook sees the buffer after zeroing and before it is freed.
  if (vx_secret_bytes_released != nullptr && !bytes_.empty()) vx_secret_bytes_released(bytes_.data(), bytes_.size());
  bytes_.clear();
  bytes_.shrink_to_fit();
}

void SecretBytes::assign_zero(std::size_t size) {
  clear();
  bytes_.assign(size, 0);
}

bool SecretBytes::equals(std::span<const std::uint8_t> other) const {
  // Only the contents are compared in constant time; a length mismatch returns at once.
  if (other.size() != bytes_.size()) return false;
  if (bytes_.empty()) return true;
  return sodium_memcmp(bytes_.data(), other.data(), bytes_.size()) == 0;
}

}  // namespace vx::core
