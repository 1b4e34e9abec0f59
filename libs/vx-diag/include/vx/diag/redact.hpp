#pragma once
// Redaction of text that leaves the process in a diagnostic form (log entries,
// crash traces, the diagnostic report): drops non-ASCII characters, longer
// numbers and e-mail addresses, and bounds the length. Pure functions with no
// state; safe to call from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace vx::diag {

// Longest redacted text before the "..." that marks a cut.
inline constexpr std::size_t kRedactMaxChars = 400;

// Returns the scrubbed text: ASCII only, at most 403 characters. Never fails.
std::string redact_log_text(std::string_view text);

// Returns true when a UUID (8-4-4-4-12 hexadecimal digits of either case) starts
// at `pos` and is not part of a longer run of hexadecimal digits.
bool is_uuid_at(std::string_view text, std::size_t pos);

}  // namespace vx::diag
