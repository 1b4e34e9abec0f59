#pragma once
// A hand-kept sheet often ends with a row that adds up the others ("الإجمالي"
// beside =SUM(I5:I21)); imported, it would become a patient owing the whole
// receivable. This tells such a row apart: a totals word as its only name,
// with nothing that only a patient has, or a balance computed from other rows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vx/dataio/mapping.hpp"
#include "vx/dataio/migrate_records.hpp"
#include "vx/xlsx/read_model.hpp"

namespace vx::dataio {

// True when `name` is a totals word ("الإجمالي", "Total", "Grand total", …) in
// the search normal form.
bool is_totals_word(std::string_view name);

// True when a formula of row `row` (0-based) adds up cells of other rows: a
// SUM, SUBTOTAL or AGGREGATE over them, or a plain addition of such cells.
bool formula_sums_other_rows(std::string_view formula, std::uint64_t row);

// The check over one sheet, built once: the formulas of its balance column.
class TotalsRowCheck {
 public:
  TotalsRowCheck(const vx::xlsx::ReadSheet& sheet, const Mapping& mapping);
  // The error issue "totals_row" of a data row that is a totals row, else none.
  std::optional<RowIssue> issue(std::uint64_t sheet_row, const MigrationRow& parsed) const;

 private:
  std::unordered_map<std::uint64_t, const std::string*> balance_formulas_;  // by sheet row
};

}  // namespace vx::dataio
