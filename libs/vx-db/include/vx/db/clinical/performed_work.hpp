#pragma once
// Performed work: the append-only record of the procedures done in a visit,
// unplanned ones from the catalogue or the completion of a plan item. Every
// check is made before the first write; the row is inserted, then the
// procedure's chart effect applied, all on the caller's write transaction.
// A row is never changed: a voiding row cancels it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

struct PerformedProcedure {
  std::string id;
  std::string visit_id;
  std::optional<std::string> plan_item_id;  // this and the other optional texts: NULL or empty read as absent
  std::string procedure_id;
  std::optional<std::string> name_ar;  // from the catalogue, deleted rows included
  std::optional<std::string> name_en;
  std::optional<std::string> doctor_id;
  std::optional<std::uint8_t> tooth;
  std::optional<std::string> surfaces;
  std::optional<std::string> arch;
  std::int64_t qty = 1;
  std::int64_t unit_price_pt = 0;  // NULL reads as 0
  std::int64_t line_total_pt = 0;  // qty x price, saturating both ways
  std::int64_t performed_at = 0;
  std::optional<std::string> notes;
  std::optional<std::string> voids_id;  // set on a voiding row
  bool voided = false;                  // a live voiding row names this one
};

// The head of every performed read; filter with " WHERE p.id = ?1 ..." and the like.
inline constexpr std::string_view PERFORMED_SELECT =
    "SELECT p.id, p.visit_id, p.plan_item_id, p.procedure_id, c.name_ar, c.name_en, p.doctor_id, p.tooth_fdi, "
    "p.surfaces, p.arch, p.qty, p.unit_price_pt, p.performed_at, p.notes, p.voids_id, "
    "EXISTS (SELECT 1 FROM performed_procedures v WHERE v.voids_id = p.id AND v.deleted_at IS NULL) "
    "FROM performed_procedures p LEFT JOIN procedures_catalog c ON c.id = p.procedure_id";

// The current row of a PERFORMED_SELECT statement; a value of the wrong type fails.
DbResult<PerformedProcedure> map_performed_row(const Statement& st);

// The live row with that id; NotFound for every failure.
DbResult<PerformedProcedure> load_performed(Connection& conn, std::string_view id);

// The visit's live rows, voided and voiding ones included, oldest first.
DbResult<std::vector<PerformedProcedure>> performed_for_visit(Connection& conn, std::string_view visit_id);

struct NewPerformed {
  std::string procedure_id{};
  std::string doctor_id{};
  std::optional<std::string> plan_item_id{};
  std::optional<std::uint8_t> tooth{};
  std::optional<std::string> surfaces{};
  std::optional<std::string> arch{};
  std::uint32_t qty = 1;
  std::int64_t unit_price_pt = 0;
  std::optional<std::string> notes{};
};

// Inserts one checked row at the transaction's time; gives its id.
DbResult<std::string> insert_performed(WriteTx& tx, std::string_view visit_id, const NewPerformed& row);

struct UnplannedInput {
  std::string procedure_id;
  std::optional<std::string> doctor_id{};
  std::optional<std::uint8_t> tooth{};
  std::optional<std::string> arch{};
  std::optional<std::string> surfaces{};
  std::optional<std::uint32_t> qty{};
  std::optional<std::int64_t> unit_price_pt{};
  std::optional<std::string> notes{};
};

struct VisitPatientDoctor {
  std::string patient_id;
  std::optional<std::string> doctor_id;
};

// The live visit's patient and doctor, whatever its status; NotFound.
DbResult<VisitPatientDoctor> visit_patient_and_doctor(Connection& conn, std::string_view visit_id);

// The given doctor when it is not blank, else the visit's; it must be a live
// doctor, else "doctor_required".
DbResult<std::string> resolve_performing_doctor(Connection& conn, const std::optional<std::string>& doctor_id,
                                                const std::optional<std::string>& visit_doctor_id);

// Records unplanned catalogue work in a visit (closed ones too); gives its id.
// In this order: NotFound, "invalid_procedure", "invalid_quantity",
// "invalid_price", then by scope "arch_required", "invalid_tooth",
// "invalid_surfaces", "surfaces_required", and "doctor_required".
DbResult<std::string> record_performed(WriteTx& tx, std::string_view visit_id, const UnplannedInput& input);

// Records a plan item as done in a visit with the item's own values, first
// accepting a draft plan when asked, then completes the plan when nothing is
// left open; gives the row's id. NotFound, "plan_not_accepted", "plan_closed",
// "invalid_transition", "visit_patient_mismatch", "doctor_required".
DbResult<std::string> complete_plan_item(WriteTx& tx, std::string_view item_id, std::string_view visit_id,
                                         const std::optional<std::string>& doctor_id,
                                         const std::optional<std::string>& notes, bool accept_draft);

}  // namespace vx::db
