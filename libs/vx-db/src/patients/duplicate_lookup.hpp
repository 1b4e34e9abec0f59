#pragma once
// What the one-patient search and the many-patient finder of duplicates
// share, so that both read the same candidates and rank them alike: the
// lookup queries, the name words looked up and the choice of the hits kept.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/patients/duplicate_detection.hpp"
#include "vx/db/patients/patient_loading.hpp"

namespace vx::db::duplicate_lookup {

// Each lookup answers id, name_ar, name_en, national_id, date_of_birth and
// one more column: the shared phone, or NULL.
std::string national_id_sql();
std::string phone_sql();
// ?1 and ?2 bound the term range of one word; with `strong_only`, ?3 is the
// birth date the patient must have.
std::string name_sql(bool strong_only);

// The two longest words of at least three characters of a name, longest
// first, as the name index knows them.
std::vector<std::string> name_lookup_words(const std::string& name);

// The range [word, word + U+10FFFF) holds every term starting with word.
std::string name_range_end(const std::string& word);

struct ScoredHit {
  const std::string* id;
  vx::core::DuplicateScore score;
};

// The hits answered, from hits in patient id order with a strength: strong
// first, then by score, equal scores in id order; up to 10 strong and 5 soft,
// each loaded with `load_brief(id)`, a phone reason in its national form.
template <class LoadBrief>
DbResult<std::vector<DuplicateMatch>> keep_best_hits(std::vector<ScoredHit> hits, LoadBrief&& load_brief) {
  std::stable_sort(hits.begin(), hits.end(), [](const ScoredHit& a, const ScoredHit& b) {
    const bool a_strong = a.score.strength == DuplicateStrength::Strong;
    const bool b_strong = b.score.strength == DuplicateStrength::Strong;
    if (a_strong != b_strong) return a_strong;
    return a.score.score > b.score.score;
  });
  std::vector<DuplicateMatch> kept;
  std::size_t strong = 0, soft = 0;
  for (ScoredHit& hit : hits) {
    const bool is_strong = hit.score.strength == DuplicateStrength::Strong;
    std::size_t& count = is_strong ? strong : soft;
    if (count++ >= (is_strong ? MAX_STRONG_MATCHES : MAX_SOFT_MATCHES)) continue;
    // Only the hits answered are loaded in full.
    DbResult<PatientBrief> brief = load_brief(*hit.id);
    if (!brief) return std::unexpected(brief.error());
    for (DuplicateReason& reason : hit.score.reasons)
      if (reason.kind == vx::core::DuplicateReasonKind::Phone) reason.national = national_phone_text(reason.national);
    kept.push_back({std::move(*brief), std::move(hit.score.reasons), hit.score.score, hit.score.strength});
  }
  return kept;
}

}  // namespace vx::db::duplicate_lookup
