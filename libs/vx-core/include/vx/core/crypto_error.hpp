#pragma once
// The four failures of the cryptographic primitives. Each has a fixed display
// text that reaches users through the database and command errors.

#include <string_view>

namespace vx::core {

enum class CryptoError {
  Rng,      // the random source failed
  Hash,     // a hash or key derivation failed
  Decrypt,  // authentication failed: wrong key or tampered data
  Format,   // input is not in a form we accept
};

// The display text of a crypto failure.
constexpr std::string_view crypto_error_text(CryptoError e) {
  switch (e) {
    case CryptoError::Rng: return "random number generator failed";
    case CryptoError::Hash: return "hashing failed";
    case CryptoError::Decrypt: return "wrong passphrase or corrupted data";
    case CryptoError::Format: return "unsupported wrapped-key format";
  }
  return "unsupported wrapped-key format";
}

}  // namespace vx::core
