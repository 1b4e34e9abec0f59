#pragma once
// What performed work does to the dental chart: the condition its catalogue
// procedure leaves on the tooth goes on, the older findings it supersedes come
// off, each link kept so an undo can put the chart back. Runs on the caller's
// write transaction, right after the performed row, so all share its clock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vx/db/store/error.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

// Applies the chart effect of `procedure_id` (read even from a deleted
// catalogue row) to `tooth`; no effect, no tooth or an invalid one changes
// nothing, and an identical live finding already on the chart is kept.
DbResult<void> apply_chart_effect(WriteTx& tx, std::string_view patient_id, std::string_view visit_id,
                                  std::string_view procedure_id, std::optional<std::uint8_t> tooth,
                                  const std::optional<std::string>& surfaces, std::string_view performed_id);

}  // namespace vx::db
