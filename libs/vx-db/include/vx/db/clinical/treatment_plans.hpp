#pragma once
// Treatment plan records: a patient's plans with their items, each item one
// catalogue procedure on a tooth, surfaces, an arch or the whole mouth, priced
// in piastres. The reads every plan operation starts from, the totals rule in
// checked arithmetic, and the creation of a plan (always a draft). Reads run on
// the connection the caller holds; the creation on its write transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/clinical/procedure_catalog.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

enum class PlanStatus : std::uint8_t { Draft, Accepted, Completed, Cancelled };
enum class ItemStatus : std::uint8_t { Planned, InProgress, Done, Declined };
// The arch of a per-arch item; stored as "upper" or "lower".
enum class PlanArch : std::uint8_t { Upper, Lower };

std::string_view plan_status_text(PlanStatus status);
std::string_view item_status_text(ItemStatus status);
// The status of exactly one of the four words, or none.
std::optional<PlanStatus> parse_plan_status(std::string_view text);
std::optional<ItemStatus> parse_item_status(std::string_view text);

struct PlanTotals {
  std::int64_t planned_pt = 0;
  std::int64_t done_pt = 0;
  std::int64_t remaining_pt = 0;
  std::uint32_t items = 0;  // counted items: every one not declined
  std::uint32_t done_items = 0;

  friend bool operator==(const PlanTotals&, const PlanTotals&) = default;
};

struct TreatmentPlan {
  std::string id;
  std::string patient_id;
  std::optional<std::string> title;  // an empty text stays empty
  PlanStatus status = PlanStatus::Draft;  // unknown texts read as draft
  std::optional<std::string> doctor_id;   // NULL or empty read as absent, as the notes
  std::optional<std::int64_t> accepted_at;
  std::optional<std::string> notes;
  std::int64_t created_at = 0;
  PlanTotals totals;
};

struct PlanItem {
  std::string id;
  std::string plan_id;
  std::optional<std::string> phase_id;  // this and the other optional texts: NULL or empty read as absent
  std::string procedure_id;
  std::optional<std::string> name_ar;  // from the catalogue, deleted or inactive rows included
  std::optional<std::string> name_en;
  ProcedureScope scope = ProcedureScope::Tooth;  // a missing catalogue row reads as tooth
  std::optional<std::uint8_t> tooth;
  std::optional<std::string> surfaces;
  std::optional<std::string> arch;
  std::optional<std::string> description;
  std::uint32_t qty = 1;
  std::int64_t unit_price_pt = 0;  // NULL reads as 0
  std::int64_t line_total_pt = 0;  // qty x price, saturating: a display value, never summed
  ItemStatus status = ItemStatus::Planned;  // NULL and unknown texts read as planned
  std::int64_t sort = 0;
  std::optional<std::string> declined_on;
  std::optional<std::string> declined_reason;
};

// The head of every item read, joined to the catalogue by id alone.
inline constexpr std::string_view ITEM_SELECT =
    "SELECT i.id, i.plan_id, i.phase_id, i.procedure_id, c.name_ar, c.name_en, c.scope, i.tooth_fdi, i.surfaces, "
    "i.arch, i.description, i.qty, i.unit_price_pt, i.status, i.sort, i.declined_on, i.declined_reason "
    "FROM treatment_plan_items i LEFT JOIN procedures_catalog c ON c.id = i.procedure_id";

// The current row of an ITEM_SELECT statement; NULL in a required column or a
// value of the wrong type fails with the database error.
DbResult<PlanItem> map_plan_item_row(const Statement& st);

// The sums of the items that are not declined; "amount_too_large" on overflow.
DbResult<PlanTotals> plan_totals(const std::vector<const PlanItem*>& items);
DbResult<PlanTotals> plan_totals(const std::vector<PlanItem>& items);

// The live plan with the totals of its live items; NotFound, "amount_too_large".
DbResult<TreatmentPlan> load_plan(Connection& conn, std::string_view plan_id);

// The plan's live items: by phase sort (unphased last), item sort, creation.
DbResult<std::vector<PlanItem>> plan_items_query(Connection& conn, std::string_view plan_id);

// The live item with that id; NotFound.
DbResult<PlanItem> load_plan_item(Connection& conn, std::string_view item_id);

struct Int3Row {
  std::uint8_t first = 0;
  std::int32_t second = 0;
  std::int32_t third = 0;
};

// Steps `st` and reads the next row's first three integer columns; none after
// the last row, the database error when a value does not fit.
DbResult<std::optional<Int3Row>> next_int3_row(Statement& st);

// A new draft plan of a live, unmerged patient, its texts trimmed; gives its id.
DbResult<std::string> create_treatment_plan(WriteTx& tx, std::string_view patient_id,
                                            const std::optional<std::string>& title,
                                            const std::optional<std::string>& notes,
                                            const std::optional<std::string>& doctor_id);

}  // namespace vx::db
