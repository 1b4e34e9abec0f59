#pragma once
// What the migration keeps of each data row of another program's workbook:
// the staged patient that the row parser makes of it, its issues, and the
// duplicate hints of the analysis; and the patient form made of a staged row,
// so that the analysis checks a row exactly as the writer will write it.
// Plain values; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vx/core/duplicates.hpp"
#include "vx/core/national_id.hpp"
#include "vx/db/patients/patient_loading.hpp"
#include "vx/db/patients/patient_record.hpp"
#include "vx/dataio/mapping.hpp"
#include "vx/dataio/store_names.hpp"

namespace vx::dataio {

struct RowAppointment {
  std::string date;  // ISO date
  std::uint32_t start_min = 0;  // 0 to 1439
  std::optional<std::string> reason{};
  friend bool operator==(const RowAppointment&, const RowAppointment&) = default;
};

// The staged patient of one row. No optional text is present and empty.
struct MigrationRow {
  std::optional<std::string> name_ar{};
  std::optional<std::string> name_en{};
  std::optional<vx::core::Gender> gender{};
  std::optional<std::string> date_of_birth{};  // ISO date
  std::optional<std::string> national_id{};    // 14 ASCII digits
  std::vector<std::string> phones{};           // E.164, no repeats, in order of appearance
  std::optional<std::string> address{};
  std::optional<std::string> notes{};
  std::optional<std::string> category_id{};
  std::optional<std::string> legacy_file_number{};  // as read
  std::optional<RowAppointment> appointment{};
  std::optional<std::int64_t> opening_balance_pt{};  // 0 or more
  friend bool operator==(const MigrationRow&, const MigrationRow&) = default;
};

// One problem of a row; an error keeps the row from being imported.
struct RowIssue {
  std::string code;
  std::optional<ImportField> field;
  bool error = false;
  std::optional<std::int64_t> amount_pt{};  // the sum a warning names ("credit_not_imported")
  std::optional<std::size_t> limit{};       // of a text refused as too long ("text_too_long")
  friend bool operator==(const RowIssue&, const RowIssue&) = default;
};

// The stored patient a row matches.
struct ExistingMatch {
  std::string patient_id;
  std::uint32_t score = 0;
  std::vector<vx::core::DuplicateReason> reasons;
  friend bool operator==(const ExistingMatch&, const ExistingMatch&) = default;
};

// An earlier row of the same sheet that a row matches; `certain` marks a
// match that counts as a duplicate.
struct InFileDuplicate {
  std::uint64_t other_row = 0;  // the earlier row's position among the analysed rows
  std::uint32_t score = 0;
  bool certain = false;
  std::vector<vx::core::DuplicateReason> reasons;  // for display
  friend bool operator==(const InFileDuplicate&, const InFileDuplicate&) = default;
};

// What the review shows of a likely duplicate: a stored patient or an
// earlier row (its 1-based sheet row number).
struct DupHint {
  std::optional<PatientBrief> existing;
  std::optional<std::uint64_t> in_file_row;
  bool strong = false;
  std::vector<vx::core::DuplicateReason> reasons;
};

struct RowAnalysis {
  MigrationRow parsed;
  std::vector<RowIssue> issues;  // the parser's first, then the patient validation's
  vx::core::DuplicateProbe probe;
  std::optional<DupHint> dup;
  std::optional<ExistingMatch> existing;
  std::optional<InFileDuplicate> in_file;
  std::uint64_t sheet_row_index = 0;  // 0-based among all rows of the sheet; shown plus one
  bool has_error = false;
};

// The patient form of a staged row: texts copied as they are, phones in the
// row's order without labels.
PatientInput patient_input_from_row(const RowAnalysis& row);

// The old file number as a plain number: 1 to 9 ASCII digits, above zero.
std::optional<std::int64_t> old_number_value(const MigrationRow& row);

// The duplicate probe of a staged row.
vx::core::DuplicateProbe duplicate_probe_of_row(const MigrationRow& row);

}  // namespace vx::dataio
