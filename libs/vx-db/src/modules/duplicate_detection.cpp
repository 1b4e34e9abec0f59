/*
 * Finds existing patients who may be the same person as a probe, and converts matches and their
 * reasons to and from JSON. Lookups by national id, phone and name words gather candidates into
 * one map keyed by patient id, so a patient found several ways is scored once. The lookups only
 * nominate: duplicate_score decides whether a candidate counts and how strongly. The survivors are
 * sorted and capped separately for strong and soft matches.
 */
#include "vx/db/modules/duplicate_detection.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include "column_text.hpp"
#include "json_input.hpp"
#include "vx/core/search_text.hpp"
#include "vx/core/strict_json.hpp"
#include "vx/db/sql_functions.hpp"

namespace vx::db {

namespace {

// run_candidate_query reads these by position as columns 0 to 4, and each query appends a sixth
// column, a phone or NULL. Changing the order or number means changing both places.
constexpr std::string_view kCandidateColumns = "p.id, p.name_ar, p.name_en, p.national_id, p.date_of_birth";
constexpr std::string_view kLivePatient = "p.deleted_at IS NULL AND p.merged_into_id IS NULL";
// Name words shorter than this match too many patients to be worth a lookup.
constexpr std::size_t kMinNameWordChars = 3;
// Only the longest words of each name are looked up.
constexpr std::size_t kNameWordsPerName = 2;
// The largest code point: a term range [w, w + U+10FFFF) holds every term starting with w.
constexpr std::string_view kMaxCodePoint = "\xF4\x8F\xBF\xBF";

using CandidateMap = std::map<std::string, DuplicateProbe>;

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx). A name of three Arabic
// letters takes six bytes but counts as 3, so Arabic and Latin words meet the same length limit.
// The input is taken to be valid UTF-8.
std::size_t char_count(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

DbError sqlite_err(SqliteError e) { return db_error_from_sqlite(std::move(e)); }

// Runs one lookup and merges its rows into candidates. The personal fields are filled only when a
// patient first appears; later lookups can add just phones. The excluded patient is skipped, so
// that a record being checked does not match itself.
DbResult<void> run_candidate_query(Connection& conn, const std::string& sql, const std::vector<std::string>& params,
                                   const std::optional<std::string>& excluded_id, CandidateMap& candidates,
                                   bool collect_phone) {
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(sqlite_err(st.error()));
  for (std::size_t i = 0; i < params.size(); ++i)
    if (auto b = st->bind_text(static_cast<int>(i + 1), params[i]); !b) return std::unexpected(sqlite_err(b.error()));
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(sqlite_err(row.error()));
    if (!*row) return {};
    std::string id = st->column_text(0);
    if (excluded_id && id == *excluded_id) continue;
    auto [it, added] = candidates.try_emplace(std::move(id));
    if (added) {
      it->second.name_ar = column_text::present_text(*st, 1);
      it->second.name_en = column_text::present_text(*st, 2);
      it->second.national_id = column_text::present_text(*st, 3);
      it->second.date_of_birth = column_text::present_text(*st, 4);
    }
    // Holds only phones that matched the probe, since the phone query filters on the number. A
    // candidate found by name alone keeps an empty list, which loses nothing: a shared number
    // would have been found by the phone lookup.
    if (collect_phone && !st->column_is_null(5)) {
      std::string phone = st->column_text(5);
      auto& phones = it->second.phones;
      if (std::find(phones.begin(), phones.end(), phone) == phones.end()) phones.push_back(std::move(phone));
    }
  }
}

// The two longest words of at least three characters, longest first.
std::vector<std::string> name_lookup_words(const std::string& name) {
  // With words of 5, 2, 7 and 4 characters, the 2 is dropped, the rest sort to 7, 5, 4, and the
  // first two are kept. The stable sort leaves words of equal length in the order of the name.
  std::vector<std::string> words = vx::core::search_words(name);
  std::erase_if(words, [](const std::string& w) { return char_count(w) < kMinNameWordChars; });
  std::stable_sort(words.begin(), words.end(),
                   [](const std::string& a, const std::string& b) { return char_count(a) > char_count(b); });
  // Cut to size before the words are shortened for the index, so the choice rests on their full
  // lengths.
  if (words.size() > kNameWordsPerName) words.resize(kNameWordsPerName);
  // The index knows a long word by its first characters only.
  for (std::string& w : words) w = name_index_word(w);
  return words;
}

// Strength outranks score: a strong match scoring 10 comes before a soft one scoring 90. Equal
// pairs give false both ways, as a sort comparison must.
bool strength_before(const DuplicateMatch& a, const DuplicateMatch& b) {
  const bool a_strong = a.strength == DuplicateStrength::Strong, b_strong = b.strength == DuplicateStrength::Strong;
  if (a_strong != b_strong) return a_strong;
  return a.score > b.score;
}

// An unknown kind, or a kind lacking its extra field, gives nullopt, which makes
// duplicate_reasons_from_json discard the whole list.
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

}  // namespace

DbResult<std::vector<DuplicateMatch>> find_duplicate_matches(Connection& conn, const DuplicateProbe& probe,
                                                             const std::optional<std::string>& excluded_id) {
  const std::string columns(kCandidateColumns), live(kLivePatient);
  CandidateMap candidates;
  if (probe.national_id) {
    const std::string sql = "SELECT " + columns + ", NULL FROM patients p WHERE " + live + " AND p.national_id = ?1";
    if (auto r = run_candidate_query(conn, sql, {*probe.national_id}, excluded_id, candidates, false); !r)
      return std::unexpected(r.error());
  }
  if (!probe.phones.empty()) {
    const std::string sql = "SELECT " + columns + ", ph.e164 FROM patient_phones ph JOIN patients p ON p.id = "
                            "ph.patient_id WHERE " + live + " AND ph.deleted_at IS NULL AND ph.e164 = ?1";
    for (const std::string& phone : probe.phones)
      if (auto r = run_candidate_query(conn, sql, {phone}, excluded_id, candidates, true); !r)
        return std::unexpected(r.error());
  }
  // Common prefixes can hit a great many index terms, so the inner query stops at 400 distinct
  // patients. That limit applies before the join and its test for live patients, so fewer than 400
  // rows may come out.
  const std::string name_sql =
      "WITH m AS MATERIALIZED (SELECT DISTINCT patient_rowid AS rid FROM patient_name_index WHERE term >= ?1 AND "
      "term < ?2 LIMIT 400)\nSELECT " + columns + ", NULL FROM m JOIN patients p ON p.rowid = m.rid WHERE " + live;
  // Both names feed the same lookup, so at most four name queries run per probe.
  for (const auto* name : {&probe.name_ar, &probe.name_en}) {
    if (!*name) continue;
    for (const std::string& word : name_lookup_words(**name))
      if (auto r = run_candidate_query(conn, name_sql, {word, word + std::string(kMaxCodePoint)}, excluded_id,
                                       candidates, false);
          !r)
        return std::unexpected(r.error());
  }

  std::vector<DuplicateMatch> matches;
  for (const auto& [id, candidate] : candidates) {
    vx::core::DuplicateScore scored = vx::core::duplicate_score(probe, candidate);
    if (scored.strength == DuplicateStrength::None) continue;
    // Done after scoring, so duplicate_score compares the numbers as stored and only the reported
    // reason carries the national form.
    for (DuplicateReason& reason : scored.reasons)
      if (reason.kind == vx::core::DuplicateReasonKind::Phone) reason.national = national_phone_text(reason.national);
    // Loaded only for candidates that scored, which spares a query for each one dropped above.
    auto brief = load_patient_brief(conn, id);
    if (!brief) return std::unexpected(brief.error());
    matches.push_back({std::move(*brief), std::move(scored.reasons), scored.score, scored.strength});
  }
  // The map yields candidates in id order and the sort is stable, so ties on strength and score
  // come out in the same order on every run.
  std::stable_sort(matches.begin(), matches.end(), strength_before);
  std::vector<DuplicateMatch> kept;
  std::size_t strong = 0, soft = 0;
  for (DuplicateMatch& m : matches) {
    std::size_t& count = m.strength == DuplicateStrength::Strong ? strong : soft;
    const std::size_t cap = m.strength == DuplicateStrength::Strong ? MAX_STRONG_MATCHES : MAX_SOFT_MATCHES;
    // Each strength has its own counter, so many strong matches cannot crowd out the soft ones. If
    // a cap were 3, counts 0, 1 and 2 would pass and the fourth would be dropped; because the list
    // is sorted, the dropped ones are the lowest scores.
    if (count++ < cap) kept.push_back(std::move(m));
  }
  return kept;
}

// One unreadable item empties the result, so a caller never gets a partial list. Absent text, bad
// JSON and a value that is not an array give the same empty list, with no error to tell them
// apart.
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

// Goes through the core library's text form and parses it back, so the shape of a reason is
// defined in one place.
nlohmann::ordered_json duplicate_reasons_to_json(const std::vector<DuplicateReason>& reasons) {
  return nlohmann::ordered_json::parse(vx::core::duplicate_reasons_json(reasons));
}

nlohmann::ordered_json duplicate_match_to_json(const DuplicateMatch& m) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["patient"] = patient_brief_to_json(m.patient);
  // Everything but Strong is written as "soft"; find_duplicate_matches has already removed matches
  // of strength None.
  j["strength"] = m.strength == DuplicateStrength::Strong ? "strong" : "soft";
  j["score"] = m.score;
  j["reasons"] = duplicate_reasons_to_json(m.reasons);
  return j;
}

}  // namespace vx::db
