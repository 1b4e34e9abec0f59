#pragma once
// Recovery codes: 24 random characters of Crockford's base-32 alphabet shown as
// six groups of four joined by "-", and the normalisation that lets a typed
// code match the shown one. Stateless and thread-safe.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "vx/core/crypto_error.hpp"

namespace vx::core {

// Crockford's base-32 alphabet: no I, L, O or U, which read like other symbols.
inline constexpr std::string_view RECOVERY_CODE_ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr std::size_t RECOVERY_CODE_CHARS = 24;
// The grouped form: 24 characters plus five hyphens.
inline constexpr std::size_t RECOVERY_CODE_GROUPED_CHARS = 29;

// A fresh code in its grouped form ("XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"); fails with
// Rng when the random source fails.
std::expected<std::string, CryptoError> new_recovery_code();

// The typed code without tabs, spaces and hyphens, ASCII letters upper-cased,
// I, L, O read as 1, 1, 0 and Eastern Arabic or Persian digits read as Western
// ones; everything else passes through. Never fails.
std::string normalize_recovery_code(std::string_view typed);

}  // namespace vx::core
