#pragma once
// The review of an analysed migration before anything is written: the action
// of each row, the filtered and paged row list, and the summary of what the
// import would do, recomputed from the session on each request. Reads the
// session only; the caller holds its lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/dataio/migrate_session.hpp"
#include "vx/dataio/store_names.hpp"

namespace vx::dataio {

// The number a kept old file number is measured against: the highest of the
// last issued number, the numbers in use and the smaller kept numbers.
struct NumberOutlier {
  std::uint64_t row = 0;  // 1-based sheet row number
  std::int64_t number = 0;
  std::int64_t next_highest = 0;
  friend bool operator==(const NumberOutlier&, const NumberOutlier&) = default;
};

struct MigrationSummary {
  std::uint64_t rows = 0;
  std::uint64_t create = 0;
  std::uint64_t merge = 0;
  std::uint64_t skip = 0;
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t soft_duplicates = 0;
  std::uint64_t appointments = 0;
  std::uint64_t balances = 0;
  std::int64_t balance_total_pt = 0;
  std::uint64_t kept_numbers = 0;
  std::uint64_t renumbered = 0;
  std::int64_t next_number = 1;
  std::vector<NumberOutlier> number_outliers;  // ascending
  bool numbers_confirmed = false;
  std::optional<std::string> blocked;  // "not_issuer", "import_needs_doctor"
  // Titles that name a name but whose columns the mapping leaves out, left to right.
  std::vector<std::string> unmapped_names;
  friend bool operator==(const MigrationSummary&, const MigrationSummary&) = default;
};

// The action a row gets: skip for a row with an error, else the user's
// choice for its row, else create unless it strongly duplicates, else the
// default for duplicates. A merge without a stored patient to merge into is a skip.
ImportAction row_action(const MigrationSession& session, const RowAnalysis& row);

MigrationSummary summarize_migration(const MigrationSession& session);

// The row's issues that hold for its action: the columns that differ from a
// stored patient ("differs_from_file") only while the row merges into it, as
// a row that is created or skipped leaves that patient as it is.
std::vector<RowIssue> row_issues(const MigrationSession& session, const RowAnalysis& row);

// Whether a row is listed under a filter word, by the issues its action
// keeps; a word that names no filter lists every row.
bool row_passes_filter(const MigrationSession& session, const RowAnalysis& row, std::string_view filter);

// One row of the review list.
struct RowView {
  std::uint64_t row = 0;  // 1-based sheet row number
  std::string name;
  std::vector<RowIssue> issues;
  std::optional<DupHint> dup;
  ImportAction action = ImportAction::Create;
  std::optional<std::string> phone;  // the first phone in its national display form
  std::optional<std::string> old_number;
};

struct RowsPage {
  std::vector<RowView> rows;
  std::uint64_t total = 0;  // rows passing the filter
};

// The view of a row: its name falls back to the first two non-empty cells of its sheet row.
RowView row_view(const MigrationSession& session, const RowAnalysis& row);

// At most this many rows a page, whatever the caller asks.
inline constexpr std::uint64_t kMaxRowsPage = 500;

// The rows passing the filter in sheet order, `offset` of them skipped and at
// most min(limit, 500) shown; the total counts them all.
RowsPage rows_page(const MigrationSession& session, std::string_view filter, std::uint64_t offset, std::uint64_t limit);

// The texts of the cells of the selected sheet's row at `index`; empty past the last row.
std::vector<std::string> row_texts(const MigrationSession& session, std::uint64_t index);

}  // namespace vx::dataio
