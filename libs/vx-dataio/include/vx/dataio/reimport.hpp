#pragma once
// Reading back a workbook the clinic export wrote: the checks that it is this
// clinic's export of the current layout, then every row of each catalogue
// sheet compared with the stored row of the same id, counted, its problems
// listed, and the creations and updates planned for the apply. Reads only:
// the reading connection is locked for one query at a time and never while
// rows are classified. Runs on the caller's (blocking) thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/dataio/progress_pace.hpp"
#include "vx/dataio/sheets.hpp"
#include "vx/platform/clock.hpp"
#include "vx/xlsx/read_model.hpp"
#include "vx/dataio/store_names.hpp"

namespace vx::dataio {

inline constexpr std::size_t kKeptReimportIssues = 100;

struct ReimportSheetSummary {
  std::string key;   // catalogue key, or "settings"
  std::string name;  // the workbook sheet's name
  std::uint32_t create = 0;
  std::uint32_t update = 0;
  std::uint32_t unchanged = 0;
  std::uint32_t protected_rows = 0;
  std::uint32_t errors = 0;
  // Rows naming a record another computer made that has not synced here:
  // skipped, but no error, as nothing in the file needs mending.
  std::uint32_t not_here = 0;
};

struct ReimportIssue {
  std::string sheet;  // catalogue key
  std::uint32_t row = 0;  // the header is row 1
  std::string code;
  std::optional<std::string> column;
  std::optional<std::size_t> limit{};  // of a text refused as too long
  friend bool operator==(const ReimportIssue&, const ReimportIssue&) = default;
};

enum class PlannedAction : std::uint8_t { Create, Update };

struct PlannedRow {
  std::vector<std::string> values;   // canonical text per spec column
  std::vector<std::size_t> columns;  // what the apply writes, ascending
  std::optional<std::string> id;     // none: a create without an id in the file
  PlannedAction action = PlannedAction::Create;
  std::uint32_t row = 0;             // the row's number in its sheet
};

struct ReimportSheetPlan {
  const SheetSpec* spec = nullptr;
  std::vector<PlannedRow> rows;
};

struct ReimportAnalysis {
  std::string file_name;
  std::vector<ReimportSheetSummary> sheets;
  std::uint32_t create = 0;
  std::uint32_t update = 0;
  std::uint32_t skip = 0;
  std::uint32_t errors = 0;
  // Rows the clinic changed after the export: those columns stay as they are
  // here; not errors, as nothing in the file needs mending.
  std::uint32_t kept = 0;
  std::uint32_t not_here = 0;  // as the sheets' not_here, added up
  std::vector<ReimportIssue> issues;  // the first 100
  std::optional<std::string> blocked;  // "not_issuer"
  std::vector<ReimportSheetPlan> plans;
};

// {fileName, sheets [{key, name, create, update, unchanged, protected,
// errors, notHere}], create, update, skip, errors, kept, notHere, issues
// [{sheet, row, code, column, limit (only of a text refused as too long)}],
// blocked}; the plans are never sent.
nlohmann::ordered_json reimport_analysis_json(const ReimportAnalysis& analysis);

// Lists a note on a row among the first 100 issues without counting it.
void note_issue(ReimportAnalysis& analysis, const ReimportSheetSummary& summary, std::uint32_t row, std::string code,
                std::optional<std::string> column, std::optional<std::size_t> limit = std::nullopt);

// Counts one problem on the sheet and in the total; keeps the first 100.
void add_issue(ReimportAnalysis& analysis, ReimportSheetSummary& summary, std::uint32_t row, std::string code,
               std::optional<std::string> column, std::optional<std::size_t> limit = std::nullopt);

// (done, total) when each sheet is reached, within a large sheet as
// ProgressPacer paces it, and once at the end (progress_pace.hpp).
using ReimportProgress = std::function<void(std::uint32_t done, std::uint32_t total)>;
// Answers true when the run must stop ("import_cancelled").
using ReimportCancel = std::function<bool()>;
// Told when the analysis takes (true) and releases (false) the reading lock.
using ReadLockHook = std::function<void(bool held)>;

// The analysis of a returned export. Fails with "import_not_our_export",
// "import_other_clinic", "import_layout_changed", "import_cancelled" or the
// database's error; nothing is stored either way.
DbResult<ReimportAnalysis> analyze_reimport(Db& db, std::span<const vx::xlsx::ReadSheet> sheets,
                                            std::string file_name, const ReimportProgress& progress,
                                            const ReimportCancel& cancelled, const vx::platform::Clock& clock,
                                            const ReadLockHook& lock_hook = {}, ProgressPace pace = {});

}  // namespace vx::dataio
