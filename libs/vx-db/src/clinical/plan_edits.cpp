/*
 * Adds and changes the items of a treatment plan, and edits the plan's doctor, title and notes,
 * inside the caller's write transaction. Each write loads the plan first, and an item write also
 * loads the procedure or the item, because status and scope decide what is accepted. The scope
 * picks between tooth, surfaces and arch, and those that don't apply are stored as null. Adding
 * and updating share the same phase, quantity, price and surface rules, and a refusal comes back
 * as a validation code such as invalid_price.
 */
#include "vx/db/clinical/plan_edits.hpp"

#include "vx/db/store/column_read.hpp"
#include "vx/core/dental.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/clinical/procedure_catalog.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

using namespace column_read;

DbError code(std::string_view c) { return DbError::validation(c); }

// Runs a query that yields one integer, with first bound to ?1 and second, when given, to ?2. The
// queries used with it are aggregates, which return a row even when nothing matches, so a missing
// row is an error here and not a zero.
DbResult<std::int64_t> int_query(Connection& conn, std::string_view sql, std::string_view first,
                                 std::optional<std::string_view> second = std::nullopt) {
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  SqliteResult<void> b = st->bind_text(1, first);
  // The second bind runs only after the first succeeded, so an earlier failure is not overwritten.
  if (b && second) b = st->bind_text(2, *second);
  if (!b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(type_error("no row"));
  return required_int(*st, 0);
}

// The unsigned cast checks both bounds in one comparison: -1 becomes 18446744073709551615 and
// fails the upper limit, so only 0 up to and including PLAN_ITEM_MAX_PRICE_PT passes.
bool price_allowed(std::int64_t price) { return static_cast<std::uint64_t>(price) <= PLAN_ITEM_MAX_PRICE_PT; }

// The surfaces of a per-surface item: normalised, and required.
DbResult<std::string> item_surfaces(const std::optional<std::string>& surfaces) {
  // Missing surfaces are treated as empty text. The result has two layers: an outer failure means
  // the text could not be normalised, an empty inner value means that no surface was given.
  auto normal = vx::core::normalize_surfaces(surfaces.value_or(""));
  if (!normal) return std::unexpected(code("invalid_surfaces"));
  if (!*normal) return std::unexpected(code("surfaces_required"));
  return std::move(**normal);
}

SqlValue optional_int_value(std::optional<std::int64_t> v) { return v ? SqlValue{*v} : SqlValue{}; }

}  // namespace

// The match is exact and lower case, so "Upper" or an empty text gives nullopt.
std::optional<PlanArch> parse_arch(std::string_view text) {
  if (text == "upper") return PlanArch::Upper;
  if (text == "lower") return PlanArch::Lower;
  return std::nullopt;
}

// Having no phase is accepted. A given phase must be live and belong to this same plan; the id of
// another plan's phase counts 0 rows and ends in invalid_phase.
DbResult<void> ensure_phase_in_plan(Connection& conn, std::string_view plan_id,
                                    const std::optional<std::string>& phase_id) {
  if (!phase_id) return {};
  auto n = int_query(conn,
                     "SELECT count(*) FROM treatment_plan_phases WHERE id = ?1 AND plan_id = ?2 AND deleted_at IS NULL",
                     *phase_id, plan_id);
  if (!n) return std::unexpected(n.error());
  if (*n == 0) return std::unexpected(code("invalid_phase"));
  return {};
}

// Soft-deleted items count too, as the query does not filter on deleted_at: with positions 1, 2
// and a deleted 3 the result is 4. A plan without items gives 1.
DbResult<std::int64_t> next_plan_item_sort(Connection& conn, std::string_view plan_id) {
  return int_query(conn, "SELECT coalesce(max(sort), 0) + 1 FROM treatment_plan_items WHERE plan_id = ?1", plan_id);
}

// All three columns are written on each call, so the caller has to pass the values it wants to
// keep along with the changed ones.
DbResult<void> update_plan(WriteTx& tx, std::string_view plan_id, const PlanInput& input) {
  // Loaded only so that a plan that can't be read fails here, before the title is checked; its
  // contents are not used.
  if (auto plan = load_plan(tx.conn, plan_id); !plan) return std::unexpected(plan.error());
  auto title = one_line_or_null(input.title, {"title", kMaxLongTitleChars});
  if (!title) return std::unexpected(std::move(title.error()));
  auto r = update_row(tx, "treatment_plans", plan_id,
                      {{"doctor_id", trimmed_or_null(input.doctor_id)},
                       {"title", std::move(*title)},
                       {"notes", trimmed_or_null(input.notes)}});
  if (!r) return std::unexpected(r.error());
  return {};
}

// Returns the new item's id. A cancelled plan refuses the item, while a completed one goes back to
// accepted, since a planned item means that its work is no longer all done. Only the status is
// written for that, so accepted_at keeps its value.
DbResult<std::string> add_plan_item(WriteTx& tx, std::string_view plan_id, const ItemInput& input) {
  auto plan = load_plan(tx.conn, plan_id);
  if (!plan) return std::unexpected(plan.error());
  if (plan->status == PlanStatus::Cancelled) return std::unexpected(code("plan_closed"));
  // Reopened before the item's checks: a refused item rolls the reopening back with it.
  if (plan->status == PlanStatus::Completed)
    if (auto r = update_row(tx, "treatment_plans", plan_id, {{"status", std::string("accepted")}}); !r)
      return std::unexpected(r.error());
  const auto phase_id = trimmed_or_none(input.phase_id);
  if (auto ok = ensure_phase_in_plan(tx.conn, plan_id, phase_id); !ok) return std::unexpected(ok.error());
  auto procedure = load_catalog_procedure(tx.conn, input.procedure_id);
  if (!procedure) return std::unexpected(procedure.error());
  const std::uint32_t qty = input.qty.value_or(1);
  if (qty < 1 || qty > PLAN_ITEM_MAX_QTY) return std::unexpected(code("invalid_quantity"));
  // The price is stored with the item, so a later change of the catalogue's default does not alter
  // it. The check below also covers that default, not just a price from the input.
  const std::int64_t price = input.unit_price_pt.value_or(procedure->default_price_pt);
  if (!price_allowed(price)) return std::unexpected(code("invalid_price"));

  std::optional<std::int64_t> tooth;
  std::optional<std::string> surfaces;
  std::optional<std::string> arch;
  // Tooth and Surface share the tooth check, and only Surface goes on to require surfaces. Input
  // that the scope has no use for is dropped without an error: a tooth sent with a Mouth procedure
  // is stored as null.
  switch (procedure->scope) {
    case ProcedureScope::Tooth:
    case ProcedureScope::Surface:
      if (!input.tooth || !vx::core::is_valid_fdi(*input.tooth)) return std::unexpected(code("invalid_tooth"));
      tooth = *input.tooth;
      if (procedure->scope == ProcedureScope::Surface) {
        auto s = item_surfaces(input.surfaces);
        if (!s) return std::unexpected(s.error());
        surfaces = std::move(*s);
      }
      break;
    case ProcedureScope::Arch: {
      // A missing arch and an unreadable one are refused with the same code.
      auto a = input.arch ? parse_arch(*input.arch) : std::nullopt;
      if (!a) return std::unexpected(code("arch_required"));
      arch = *a == PlanArch::Upper ? "upper" : "lower";
      break;
    }
    case ProcedureScope::Mouth: break;
  }
  auto sort = next_plan_item_sort(tx.conn, plan_id);
  if (!sort) return std::unexpected(sort.error());
  std::string id = vx::core::new_uuid7_text();
  auto r = insert_row(tx, "treatment_plan_items", id,
                      {{"plan_id", std::string(plan_id)},
                       {"phase_id", text_or_null(phase_id)},
                       {"procedure_id", input.procedure_id},
                       {"tooth_fdi", optional_int_value(tooth)},
                       {"surfaces", text_or_null(surfaces)},
                       {"arch", text_or_null(arch)},
                       {"description", trimmed_or_null(input.description)},
                       {"qty", std::int64_t{qty}},
                       {"unit_price_pt", price},
                       {"status", std::string("planned")},
                       {"sort", *sort}});
  if (!r) return std::unexpected(r.error());
  return id;
}

// Unlike adding, an update never reopens a completed plan, and a done item is fixed. The
// procedure, tooth and arch can't be changed here.
DbResult<void> update_plan_item(WriteTx& tx, std::string_view item_id, const ItemUpdate& input) {
  auto item = load_plan_item(tx.conn, item_id);
  if (!item) return std::unexpected(item.error());
  auto plan = load_plan(tx.conn, item->plan_id);
  if (!plan) return std::unexpected(plan.error());
  if (plan->status == PlanStatus::Completed || plan->status == PlanStatus::Cancelled)
    return std::unexpected(code("plan_closed"));
  if (item->status == ItemStatus::Done) return std::unexpected(code("item_done"));
  if (input.qty < 1 || input.qty > PLAN_ITEM_MAX_QTY) return std::unexpected(code("invalid_quantity"));
  if (!price_allowed(input.unit_price_pt)) return std::unexpected(code("invalid_price"));
  const auto phase_id = trimmed_or_none(input.phase_id);
  if (auto ok = ensure_phase_in_plan(tx.conn, item->plan_id, phase_id); !ok) return std::unexpected(ok.error());
  std::optional<std::string> surfaces;
  // The scope comes from the loaded item, not from the input. For the other scopes surfaces stays
  // empty, so the update below writes null to that column.
  if (item->scope == ProcedureScope::Surface) {
    auto s = item_surfaces(input.surfaces);
    if (!s) return std::unexpected(s.error());
    surfaces = std::move(*s);
  }
  // Replaces all five columns. An input without a phase therefore takes the item out of the phase
  // it was in.
  auto r = update_row(tx, "treatment_plan_items", item_id,
                      {{"phase_id", text_or_null(phase_id)},
                       {"surfaces", text_or_null(surfaces)},
                       {"qty", std::int64_t{input.qty}},
                       {"unit_price_pt", input.unit_price_pt},
                       {"description", trimmed_or_null(input.description)}});
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace vx::db
