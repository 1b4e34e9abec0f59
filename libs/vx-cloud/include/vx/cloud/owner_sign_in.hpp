#pragma once
// The rules of the owner's cloud sign-in that hold before and after any
// request: which typed e-mail address is sent at all, and the code text a
// cloud failure reaches the interface as. Pure functions; thread-safe.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vx/cloud/error.hpp"

namespace vx::cloud {

// Bounds of the address as sent, in UTF-8 bytes.
inline constexpr std::size_t kOwnerEmailMinBytes = 5;
inline constexpr std::size_t kOwnerEmailMaxBytes = 200;

// The address trimmed of White_Space at both ends, or none when it is then
// shorter than 5 or longer than 200 bytes or holds no "@".
std::optional<std::string> owner_email(std::string_view typed);

// "cloud_offline", "cloud_protocol", or "cloud_" and the service's code; the
// status and every message are left behind.
std::string cloud_error_code_text(const CloudError& error);

}  // namespace vx::cloud
