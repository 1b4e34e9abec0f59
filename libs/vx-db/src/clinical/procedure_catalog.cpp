/*
 * Stores and reads the catalogue of dental procedures and the categories that group them. Both the
 * single load and the list select PROCEDURE_COLUMNS and pass their rows to procedure_from_row,
 * which relies on that column order. A save checks its input first, then updates when an id is
 * given and inserts under a new id otherwise. Deleting a category is soft and takes the category
 * off its procedures first. Writes use the caller's transaction, while the list takes a reader
 * connection of its own.
 */
#include "vx/db/clinical/procedure_catalog.hpp"

#include <limits>


#include "vx/db/store/column_read.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

using namespace column_read;

// Tooth leaves the switch for the last return, which gives the function a result on every path.
std::string_view procedure_scope_text(ProcedureScope scope) {
  switch (scope) {
    case ProcedureScope::Surface: return "surface";
    case ProcedureScope::Arch: return "arch";
    case ProcedureScope::Mouth: return "mouth";
    case ProcedureScope::Tooth: break;
  }
  return "tooth";
}

// Null and unknown text both read as Tooth, so an unexpected value in the column does not make the
// row unreadable.
ProcedureScope parse_procedure_scope(const std::optional<std::string>& text) {
  if (!text) return ProcedureScope::Tooth;
  if (*text == "surface") return ProcedureScope::Surface;
  if (*text == "arch") return ProcedureScope::Arch;
  if (*text == "mouth") return ProcedureScope::Mouth;
  return ProcedureScope::Tooth;
}

// Reads by position, 0 to 10, so a change to the order of PROCEDURE_COLUMNS needs the same change
// here. The statement must already stand on a row.
DbResult<ProcedureRow> procedure_from_row(const Statement& st) {
  ProcedureRow p;
  auto id = required_text(st, 0);
  if (!id) return std::unexpected(id.error());
  p.id = std::move(*id);
  // These text columns share one reading rule, so they are handled together through pointers to
  // their fields; that is why column 6 is read ahead of 4 and 5.
  for (auto [col, field] : {std::pair{1, &p.code}, std::pair{2, &p.name_ar}, std::pair{3, &p.name_en},
                            std::pair{6, &p.category_id}}) {
    auto v = nonempty_text(st, col);
    if (!v) return std::unexpected(v.error());
    *field = std::move(*v);
  }
  auto duration = optional_int(st, 4);
  if (!duration) return std::unexpected(duration.error());
  if (*duration) {
    // Checked before the narrowing cast: a stored 3000000000 does not fit 32 bits and gives an
    // error instead of a wrong duration.
    if (**duration < std::numeric_limits<std::int32_t>::min() || **duration > std::numeric_limits<std::int32_t>::max())
      return std::unexpected(type_error("integer out of range"));
    p.default_duration_min = static_cast<std::int32_t>(**duration);
  }
  auto price = optional_int(st, 5);
  if (!price) return std::unexpected(price.error());
  // A procedure stored without a price reads as 0, not as missing.
  p.default_price_pt = price->value_or(0);
  auto scope = optional_text(st, 7);
  if (!scope) return std::unexpected(scope.error());
  p.scope = parse_procedure_scope(*scope);
  auto effect = optional_text(st, 8);
  if (!effect) return std::unexpected(effect.error());
  if (*effect) p.chart_effect = vx::core::tooth_condition_from_text(**effect);
  auto active = required_int(st, 9);
  if (!active) return std::unexpected(active.error());
  p.active = *active != 0;
  auto vat_exempt = required_int(st, 10);
  if (!vat_exempt) return std::unexpected(vat_exempt.error());
  p.vat_exempt = *vat_exempt != 0;
  return p;
}

// An absent, deleted or unreadable row, and even a failed step, all give invalid_procedure; only
// prepare and bind failures keep their database error. Inactive procedures are loaded too, so a
// caller that cares has to look at active.
DbResult<ProcedureRow> load_catalog_procedure(Connection& conn, std::string_view procedure_id) {
  auto st = conn.prepare("SELECT " + std::string(PROCEDURE_COLUMNS) +
                         " FROM procedures_catalog WHERE id = ?1 AND deleted_at IS NULL");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, procedure_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = step(*st);
  if (!row || !*row) return std::unexpected(DbError::validation("invalid_procedure"));
  auto p = procedure_from_row(*st);
  if (!p) return std::unexpected(DbError::validation("invalid_procedure"));
  return p;
}

// Returns the id it was given after an update, or the new id after an insert.
DbResult<std::string> save_procedure_category(WriteTx& tx, const std::optional<std::string>& id,
                                              const ProcedureCategoryInput& input) {
  auto names = required_names(input.name_ar, input.name_en);
  if (!names) return std::unexpected(std::move(names.error()));
  ColumnValues values = {{"name_ar", text_or_null(names->ar)},
                         {"name_en", text_or_null(names->en)},
                         {"active", std::int64_t{input.active ? 1 : 0}}};
  // An update leaves sort out of its columns, so a renamed or deactivated category keeps its
  // place.
  if (id) {
    if (auto r = update_row(tx, "procedure_categories", *id, values); !r) return std::unexpected(r.error());
    return *id;
  }
  // Over deleted rows too, so a new category never takes a position seen before.
  auto st = tx.conn.prepare("SELECT coalesce(max(sort), 0) + 1 FROM procedure_categories");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  // The query gives 1 for an empty table, and the fallback for a missing row is the same first
  // position.
  const std::int64_t sort = *row ? st->column_int64(0) : 1;
  std::string new_id = vx::core::new_uuid7_text();
  values.emplace_back("sort", sort);
  if (auto r = insert_row(tx, "procedure_categories", new_id, values); !r) return std::unexpected(r.error());
  return new_id;
}

// The procedures of the category stay in the catalogue, with their category_id set to null.
DbResult<void> delete_procedure_category(WriteTx& tx, std::string_view id) {
  std::vector<std::string> members;
  {
    // The statement ends with this block, so it is no longer open when the updates below change
    // the column it selects by.
    auto st = tx.conn.prepare("SELECT id FROM procedures_catalog WHERE category_id = ?1 AND deleted_at IS NULL");
    if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
    if (auto b = st->bind_text(1, id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
    for (;;) {
      auto more = step(*st);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      auto member = required_text(*st, 0);
      if (!member) return std::unexpected(member.error());
      members.push_back(std::move(*member));
    }
  }
  for (const auto& member : members)
    if (auto r = update_row(tx, "procedures_catalog", member, {{"category_id", SqlValue{}}}); !r)
      return std::unexpected(r.error());
  return soft_delete_row(tx, "procedure_categories", id);
}

}  // namespace vx::db

// ---- The catalogue's own writes and list ----

namespace vx::db {

using namespace column_read;

namespace {

// Inclusive upper limit for a catalogue price. Plan items are checked against a constant of their
// own, PLAN_ITEM_MAX_PRICE_PT.
constexpr std::int64_t kMaxPricePt = 10'000'000'000;
// Also inclusive: 480 minutes, or eight hours, is accepted and 481 is refused.
constexpr std::uint32_t kMaxDurationMin = 480;

// The conditions that a procedure may carry as its chart effect. Any other condition makes
// save_procedure refuse with invalid_chart_effect, so a new one has to be added here before it can
// be saved.
bool is_chart_effect(vx::core::ToothCondition c) {
  using enum vx::core::ToothCondition;
  return c == Filling || c == Crown || c == Rct || c == Missing || c == Implant || c == Bridge;
}

}  // namespace

std::optional<vx::core::ToothCondition> parse_tooth_condition(std::string_view text) {
  return vx::core::tooth_condition_from_text(text);
}

// All checks come before the write, so refused input leaves the stored row unchanged. An update
// replaces every column listed below, which means that an optional field left out is cleared. The
// sort column is not in that list and is not set here.
DbResult<std::string> save_procedure(WriteTx& tx, const std::optional<std::string>& procedure_id,
                                     const ProcedureInput& input) {
  auto names = required_names(input.name_ar, input.name_en);
  if (!names) return std::unexpected(std::move(names.error()));
  auto code = one_line_or_null(input.code, {"code"});
  if (!code) return std::unexpected(std::move(code.error()));
  // No duration at all is accepted; a given one has to lie between 1 and 480.
  if (input.default_duration_min && (*input.default_duration_min < 1 || *input.default_duration_min > kMaxDurationMin))
    return std::unexpected(DbError::validation("invalid_duration"));
  if (input.default_price_pt < 0 || input.default_price_pt > kMaxPricePt)
    return std::unexpected(DbError::validation("invalid_price"));
  const auto category = trimmed_or_none(input.category_id);
  // A given category must exist and not be deleted. Without one the lookup is skipped and null is
  // stored.
  if (category) {
    auto st = tx.conn.cached("SELECT count(*) FROM procedure_categories WHERE id = ?1 AND deleted_at IS NULL");
    if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
    if (auto b = st->bind_text(1, *category); !b) return std::unexpected(db_error_from_sqlite(b.error()));
    auto count = step(*st);
    if (!count) return std::unexpected(count.error());
    // A count returns a row even when nothing matches, so the value is read without testing for a
    // row first.
    auto n = required_int(*st, 0);
    if (!n) return std::unexpected(n.error());
    if (*n < 1) return std::unexpected(DbError::validation("invalid_category"));
  }
  // A chart effect needs a procedure that works on a single tooth: Crown with the Tooth or Surface
  // scope passes, Crown with Arch or Mouth is refused.
  if (input.chart_effect && (!is_chart_effect(*input.chart_effect) || input.scope == ProcedureScope::Arch ||
                             input.scope == ProcedureScope::Mouth))
    return std::unexpected(DbError::validation("invalid_chart_effect"));
  const ColumnValues columns = {
      {"code", std::move(*code)},
      {"name_ar", trimmed_or_null(names->ar)},
      {"name_en", trimmed_or_null(names->en)},
      {"default_duration_min",
       input.default_duration_min ? SqlValue{std::int64_t{*input.default_duration_min}} : SqlValue{}},
      {"default_price_pt", input.default_price_pt},
      {"category_id", category ? SqlValue{*category} : SqlValue{}},
      {"scope", std::string(procedure_scope_text(input.scope))},
      {"chart_effect",
       input.chart_effect ? SqlValue{std::string(vx::core::tooth_condition_text(*input.chart_effect))} : SqlValue{}},
      {"active", std::int64_t{input.active ? 1 : 0}},
      {"vat_exempt", std::int64_t{input.vat_exempt ? 1 : 0}},
  };
  if (procedure_id) {
    if (auto r = update_row(tx, "procedures_catalog", *procedure_id, columns); !r) return std::unexpected(r.error());
    return *procedure_id;
  }
  std::string id = vx::core::new_uuid7_text();
  if (auto r = insert_row(tx, "procedures_catalog", id, columns); !r) return std::unexpected(r.error());
  return id;
}

// Deleted procedures are left out in both modes, and inactive ones unless asked for. Those with
// the same sort follow by Arabic name, or by the English one where the Arabic is null.
DbResult<std::vector<ProcedureRow>> list_procedures(Db& db, bool include_inactive) {
  const std::string sql = "SELECT " + std::string(PROCEDURE_COLUMNS) + " FROM procedures_catalog WHERE deleted_at IS NULL" +
                          (include_inactive ? "" : " AND active = 1") + " ORDER BY sort, coalesce(name_ar, name_en)";
  // Declared before the statement, so it is destroyed after it: the reader stays locked for as
  // long as the statement is in use.
  auto conn = db.lock_reader();
  // The flag yields just two different SQL texts, which suits a cached statement.
  auto st = (*conn).cached(sql);
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  std::vector<ProcedureRow> out;
  for (;;) {
    auto more = step(*st);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto row = procedure_from_row(*st);
    if (!row) return std::unexpected(row.error());
    out.push_back(std::move(*row));
  }
  return out;
}

}  // namespace vx::db
