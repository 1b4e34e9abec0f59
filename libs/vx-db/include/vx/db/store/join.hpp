#pragma once
// Joining an organisation: a device without one records the clinic's id and
// keys in its local tables and makes the id current in the handle. Local
// tables only: no write context, clock, audit or sync record.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"

namespace vx::db {

// Makes this device a member of `org_id` with its 32-byte data key and the
// code-wrapped key; Forbidden when it already belongs to one. A given
// `join_state` (JSON text) is stored under "join.state" in the same
// transaction, so that no failure after the membership can leave a member
// that nothing marks as half joined.
DbResult<void> join_organization(Db& db, const std::string& org_id, std::span<const std::uint8_t> odk,
                                 std::span<const std::uint8_t> wrapped_odk,
                                 std::optional<std::string_view> join_state = std::nullopt);

}  // namespace vx::db
