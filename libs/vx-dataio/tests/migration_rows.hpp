#pragma once
// Analysed rows of a migration as the review tests lay them out: a named row
// at a sheet row, and the same row with an error or a strong duplicate hint.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "vx/dataio/migrate_review.hpp"

namespace vx::dataio::testing {

inline RowAnalysis row_at(std::uint64_t sheet_row_index, std::optional<std::string> old_number = {}) {
  RowAnalysis r;
  r.sheet_row_index = sheet_row_index;
  r.parsed.name_en = "Patient " + std::to_string(sheet_row_index);
  r.parsed.legacy_file_number = std::move(old_number);
  return r;
}

inline RowAnalysis with_error(RowAnalysis r) {
  r.issues.push_back({"name_required", ImportField::Name, true});
  r.has_error = true;
  return r;
}

inline RowAnalysis strong_in_file(RowAnalysis r) {
  r.dup = DupHint{std::nullopt, 1, true, {vx::core::DuplicateReason::national_id()}};
  r.in_file = InFileDuplicate{0, 1000, true, {vx::core::DuplicateReason::national_id()}};
  return r;
}

inline RowAnalysis strong_existing(RowAnalysis r) {
  PatientBrief brief;
  brief.id = "p-1";
  r.dup = DupHint{brief, std::nullopt, true, {vx::core::DuplicateReason::national_id()}};
  r.existing = ExistingMatch{"p-1", 1000, {vx::core::DuplicateReason::national_id()}};
  return r;
}

}  // namespace vx::dataio::testing
