/*
 * Compares an imported row with the patient file it matches and lists the name and birth date
 * columns in which the two disagree.
 */
#include "merge_warnings.hpp"

#include "vx/core/search_text.hpp"

namespace vx::dataio {

std::vector<RowIssue> differences_from_file(const MigrationRow& row, const PatientBrief& file) {
  std::vector<RowIssue> out;
  // A name missing on either side is no difference, so a column that the merge can fill gives no
  // warning.
  const auto name_differs = [](const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a && b && vx::core::normalize_search_text(*a) != vx::core::normalize_search_text(*b);
  };
  if (name_differs(row.name_ar, file.name_ar)) out.push_back({"differs_from_file", ImportField::NameAr, false});
  if (name_differs(row.name_en, file.name_en)) out.push_back({"differs_from_file", ImportField::NameEn, false});
  if (row.date_of_birth && file.date_of_birth && *row.date_of_birth != *file.date_of_birth)
    out.push_back({"differs_from_file", ImportField::Dob, false});
  return out;
}

}  // namespace vx::dataio
