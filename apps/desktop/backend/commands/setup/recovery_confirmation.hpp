#pragma once
// The check behind confirming the recovery sheet: the owner retypes one group
// of four characters of the code. Case, spaces and hyphens do not matter, and
// O, I and L stand for the digits they resemble. Pure; thread-safe.

#include <cstdint>
#include <string_view>

namespace vx::app {

// True when `typed`, normalised, is exactly the four characters of group
// `group_index` (zero-based) of the normalised `stored_code`; false for a
// group the code does not have.
bool recovery_group_matches(std::string_view stored_code, std::uint64_t group_index, std::string_view typed);

}  // namespace vx::app
