/*
 * Creates treatment plans, reads them back with their items and works out their money totals.
 * Loading a plan reads its row, fetches its live items in phase order, maps each one and sums
 * them, so the totals are computed on each load and do not come from the plan's row. Too large an
 * amount is clamped on a single line but refused as an error in a plan's totals. Item rows are
 * read by position, so the mapper must keep to the column order of ITEM_SELECT.
 */
#include "vx/db/clinical/treatment_plans.hpp"

#include <limits>

#include "vx/db/store/column_read.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/patients/patients.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

using namespace column_read;

DbError too_large() { return DbError::validation("amount_too_large"); }

// Clamps to the nearest limit instead of wrapping. The quantity is never negative, so the sign of
// the price tells which limit applies: 3 at 250 gives 750, while 2 at the largest 64-bit price
// gives that largest value again.
std::int64_t saturating_product(std::uint32_t qty, std::int64_t price) {
  std::int64_t out = 0;
  if (!__builtin_mul_overflow(static_cast<std::int64_t>(qty), price, &out)) return out;
  return price < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

}  // namespace

// The switch has no default; Draft shares the final return, which also answers for a value outside
// the enum.
std::string_view plan_status_text(PlanStatus status) {
  switch (status) {
    case PlanStatus::Accepted: return "accepted";
    case PlanStatus::Completed: return "completed";
    case PlanStatus::Cancelled: return "cancelled";
    case PlanStatus::Draft: break;
  }
  return "draft";
}

std::string_view item_status_text(ItemStatus status) {
  switch (status) {
    case ItemStatus::InProgress: return "in_progress";
    case ItemStatus::Done: return "done";
    case ItemStatus::Declined: return "declined";
    case ItemStatus::Planned: break;
  }
  return "planned";
}

// Searches through plan_status_text, so writing and reading cannot drift apart. The match is
// exact, and a new status must also join this list or its stored text will not be recognised.
std::optional<PlanStatus> parse_plan_status(std::string_view text) {
  for (auto s : {PlanStatus::Draft, PlanStatus::Accepted, PlanStatus::Completed, PlanStatus::Cancelled})
    if (plan_status_text(s) == text) return s;
  return std::nullopt;
}

// Works like parse_plan_status: "in_progress" is found, while "In Progress" gives nullopt.
std::optional<ItemStatus> parse_item_status(std::string_view text) {
  for (auto s : {ItemStatus::Planned, ItemStatus::InProgress, ItemStatus::Done, ItemStatus::Declined})
    if (item_status_text(s) == text) return s;
  return std::nullopt;
}

// The statement must stand on a row that has the ITEM_SELECT columns. A missing id, plan,
// procedure, quantity or sort fails the row; a null price and an unknown status have fallbacks
// instead.
DbResult<PlanItem> map_plan_item_row(const Statement& st) {
  PlanItem item;
  for (auto [col, field] : {std::pair{0, &item.id}, std::pair{1, &item.plan_id}, std::pair{3, &item.procedure_id}}) {
    auto t = required_text(st, col);
    if (!t) return std::unexpected(t.error());
    *field = std::move(*t);
  }
  for (auto [col, field] : {std::pair{2, &item.phase_id}, std::pair{4, &item.name_ar}, std::pair{5, &item.name_en},
                            std::pair{8, &item.surfaces}, std::pair{9, &item.arch}, std::pair{10, &item.description},
                            std::pair{15, &item.declined_on}, std::pair{16, &item.declined_reason}}) {
    auto t = nonempty_text(st, col);
    if (!t) return std::unexpected(t.error());
    *field = std::move(*t);
  }
  auto scope = optional_text(st, 6);
  if (!scope) return std::unexpected(scope.error());
  item.scope = parse_procedure_scope(*scope);
  auto tooth = optional_int(st, 7);
  if (!tooth) return std::unexpected(tooth.error());
  // A null leaves the tooth unset, as for an item that names none. The range is tested before
  // narrowing, since 300 would otherwise turn into tooth 44.
  if (*tooth) {
    if (**tooth < 0 || **tooth > 255) return std::unexpected(type_error("integer out of range"));
    item.tooth = static_cast<std::uint8_t>(**tooth);
  }
  auto qty = required_unsigned(st, 11, std::numeric_limits<std::uint32_t>::max());
  if (!qty) return std::unexpected(qty.error());
  item.qty = static_cast<std::uint32_t>(*qty);
  auto price = optional_int(st, 12);
  if (!price) return std::unexpected(price.error());
  item.unit_price_pt = price->value_or(0);
  // Clamping lets an item with an enormous amount still be listed. plan_totals does not use this
  // value but multiplies again, so a clamped line cannot slip into a sum as if it were exact.
  item.line_total_pt = saturating_product(item.qty, item.unit_price_pt);
  auto status = optional_text(st, 13);
  if (!status) return std::unexpected(status.error());
  // An unknown or null status reads as Planned, which means the item counts towards the planned
  // total.
  item.status = (*status ? parse_item_status(**status) : std::nullopt).value_or(ItemStatus::Planned);
  auto sort = required_int(st, 14);
  if (!sort) return std::unexpected(sort.error());
  item.sort = *sort;
  return item;
}

// Done items count in both the planned and the done sum, and what remains is the difference. With
// 2 at 100 done, 1 at 50 planned and 1 at 30 declined, planned is 250, done is 200, remaining is
// 50, and the counts are 2 items with 1 done.
DbResult<PlanTotals> plan_totals(const std::vector<const PlanItem*>& items) {
  PlanTotals t;
  for (const PlanItem* item : items) {
    // Skipped before the multiplication, so a declined item affects neither sums nor counts and
    // cannot cause an overflow error.
    if (item->status == ItemStatus::Declined) continue;
    std::int64_t line = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(item->qty), item->unit_price_pt, &line))
      return std::unexpected(too_large());
    if (__builtin_add_overflow(t.planned_pt, line, &t.planned_pt)) return std::unexpected(too_large());
    if (item->status == ItemStatus::Done) {
      if (__builtin_add_overflow(t.done_pt, line, &t.done_pt)) return std::unexpected(too_large());
      ++t.done_items;
    }
    ++t.items;
  }
  // Cannot overflow: done_pt sums a subset of the lines of planned_pt, all of
  // them non-negative by the table's check on prices.
  if (__builtin_sub_overflow(t.planned_pt, t.done_pt, &t.remaining_pt)) return std::unexpected(too_large());
  return t;
}

// Takes the items' addresses to reuse the version above without copying them. The pointers are
// valid only while the vector is unchanged, which holds for the length of this call.
DbResult<PlanTotals> plan_totals(const std::vector<PlanItem>& items) {
  std::vector<const PlanItem*> refs;
  refs.reserve(items.size());
  for (const auto& item : items) refs.push_back(&item);
  return plan_totals(refs);
}

// Gives the plan complete with totals or not at all: an unreadable item or an overflowing sum
// fails the load. Missing and deleted plans both give not_found.
DbResult<TreatmentPlan> load_plan(Connection& conn, std::string_view plan_id) {
  auto st = conn.prepare(
      "SELECT id, patient_id, title, status, doctor_id, accepted_at, notes, created_at FROM treatment_plans "
      "WHERE id = ?1 AND deleted_at IS NULL");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, plan_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(DbError::not_found());
  TreatmentPlan plan;
  for (auto [col, field] : {std::pair{0, &plan.id}, std::pair{1, &plan.patient_id}}) {
    auto t = required_text(*st, col);
    if (!t) return std::unexpected(t.error());
    *field = std::move(*t);
  }
  auto title = optional_text(*st, 2);
  if (!title) return std::unexpected(title.error());
  plan.title = std::move(*title);
  auto status = optional_text(*st, 3);
  if (!status) return std::unexpected(status.error());
  // A null or unknown status falls back to Draft instead of failing the load.
  plan.status = (*status ? parse_plan_status(**status) : std::nullopt).value_or(PlanStatus::Draft);
  for (auto [col, field] : {std::pair{4, &plan.doctor_id}, std::pair{6, &plan.notes}}) {
    auto t = nonempty_text(*st, col);
    if (!t) return std::unexpected(t.error());
    *field = std::move(*t);
  }
  auto accepted = optional_int(*st, 5);
  if (!accepted) return std::unexpected(accepted.error());
  plan.accepted_at = *accepted;
  auto created = required_int(*st, 7);
  if (!created) return std::unexpected(created.error());
  plan.created_at = *created;
  auto items = plan_items_query(conn, plan.id);
  if (!items) return std::unexpected(items.error());
  auto totals = plan_totals(*items);
  if (!totals) return std::unexpected(totals.error());
  plan.totals = *totals;
  return plan;
}

// The left join keeps items that have no phase. They sort as if their phase had position 1000000,
// which places them after every phase with a lower number; within a phase the item's own sort
// decides, then its creation time.
DbResult<std::vector<PlanItem>> plan_items_query(Connection& conn, std::string_view plan_id) {
  auto st = conn.cached(std::string(ITEM_SELECT) +
                        " LEFT JOIN treatment_plan_phases p ON p.id = i.phase_id "
                        "WHERE i.plan_id = ?1 AND i.deleted_at IS NULL "
                        "ORDER BY coalesce(p.sort, 1000000), i.sort, i.created_at");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, plan_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  std::vector<PlanItem> items;
  for (;;) {
    auto more = step(*st);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto item = map_plan_item_row(*st);
    if (!item) return std::unexpected(item.error());
    items.push_back(std::move(*item));
  }
  return items;
}

// The condition uses the alias i because ITEM_SELECT names the item table that way. A deleted item
// gives not_found, just like one that never existed.
DbResult<PlanItem> load_plan_item(Connection& conn, std::string_view item_id) {
  auto st = conn.cached(std::string(ITEM_SELECT) + " WHERE i.id = ?1 AND i.deleted_at IS NULL");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, item_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(DbError::not_found());
  return map_plan_item_row(*st);
}

// Steps and maps in one call, so callers loop on it until the optional comes back empty. The
// caller prepares and binds the statement, whose first three columns must be integers.
DbResult<std::optional<Int3Row>> next_int3_row(Statement& st) {
  auto more = step(st);
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::optional<Int3Row>{};
  auto first = required_unsigned(st, 0, 255);
  if (!first) return std::unexpected(first.error());
  Int3Row row{static_cast<std::uint8_t>(*first), 0, 0};
  for (auto [col, field] : {std::pair{1, &row.second}, std::pair{2, &row.third}}) {
    auto v = required_int(st, col);
    if (!v) return std::unexpected(v.error());
    // Tested before narrowing: 2147483648 is one past the 32-bit maximum and is reported as an
    // error, not stored as another number.
    if (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
      return std::unexpected(type_error("integer out of range"));
    *field = static_cast<std::int32_t>(*v);
  }
  return std::optional<Int3Row>{row};
}

// A new plan begins as a draft with no items and no acceptance time. The patient and title are
// checked before anything is written, so a refusal leaves no row behind, and the new id is
// returned for adding items.
DbResult<std::string> create_treatment_plan(WriteTx& tx, std::string_view patient_id,
                                            const std::optional<std::string>& title,
                                            const std::optional<std::string>& notes,
                                            const std::optional<std::string>& doctor_id) {
  if (auto p = require_unmerged_patient(tx.conn, patient_id); !p) return std::unexpected(p.error());
  auto checked_title = one_line_or_null(title, {"title", kMaxLongTitleChars});
  if (!checked_title) return std::unexpected(std::move(checked_title.error()));
  std::string id = vx::core::new_uuid7_text();
  auto r = insert_row(tx, "treatment_plans", id,
                      {{"patient_id", std::string(patient_id)},
                       {"doctor_id", trimmed_or_null(doctor_id)},
                       {"title", std::move(*checked_title)},
                       {"status", std::string("draft")},
                       {"notes", trimmed_or_null(notes)}});
  if (!r) return std::unexpected(r.error());
  return id;
}

}  // namespace vx::db
