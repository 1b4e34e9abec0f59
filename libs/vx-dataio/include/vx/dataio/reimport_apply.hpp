#pragma once
// Writing what a re-import analysis planned: every create and update in one
// write transaction of the source "import", patients through the patient
// writer, the other sheets through the generic row writer, one audit entry
// that sums up the import, progress every 200 rows, and a cancel check after
// every row. The analysis itself is only read. Runs on the caller's thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/dataio/reimport.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/platform/clock.hpp"
#include "vx/dataio/store_names.hpp"

namespace vx::dataio {

struct ReimportCounts {
  std::uint32_t created = 0;
  std::uint32_t updated = 0;
  friend bool operator==(const ReimportCounts&, const ReimportCounts&) = default;
};

// The stored value of a canonical cell text: integers, money and flags read
// strictly (none leaves the column unwritten), an empty text or date null,
// instants and phones never. A text loses its direction controls, as a typed
// name does (every text of the sheets other than patients is one-line).
std::optional<SqlValue> reimport_cell_value(SheetColumnKind kind, std::string_view text);

// The (write-back column, value) pairs of a planned row of a sheet other than
// patients, in the order of its positions.
ColumnValues reimport_row_values(std::span<const SheetColumn> columns, const PlannedRow& row);

// {"created", "sheet", "updated"} of each sheet with creates or updates.
nlohmann::json reimport_sheet_entries(std::span<const ReimportSheetSummary> summaries);

// Writes the plan. "not_issuer" or "import_blocked" for a blocked analysis;
// nothing planned answers 0 and 0 untouched; "forbidden" without a clinic;
// "import_cancelled" when `cancelled` says so; the first failure rolls all back.
DbResult<ReimportCounts> apply_reimport(Db& db, const ReimportAnalysis& analysis,
                                        const std::optional<std::string>& user_id, const ReimportProgress& progress,
                                        const ReimportCancel& cancelled, const vx::platform::Clock& clock);

}  // namespace vx::dataio
