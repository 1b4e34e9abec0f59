#pragma once
// The clinic's procedure catalogue as the clinical records read it: the scope
// of a procedure (where in the mouth it applies), one catalogue row mapped to
// its record, and the lookup of a live procedure by id. Pure readers on the
// connection the caller holds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vx/core/dental.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

#include <expected>
#include <vector>


#include "vx/db/store/db.hpp"
#include "vx/db/clinic/branches.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

// Where a procedure applies, in this order; stored as "tooth", "surface", "arch", "mouth".
enum class ProcedureScope : std::uint8_t { Tooth, Surface, Arch, Mouth };

std::string_view procedure_scope_text(ProcedureScope scope);
// "surface", "arch" and "mouth" give those; NULL, "tooth" and any other text give Tooth.
ProcedureScope parse_procedure_scope(const std::optional<std::string>& text);

struct ProcedureRow {
  std::string id;
  std::optional<std::string> code;  // NULL or empty read as absent, as the names and category
  std::optional<std::string> name_ar;
  std::optional<std::string> name_en;
  std::optional<std::int32_t> default_duration_min;
  std::int64_t default_price_pt = 0;  // NULL read as 0
  std::optional<std::string> category_id;
  ProcedureScope scope = ProcedureScope::Tooth;
  std::optional<vx::core::ToothCondition> chart_effect;  // a text naming no condition reads as none
  bool active = true;
  bool vat_exempt = false;
};

// The columns procedure_from_row reads, by position.
inline constexpr std::string_view PROCEDURE_COLUMNS =
    "id, code, name_ar, name_en, default_duration_min, default_price_pt, category_id, scope, chart_effect, active, "
    "vat_exempt";

// The current row of a statement selecting PROCEDURE_COLUMNS; a value of the
// wrong storage class fails with the database error.
DbResult<ProcedureRow> procedure_from_row(const Statement& st);

// The live procedure with that id; "invalid_procedure" when there is none or
// its row cannot be read.
DbResult<ProcedureRow> load_catalog_procedure(Connection& conn, std::string_view procedure_id);

struct ProcedureCategoryInput {
  std::optional<std::string> name_ar{};
  std::optional<std::string> name_en{};
  bool active = true;
};

// Inserts a category (its sort one past every row's, deleted ones included)
// or rewrites the names and flag of a live one; gives its id. "name_required", NotFound.
DbResult<std::string> save_procedure_category(WriteTx& tx, const std::optional<std::string>& id,
                                              const ProcedureCategoryInput& input);

// Detaches the category's live procedures, one row update each, then
// soft-deletes it; deleted procedures keep their category. NotFound.
DbResult<void> delete_procedure_category(WriteTx& tx, std::string_view id);

// ---- The catalogue's own writes and list ----

// A condition word exactly as stored ("caries", ..., "other"), or none.
std::optional<vx::core::ToothCondition> parse_tooth_condition(std::string_view text);

struct ProcedureInput {
  std::optional<std::string> code{};
  std::optional<std::string> name_ar{};
  std::optional<std::string> name_en{};
  std::optional<std::string> category_id{};
  std::optional<std::uint32_t> default_duration_min{};
  std::int64_t default_price_pt = 0;
  std::optional<vx::core::ToothCondition> chart_effect{};
  ProcedureScope scope = ProcedureScope::Tooth;
  bool vat_exempt = false;
  bool active = true;
};

// Creates the entry (no id) or rewrites all ten columns of `procedure_id`;
// its id, or the first failing of "name_required", "invalid_duration",
// "invalid_price", "invalid_category", "invalid_chart_effect", or NotFound.
DbResult<std::string> save_procedure(WriteTx& tx, const std::optional<std::string>& procedure_id,
                                     const ProcedureInput& input);

// The live entries (only the active ones unless `include_inactive`) by sort,
// then name; a row that cannot be read fails the whole list.
DbResult<std::vector<ProcedureRow>> list_procedures(Db& db, bool include_inactive);

// ---- Categories as listed, and the starter catalogue ----

// The live categories (only the active ones unless `include_inactive`) by
// sort, then creation, read under the reading connection's lock; `flag` is
// the active flag. A row that cannot be read fails the list.
DbResult<std::vector<NamedRow>> list_procedure_categories(Db& db, bool include_inactive);

// Adds the starter categories and procedures that no live row names yet (by
// either name, exactly as stored) and gives how many procedures it inserted.
// Any database failure, a failing category look-up included, ends the load.
DbResult<std::uint32_t> load_starter_catalogue(WriteTx& tx);

}  // namespace vx::db
