#pragma once
// Finding the stored patients that may be the same person as a patient being
// entered, imported or received: indexed lookups by national id, phone and
// name words, each candidate scored once by the domain scorer, strong hits
// first. Reads only, on the connection the caller holds (and locks).

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/core/duplicates.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/patients/patient_loading.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

using vx::core::DuplicateProbe;
using vx::core::DuplicateReason;
using vx::core::DuplicateStrength;

// At most this many hits of each strength are answered.
inline constexpr std::size_t MAX_STRONG_MATCHES = 10;
inline constexpr std::size_t MAX_SOFT_MATCHES = 5;

// One hit: the matched patient, why, how strongly. A Phone reason carries the
// shared number's national display form.
struct DuplicateMatch {
  PatientBrief patient;
  std::vector<DuplicateReason> reasons;
  std::uint32_t score = 0;
  DuplicateStrength strength = DuplicateStrength::Soft;
};

// The live, unmerged patients that match `probe`, `excluded_id` never among
// them: up to 10 strong hits then up to 5 soft ones, each by score, equal
// scores by patient id. The first database error fails the whole search.
DbResult<std::vector<DuplicateMatch>> find_duplicate_matches(Connection& conn, const DuplicateProbe& probe,
                                                             const std::optional<std::string>& excluded_id);

// The strong hits of find_duplicate_matches alone, the same list, for the
// writers that record pairs: it reads fewer candidates and loads no soft hit.
DbResult<std::vector<DuplicateMatch>> find_strong_duplicate_matches(Connection& conn, const DuplicateProbe& probe,
                                                                    const std::optional<std::string>& excluded_id);

// The reasons of a stored JSON array; empty for NULL, text that is not JSON,
// or an array with any element that is not a valid reason.
std::vector<DuplicateReason> duplicate_reasons_from_json(const std::optional<std::string>& text);

// The reasons as a JSON array of {kind, ...} objects, the form they are
// stored in; the migration review's rows show it too.
nlohmann::ordered_json duplicate_reasons_to_json(const std::vector<DuplicateReason>& reasons);

}  // namespace vx::db
