/*
 * Finds existing patients who may be the same person as a probe. Index lookups by national id,
 * phone and name words gather candidates in one map keyed by patient id, so a patient reached by
 * several routes is scored once. The scorer then rates each candidate, and keep_best_hits receives
 * those that qualify. The other functions convert stored match reasons from and to JSON.
 */
#include "vx/db/patients/duplicate_detection.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include "patients/duplicate_lookup.hpp"
#include "store/column_text.hpp"
#include "store/json_input.hpp"
#include "vx/core/search_text.hpp"
#include "vx/core/strict_json.hpp"
#include "vx/db/store/sql_functions.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace duplicate_lookup {

namespace {

// All three lookups select these as columns 0 to 4 and add a sixth, the phone or NULL, because
// run_candidate_query reads every result by the same positions.
constexpr std::string_view kCandidateColumns = "p.id, p.name_ar, p.name_en, p.national_id, p.date_of_birth";
// Deleted patients and those merged into another are left out of every lookup.
constexpr std::string_view kLivePatient = "p.deleted_at IS NULL AND p.merged_into_id IS NULL";
// Name words shorter than this match too many patients to be worth a lookup.
constexpr std::size_t kMinNameWordChars = 3;
// Only the longest words of each name are looked up.
constexpr std::size_t kNameWordsPerName = 2;
// The largest code point: a term range [w, w + U+10FFFF) holds every term starting with w.
constexpr std::string_view kMaxCodePoint = "\xF4\x8F\xBF\xBF";

// Counts code points, not bytes; otherwise a two-letter word in a script with two-byte letters
// would measure 4 and pass the minimum of 3.
std::size_t char_count(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

std::string national_id_sql() {
  return "SELECT " + std::string(kCandidateColumns) + ", NULL FROM patients p WHERE " + std::string(kLivePatient) +
         " AND p.national_id = ?1";
}

std::string phone_sql() {
  return "SELECT " + std::string(kCandidateColumns) + ", ph.e164 FROM patient_phones ph JOIN patients p ON p.id = "
         "ph.patient_id WHERE " + std::string(kLivePatient) + " AND ph.deleted_at IS NULL AND ph.e164 = ?1";
}

// Parameters 1 and 2 bound the term range, and the strong form needs the birth date as parameter
// 3. The limit of 400 applies inside the CTE, before the patient filters, so a very common word
// costs a bounded number of joins but may not reach every patient bearing it.
std::string name_sql(bool strong_only) {
  return "WITH m AS MATERIALIZED (SELECT DISTINCT patient_rowid AS rid FROM patient_name_index WHERE term >= ?1 AND "
         "term < ?2 LIMIT 400)\nSELECT " + std::string(kCandidateColumns) +
         ", NULL FROM m JOIN patients p ON p.rowid = m.rid WHERE " + std::string(kLivePatient) +
         (strong_only ? " AND p.date_of_birth = ?3" : "");
}

std::vector<std::string> name_lookup_words(const std::string& name) {
  std::vector<std::string> words = vx::core::search_words(name);
  std::erase_if(words, [](const std::string& w) { return char_count(w) < kMinNameWordChars; });
  // Longest first, with ties left in the order search_words gave. Words of 2, 5, 4 and 7
  // characters lose the first one, and those of 7 and 5 are kept. Ranking must come before the
  // shortening below, which could make different lengths equal.
  std::stable_sort(words.begin(), words.end(),
                   [](const std::string& a, const std::string& b) { return char_count(a) > char_count(b); });
  if (words.size() > kNameWordsPerName) words.resize(kNameWordsPerName);
  // The index knows a long word by its first characters only.
  for (std::string& w : words) w = name_index_word(w);
  return words;
}

std::string name_range_end(const std::string& word) { return word + std::string(kMaxCodePoint); }

}  // namespace duplicate_lookup

namespace {

using CandidateMap = std::map<std::string, DuplicateProbe>;

// Adds the rows of one lookup to the shared map; params are bound in order from ?1. The excluded
// id is skipped, so a patient already stored is not reported as a duplicate of itself.
DbResult<void> run_candidate_query(Connection& conn, const std::string& sql, const std::vector<std::string>& params,
                                   const std::optional<std::string>& excluded_id, CandidateMap& candidates,
                                   bool collect_phone) {
  // The same few texts run for every patient of an import: prepared once.
  auto st = conn.cached(sql);
  VX_DB_CHECK(st);
  for (std::size_t i = 0; i < params.size(); ++i)
    VX_DB_TRY(st->bind_text(static_cast<int>(i + 1), params[i]));
  for (;;) {
    auto row = st->step();
    VX_DB_CHECK(row);
    if (!*row) return {};
    std::string id = st->column_text(0);
    if (excluded_id && id == *excluded_id) continue;
    // The first lookup to reach a patient fills in the names, national id and birth date; later
    // ones find the entry and can only add phones.
    auto [it, added] = candidates.try_emplace(std::move(id));
    if (added) {
      it->second.name_ar = column_text::present_text(*st, 1);
      it->second.name_en = column_text::present_text(*st, 2);
      it->second.national_id = column_text::present_text(*st, 3);
      it->second.date_of_birth = column_text::present_text(*st, 4);
    }
    // Only the phones matched by the query are collected, so a candidate's list holds numbers
    // shared with the probe, not all its numbers. The check for an existing entry matters when two
    // phone rows of one patient hold the same number.
    if (collect_phone && !st->column_is_null(5)) {
      std::string phone = st->column_text(5);
      auto& phones = it->second.phones;
      if (std::find(phones.begin(), phones.end(), phone) == phones.end()) phones.push_back(std::move(phone));
    }
  }
}

// A phone reason needs its number and a name reason its similarity; without them, or with an
// unknown kind, there is no result.
std::optional<DuplicateReason> reason_from_json(const nlohmann::json& j) {
  std::string kind;
  if (!j.is_object() || !json_input::read_text(j, "kind", kind)) return std::nullopt;
  if (kind == "nationalId") return DuplicateReason::national_id();
  if (kind == "birthDate") return DuplicateReason::birth_date();
  if (kind == "phone") {
    std::string national;
    if (!json_input::read_text(j, "national", national)) return std::nullopt;
    return DuplicateReason::phone(std::move(national));
  }
  if (kind == "name") {
    std::uint32_t similarity = 0;
    if (!json_input::read_unsigned(j, "similarity", similarity)) return std::nullopt;
    return DuplicateReason::name(similarity);
  }
  return std::nullopt;
}

enum class Wanted { All, StrongOnly };

// Gathers candidates from the cheapest evidence available in the probe, then scores them. Absent
// fields simply skip their lookup, and a probe with none of them gives no candidates.
DbResult<std::vector<DuplicateMatch>> search(Connection& conn, const DuplicateProbe& probe,
                                             const std::optional<std::string>& excluded_id, Wanted wanted) {
  CandidateMap candidates;
  if (probe.national_id) {
    if (auto r = run_candidate_query(conn, duplicate_lookup::national_id_sql(), {*probe.national_id}, excluded_id,
                                     candidates, false);
        !r)
      return std::unexpected(r.error());
  }
  if (!probe.phones.empty()) {
    const std::string sql = duplicate_lookup::phone_sql();
    for (const std::string& phone : probe.phones)
      if (auto r = run_candidate_query(conn, sql, {phone}, excluded_id, candidates, true); !r)
        return std::unexpected(r.error());
  }
  // A patient found by name alone shares no national id or phone with the
  // probe (those lookups found every such patient), so only an equal birth
  // date can make it strong: a search for strong hits reads no others. The
  // limited set of index rows is the same either way.
  const bool strong_only = wanted == Wanted::StrongOnly;
  // Without a birth date the strong search skips names entirely, which also guarantees that the
  // dereference of date_of_birth below has a value.
  if (!strong_only || probe.date_of_birth) {
    const std::string name_sql = duplicate_lookup::name_sql(strong_only);
    for (const auto* name : {&probe.name_ar, &probe.name_en}) {
      if (!*name) continue;
      for (const std::string& word : duplicate_lookup::name_lookup_words(**name)) {
        // The range end is exclusive: for the word "sam" the bounds take in "sam" and "samir" but
        // not "san".
        std::vector<std::string> params{word, duplicate_lookup::name_range_end(word)};
        if (strong_only) params.push_back(*probe.date_of_birth);
        if (auto r = run_candidate_query(conn, name_sql, params, excluded_id, candidates, false); !r)
          return std::unexpected(r.error());
      }
    }
  }

  // One scorer serves all candidates, since the probe stays the same throughout the loop.
  const vx::core::DuplicateScorer scorer(probe);
  std::vector<duplicate_lookup::ScoredHit> hits;
  for (const auto& [id, candidate] : candidates) {
    vx::core::DuplicateScore scored = scorer.score(candidate);
    if (scored.strength == DuplicateStrength::None) continue;
    if (strong_only && scored.strength != DuplicateStrength::Strong) continue;
    // The hit stores a pointer to the map's key, not a copy. Map nodes do not move, but candidates
    // must stay unchanged and alive until keep_best_hits has returned.
    hits.push_back({&id, std::move(scored)});
  }
  // Patient details are loaded through this callback, after scoring, so candidates rejected above
  // cost no further query.
  return duplicate_lookup::keep_best_hits(std::move(hits),
                                          [&](const std::string& id) { return load_patient_brief(conn, id); });
}

}  // namespace

DbResult<std::vector<DuplicateMatch>> find_duplicate_matches(Connection& conn, const DuplicateProbe& probe,
                                                             const std::optional<std::string>& excluded_id) {
  return search(conn, probe, excluded_id, Wanted::All);
}

DbResult<std::vector<DuplicateMatch>> find_strong_duplicate_matches(Connection& conn, const DuplicateProbe& probe,
                                                                    const std::optional<std::string>& excluded_id) {
  return search(conn, probe, excluded_id, Wanted::StrongOnly);
}

// All or nothing: NULL, text that does not parse, a non-array or a single unreadable item gives an
// empty list. Three reasons of which one has an unknown kind yield none, not two.
std::vector<DuplicateReason> duplicate_reasons_from_json(const std::optional<std::string>& text) {
  if (!text) return {};
  auto j = vx::core::parse_json_refusing_repeats(*text);
  if (!j || !j->is_array()) return {};
  std::vector<DuplicateReason> reasons;
  for (const nlohmann::json& item : *j) {
    auto reason = reason_from_json(item);
    if (!reason) return {};
    reasons.push_back(std::move(*reason));
  }
  return reasons;
}

// Goes through the same text that record_duplicate_candidate stores, so both forms stay alike. The
// parse throws on malformed text and so relies on duplicate_reasons_json producing valid JSON.
nlohmann::ordered_json duplicate_reasons_to_json(const std::vector<DuplicateReason>& reasons) {
  return nlohmann::ordered_json::parse(vx::core::duplicate_reasons_json(reasons));
}

}  // namespace vx::db
