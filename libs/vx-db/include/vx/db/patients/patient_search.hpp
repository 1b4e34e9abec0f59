#pragma once
// Patient search from one typed query: a file number, a phone or part of one,
// a national id or its beginning, or name words in Arabic or English, ranked;
// an empty query lists the most recently changed patients. Every non-empty
// query reads the two local index tables by range and joins only the
// candidates back to `patients`. Takes the reading connection for the whole
// search; safe from any thread.

#include <cstdint>
#include <string_view>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/patients/patient_loading.hpp"

namespace vx::db {

// The largest page a search answers.
inline constexpr std::uint32_t SEARCH_MAX_LIMIT = 200;
// Name words used from a query.
inline constexpr std::size_t SEARCH_MAX_TERMS = 6;
// Candidate rows taken from the indexes before the final page is chosen.
inline constexpr std::uint32_t SEARCH_INNER_LIMIT = 500;
// Lookups made to follow a merged patient to its survivor.
inline constexpr int SEARCH_MERGE_HOPS = 10;
// Fewer digits than these match too many patients to be worth a range.
inline constexpr std::size_t SEARCH_MIN_PHONE_DIGITS = 5;
inline constexpr std::size_t SEARCH_MIN_NATIONAL_ID_DIGITS = 6;

struct SearchResult {
  std::vector<PatientBrief> items;  // in rank order; merged patients replaced by their survivors
  double elapsed_ms = 0;
};

// The patients matching `query`, at most `limit` of them (0 counts as 1, more
// than 200 as 200); the first database error fails the whole search.
DbResult<SearchResult> search_patients(Db& db, std::string_view query, std::uint32_t limit);

}  // namespace vx::db
