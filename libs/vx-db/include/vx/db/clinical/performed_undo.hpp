#pragma once
// Undoing performed work: a voiding row cancels the performed row, its plan
// item returns to planned, and the chart is put back as it stood before the
// work's effect. Clocks tell whether anyone else touched the tooth since: the
// work's own clock and the clocks of the patient's voiding rows are the only
// ones its undo may meet without asking. The plan reads on any held
// connection; the undo runs on the caller's write transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/clinical/performed_work.hpp"
#include "vx/db/clinical/tooth_findings.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

struct UndoPlan {
  std::vector<Finding> remove;   // live findings the work put on the chart
  std::vector<Finding> restore;  // findings the work took off that are still off
  std::optional<std::uint8_t> tooth;
  bool tooth_changed = false;  // someone else changed the tooth since the work
};

// What the user chose: auto repairs the chart only when that is safe.
enum class UndoChoice : std::uint8_t { Auto, Restore, Keep };

// Works out what undoing `performed` would do to the chart; reads only. NotFound for a missing visit.
DbResult<UndoPlan> performed_undo_plan(Connection& conn, const PerformedProcedure& performed);

// Voids a performed row, reopens its done plan item (and so its completed
// plan) and, unless the choice is keep, puts the chart back; gives the
// voiding row's id. NotFound, "already_voided", "undo_needs_choice".
DbResult<std::string> undo_performed(WriteTx& tx, std::string_view performed_id, UndoChoice choice);

}  // namespace vx::db
