/*
 * Loads procedures from the catalogue and converts their scope between enum and text.
 * load_catalog_procedure selects PROCEDURE_COLUMNS for one live row and passes it to
 * procedure_from_row, which reads by position, so the column list and the indexes must change
 * together.
 */
#include "vx/db/modules/procedure_catalog.hpp"

#include <limits>

#include "column_read.hpp"

namespace vx::db {

using namespace column_read;

std::string_view procedure_scope_text(ProcedureScope scope) {
  switch (scope) {
    case ProcedureScope::Surface: return "surface";
    case ProcedureScope::Arch: return "arch";
    case ProcedureScope::Mouth: return "mouth";
    // Tooth leaves the switch and shares the final return, which also serves a value outside the
    // enum.
    case ProcedureScope::Tooth: break;
  }
  return "tooth";
}

// NULL and unknown text both read as Tooth, so an unfamiliar scope does not fail the row.
ProcedureScope parse_procedure_scope(const std::optional<std::string>& text) {
  if (!text) return ProcedureScope::Tooth;
  if (*text == "surface") return ProcedureScope::Surface;
  if (*text == "arch") return ProcedureScope::Arch;
  if (*text == "mouth") return ProcedureScope::Mouth;
  return ProcedureScope::Tooth;
}

DbResult<ProcedureRow> procedure_from_row(const Statement& st) {
  ProcedureRow p;
  auto id = required_text(st, 0);
  if (!id) return std::unexpected(id.error());
  p.id = std::move(*id);
  // Four optional text columns share one read; each pair ties a column index to the field it
  // fills.
  for (auto [col, field] : {std::pair{1, &p.code}, std::pair{2, &p.name_ar}, std::pair{3, &p.name_en},
                            std::pair{6, &p.category_id}}) {
    auto v = nonempty_text(st, col);
    if (!v) return std::unexpected(v.error());
    *field = std::move(*v);
  }
  auto duration = optional_int(st, 4);
  if (!duration) return std::unexpected(duration.error());
  if (*duration) {
    // The column holds 64 bits but the field 32, so the range is checked before the cast:
    // 2,147,483,647 fits and 2,147,483,648 is an error. NULL leaves the duration unset.
    if (**duration < std::numeric_limits<std::int32_t>::min() || **duration > std::numeric_limits<std::int32_t>::max())
      return std::unexpected(type_error("integer out of range"));
    p.default_duration_min = static_cast<std::int32_t>(**duration);
  }
  auto price = optional_int(st, 5);
  if (!price) return std::unexpected(price.error());
  // Unlike the duration, a NULL price is not kept as absent: it becomes 0.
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

DbResult<ProcedureRow> load_catalog_procedure(Connection& conn, std::string_view procedure_id) {
  auto st = conn.prepare("SELECT " + std::string(PROCEDURE_COLUMNS) +
                         " FROM procedures_catalog WHERE id = ?1 AND deleted_at IS NULL");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, procedure_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = step(*st);
  // From here on a step error, no row and an unreadable row all give invalid_procedure; prepare
  // and bind failures above keep their database error.
  if (!row || !*row) return std::unexpected(DbError::validation("invalid_procedure"));
  auto p = procedure_from_row(*st);
  if (!p) return std::unexpected(DbError::validation("invalid_procedure"));
  return p;
}

}  // namespace vx::db
