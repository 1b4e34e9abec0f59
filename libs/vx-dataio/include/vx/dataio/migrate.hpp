#pragma once
// One data row of another program's workbook, read through the user's column
// mapping, becomes a staged patient: names, national id, birth date, gender,
// phones, address, notes, category, old file number, an appointment and an
// opening balance, with every value it could not take over recorded as an
// issue (and, for typed ids, dates and phones, kept in the notes). Also the
// comparison of two staged rows for duplicates and the category keys.
// Pure functions: no store; the wall clock is injected.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vx/core/duplicates.hpp"
#include "vx/db/patients/patient_categories.hpp"
#include "vx/dataio/migrate_records.hpp"
#include "vx/platform/clock.hpp"
#include "vx/xlsx/read_model.hpp"
#include "vx/dataio/store_names.hpp"

namespace vx::dataio {

// ---- Row matching ----

// The earlier row at `other` (a position inside `rows`) as a duplicate of the
// row probed by `probe`; only a strong score answers.
std::optional<InFileDuplicate> compare_rows_for_duplicate(const vx::core::DuplicateProbe& probe,
                                                          std::span<const RowAnalysis> rows, std::size_t other);
// The same with the probe's scorer and the earlier row's names prepared once
// (null where it has none), for a row compared with many earlier ones.
std::optional<InFileDuplicate> compare_rows_for_duplicate(const vx::core::DuplicateScorer& scorer,
                                                          std::span<const RowAnalysis> rows, std::size_t other,
                                                          const vx::core::PreparedName* other_ar,
                                                          const vx::core::PreparedName* other_en);

// The reasons with each shared phone in its national display form (as given
// when the phone rules refuse it).
std::vector<vx::core::DuplicateReason> reasons_for_display(const std::vector<vx::core::DuplicateReason>& reasons);

// A normalised category name and the category's id.
struct CategoryKey {
  std::string name;
  std::string id;
  friend bool operator==(const CategoryKey&, const CategoryKey&) = default;
};

// The keys of every category in list order, its Arabic name before its
// English one; inactive categories too.
std::vector<CategoryKey> category_name_keys(std::span<const PatientCategory> categories);

// ---- Cell texts and amounts ----

// The cell of the first mapping entry for `field`; Empty when no entry has
// the field or the row does not reach its column.
const vx::xlsx::CellValue& mapped_cell(const vx::xlsx::Row& row, const Mapping& mapping, ImportField field);

// The mapped cell's text with control, zero-width, direction and tatweel
// characters and byte-order marks removed (leaving nothing behind) and white
// space collapsed to single spaces, none at either end.
std::string clean_field_text(const vx::xlsx::Row& row, const Mapping& mapping, ImportField field);

// An amount cell in piastres: none for an empty or blank cell and for zero
// or a negative value; the issue code "invalid_amount" for what does not
// read as a number and for 100,000,000 pounds or more.
std::expected<std::optional<std::int64_t>, std::string> read_amount_cell(const vx::xlsx::CellValue& cell);

// The credit a negative amount cell holds, in piastres above zero (below
// 100,000,000 pounds); none for any other cell.
std::optional<std::int64_t> credit_amount_cell(const vx::xlsx::CellValue& cell);

// The text trimmed and without the currency words written before or after an
// amount ("EGP", "LE", "L.E.", "pounds", "جنيه", "ج.م", "جم", ...), so that
// "250 جنيه" reads as 250; a word inside the text is left for the reader to refuse.
std::string_view strip_currency_words(std::string_view text);

// An amount as typed, ready for a decimal reader: Western digits, without its
// currency words (first: the dots of "L.E." are no decimal point) and its
// thousands separators; none when a separator stands where none can.
std::optional<std::string> amount_text(std::string_view typed);

// ---- The row parser ----

// The staged patient of one data row. Appends the row's issues to `issues`
// in step order; never fails. The clock gives the latest accepted birth date
// (the day after the current UTC date) and the two-digit year window.
MigrationRow parse_migration_row(const vx::xlsx::Row& row, const Mapping& mapping, std::span<const CategoryKey> categories,
                                 std::vector<RowIssue>& issues, const vx::platform::Clock& clock);

}  // namespace vx::dataio
