#pragma once
// One-time codes of authenticator apps (RFC 6238 over RFC 4226): HMAC-SHA1,
// 30-second steps, six digits; secrets written in RFC 4648 base32.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx::cloud_wire {

inline constexpr std::int64_t kTotpStepSeconds = 30;

// The code of `secret` for the step holding `unix_ms`.
std::string totp_code(std::span<const std::uint8_t> secret, std::int64_t unix_ms);

// Whether `code` is the code of the step holding `unix_ms` or of a step beside it.
bool totp_accepts(std::span<const std::uint8_t> secret, std::int64_t unix_ms, std::string_view code);

// The step (of those `totp_accepts` takes) whose code `code` is, only when
// later than `after_step`: a code once accepted is not taken again, nor one
// of an earlier step.
std::optional<std::int64_t> totp_accepted_step(std::span<const std::uint8_t> secret, std::int64_t unix_ms,
                                               std::string_view code, std::int64_t after_step);

// The bytes of a base32 text (upper or lower case, "=" padding optional); none when malformed.
std::optional<std::vector<std::uint8_t>> base32_decode(std::string_view text);

// The base32 text of `bytes`, unpadded.
std::string base32_encode(std::span<const std::uint8_t> bytes);

}  // namespace vx::cloud_wire
