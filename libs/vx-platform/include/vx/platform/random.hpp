#pragma once
// The system random source (the kernel's, through libsodium) for keys, salts,
// nonces and identifiers. Safe to call from any number of threads at once.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "vx/core/secret_bytes.hpp"

namespace vx::platform {

// The random source could not give bytes.
struct RandomError {};

// Fills `out` with random bytes; fails only when the source cannot be set up.
std::expected<void, RandomError> fill_random(std::span<std::uint8_t> out);

// `size` fresh random bytes in a buffer wiped when dropped.
std::expected<vx::core::SecretBytes, RandomError> random_bytes(std::size_t size);

}  // namespace vx::platform
