#pragma once
// One data row of another program's workbook, read through the user's column
// mapping, becomes a staged patient: names, national id, birth date, gender,
// phones, address, notes, category, old file number, an appointment and an
// opening balance, with every value it could not take over recorded as an
// issue (and, for typed ids, dates and phones, kept in the notes). Also the
// comparison of two staged rows for duplicates and the category keys.
// Pure functions: no store; the wall clock is injected.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vx/core/duplicates.hpp"
#include "vx/db/modules/patient_categories.hpp"
#include "vx/db/modules/xl_migrate_records.hpp"

namespace vx::db {

// ---- Row matching ----

// The earlier row at `other` (a position inside `rows`) as a duplicate of the
// row probed by `probe`; only a strong score answers.
std::optional<InFileDuplicate> compare_rows_for_duplicate(const vx::core::DuplicateProbe& probe,
                                                          std::span<const RowAnalysis> rows, std::size_t other);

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

}  // namespace vx::db
