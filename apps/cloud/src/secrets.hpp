#pragma once
// The service's own secrets at work: random tokens, the hashes tokens are
// stored as, and sealing under the service's secret (two-step secrets and
// escrowed keys), each sealed value bound to its row by associated data.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "vx/core/secret_bytes.hpp"

namespace vx::cloudsvc {

// `bytes` random bytes as unpadded URL-safe base64.
std::string random_token(std::size_t bytes);

// SHA-256 of a token, the form sessions are kept in.
std::string token_hash(std::string_view token);

std::expected<std::string, std::string> seal(const vx::core::SecretBytes& key, std::string_view bound_to,
                                             std::span<const std::uint8_t> plain);
std::expected<vx::core::SecretBytes, std::string> open_sealed(const vx::core::SecretBytes& key,
                                                              std::string_view bound_to, std::string_view sealed);

}  // namespace vx::cloudsvc
