/*
 * Compares imported rows with one another to find duplicates inside a file, and builds normalized
 * name keys for matching categories.
 */
#include "vx/db/modules/xl_migrate.hpp"

#include <algorithm>

#include "vx/core/phone.hpp"
#include "vx/core/search_text.hpp"

namespace vx::db {

using vx::core::DuplicateReason;
using vx::core::DuplicateReasonKind;

std::vector<DuplicateReason> reasons_for_display(const std::vector<DuplicateReason>& reasons) {
  std::vector<DuplicateReason> out = reasons;
  for (auto& r : out) {
    if (r.kind != DuplicateReasonKind::Phone) continue;
    // A number that cannot be normalized keeps its original text.
    if (auto phone = vx::core::normalize_phone(r.national)) r.national = phone->national;
  }
  return out;
}

std::optional<InFileDuplicate> compare_rows_for_duplicate(const vx::core::DuplicateProbe& probe,
                                                          std::span<const RowAnalysis> rows, std::size_t other) {
  const vx::core::DuplicateProbe earlier = rows[other].probe;
  const auto scored = vx::core::duplicate_score(probe, earlier);
  if (scored.strength != vx::core::DuplicateStrength::Strong) return std::nullopt;
  const auto has = [&](DuplicateReasonKind kind) {
    return std::any_of(scored.reasons.begin(), scored.reasons.end(),
                       [kind](const DuplicateReason& r) { return r.kind == kind; });
  };
  // Strong alone is not certain: it takes a national id match, or a name match backed by phone or
  // birth date. Phone and birth date without the name leave certain false.
  const bool certain = has(DuplicateReasonKind::NationalId) ||
                       (has(DuplicateReasonKind::Name) &&
                        (has(DuplicateReasonKind::Phone) || has(DuplicateReasonKind::BirthDate)));
  return InFileDuplicate{other, scored.score, certain, reasons_for_display(scored.reasons)};
}

std::vector<CategoryKey> category_name_keys(std::span<const PatientCategory> categories) {
  std::vector<CategoryKey> keys;
  for (const auto& c : categories) {
    // A category with both names gives two keys with the same id, even if the normalized names are
    // equal.
    for (const auto* name : {&c.name_ar, &c.name_en})
      if (*name) keys.push_back({vx::core::normalize_search_text(**name), c.id});
  }
  return keys;
}

}  // namespace vx::db
