#pragma once
// Which stored values of a sheet's rows were written after the workbook was
// exported: a re-import must not put the exported value back over a change
// the clinic made since. A column's own clock in the store tells (its stamp's
// wall time); a row without a clock for the column falls back on the row's
// update time. The patients' phones live in their own rows, so their change
// time is the latest of those rows'.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/dataio/sheets.hpp"
#include "vx/dataio/store_names.hpp"

namespace vx::dataio {

class ChangedSinceExport {
 public:
  // For the rows of `spec`'s table, against an export taken at
  // `exported_at_ms` (Unix ms); empty until the steps below have run.
  ChangedSinceExport(const SheetSpec& spec, std::int64_t exported_at_ms);

  // The load, one query per step so that a caller can take the reading lock
  // for each: the columns whose clock is later than the export, the rows
  // updated after it with every clock they have, and (on the patients sheet
  // only) the patients with a phone row written after it. Each fails with
  // the database's error.
  DbResult<void> load_late_clocks(Connection& conn);
  DbResult<void> load_updated_rows(Connection& conn);
  DbResult<void> load_late_phones(Connection& conn);

  // True when the stored value of `write_column` of row `id` was written
  // after the export.
  bool changed(std::string_view id, std::string_view write_column) const;

 private:
  static std::string key(std::string_view id, std::string_view column);
  std::string table_;
  std::int64_t exported_at_ms_ = 0;
  std::string late_prefix_;  // empty: no clock can be later than the export
  std::unordered_set<std::string> late_clocks_;     // id, NUL, column: a clock after the export
  std::unordered_set<std::string> known_clocks_;    // the same for any clock of a row updated after it
  std::unordered_set<std::string> updated_rows_;    // rows whose update time is after the export
  std::unordered_set<std::string> phones_changed_;  // patients with a phone row written after it
};

}  // namespace vx::dataio
