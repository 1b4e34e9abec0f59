#pragma once
// The publication date of a release as a feed gives it (RFC 3339) and the text
// the update status shows of it. Pure; safe from any thread.

#include <expected>
#include <string>
#include <string_view>

namespace vx::core {

// "2025-03-01T09:05:00.120+02:00" -> "2025-03-01 9:05:00.12 +02:00:00": the
// date, the hour unpadded, the fraction without trailing zeros (at least one
// digit) and the offset with seconds; "Z" is "+00:00:00". Refuses anything
// that is not a full RFC 3339 date-time with a valid calendar date, a time
// below 24:00:00, at most nine fraction digits and an offset below 24 hours.
std::expected<std::string, std::string> release_date_text(std::string_view rfc3339);

}  // namespace vx::core
