/*
 * Checks one retyped group of a recovery code by normalising both texts the same way and comparing
 * the four characters at that group's place.
 */
#include "commands/setup/recovery_confirmation.hpp"

#include <string>

#include "vx/core/recovery_code.hpp"

namespace vx::app {

namespace {
constexpr std::size_t kGroupChars = 4;
}

bool recovery_group_matches(std::string_view stored_code, std::uint64_t group_index, std::string_view typed) {
  const std::string stored = vx::core::normalize_recovery_code(stored_code);
  // Compared before multiplying, so no index can wrap around.
  if (group_index >= stored.size() / kGroupChars) return false;
  // Group 2 starts at character 8 and ends with character 11 of the normalised code.
  const std::string expected = stored.substr(group_index * kGroupChars, kGroupChars);
  return vx::core::normalize_recovery_code(typed) == expected;
}

}  // namespace vx::app
