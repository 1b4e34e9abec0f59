/*
 * Answers one duplicate probe after another and keeps what earlier ones read, so a key or patient
 * met again costs no second lookup. find gathers candidates by national id, phone and name words,
 * scores each against the probe, and passes the hits to keep_best_hits. Each patient read is held
 * once in candidates_, while by_id_, seen_at_ and the cached lookups refer to it by its index
 * there. Entries may therefore be appended, but not moved or removed while any of those indexes is
 * in use.
 */
#include "vx/db/patients/duplicate_finder.hpp"

#include <algorithm>

#include "patients/duplicate_lookup.hpp"
#include "store/column_text.hpp"

namespace vx::db {

// Runs one lookup and appends a candidate index to found for each row, so a patient answered twice
// appears twice and callers must drop the repeat. On a failed step found is left partial, while
// the candidates already added stay usable.
DbResult<void> DuplicateFinder::read_candidates(Connection& conn, const std::string& sql,
                                                std::span<const std::string> params, Found& found, bool with_phone) {
  const auto fail = [](SqliteError e) { return std::unexpected(db_error_from_sqlite(std::move(e))); };
  auto st = conn.cached(sql);
  if (!st) return fail(st.error());
  for (std::size_t i = 0; i < params.size(); ++i)
    if (auto b = st->bind_text(static_cast<int>(i + 1), params[i]); !b) return fail(b.error());
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) return {};
    std::string id = st->column_text(0);
    // The index is taken before the push_back below, so both must happen together: with 3
    // candidates held, a new id maps to 3 and its candidate lands at position 3. try_emplace
    // copies the id, which leaves it free to be moved afterwards.
    auto [it, added] = by_id_.try_emplace(id, static_cast<std::uint32_t>(candidates_.size()));
    if (added) {
      Candidate c;
      c.id = std::move(id);
      c.patient.name_ar = column_text::present_text(*st, 1);
      c.patient.name_en = column_text::present_text(*st, 2);
      c.patient.national_id = column_text::present_text(*st, 3);
      c.patient.date_of_birth = column_text::present_text(*st, 4);
      if (c.patient.name_ar) c.name_ar = vx::core::prepare_name(*c.patient.name_ar);
      if (c.patient.name_en) c.name_en = vx::core::prepare_name(*c.patient.name_en);
      candidates_.push_back(std::move(c));
      seen_at_.push_back(0);
    }
    // Done for known patients too, since one first found by name or by another number may still
    // lack this phone.
    if (with_phone && !st->column_is_null(5)) {
      std::string phone = st->column_text(5);
      auto& phones = candidates_[it->second].patient.phones;
      if (std::find(phones.begin(), phones.end(), phone) == phones.end()) phones.push_back(std::move(phone));
    }
    found.push_back(it->second);
  }
}

DbResult<const DuplicateFinder::Found*> DuplicateFinder::lookup(Connection& conn,
                                                                std::unordered_map<std::string, Found>& cache,
                                                                const std::string& sql, const std::string& key,
                                                                const std::string* range_end, bool with_phone) {
  // An empty answer is cached as well. Only the key is compared, so one cache must always be used
  // with the same query, range end and phone setting.
  if (auto it = cache.find(key); it != cache.end()) return &it->second;
  Found found;
  std::vector<std::string> params{key};
  if (range_end) params.push_back(*range_end);
  if (auto r = read_candidates(conn, sql, params, found, with_phone); !r) return std::unexpected(r.error());
  // Reached only after every row was read, so a failed lookup is tried again next time. The
  // pointer stays valid as the cache grows, because unordered_map does not move its elements on a
  // rehash.
  return &cache.emplace(key, std::move(found)).first->second;
}

DbResult<const DuplicateFinder::NameHits*> DuplicateFinder::name_hits(Connection& conn, const DuplicateProbe& probe) {
  // The names alone decide what the name words find and how alike each is.
  std::string key = probe.name_ar ? "1" + *probe.name_ar : "0";
  // The leading digit tells a missing name_ar from an empty one, and the NUL marks where it ends:
  // "ab" with "c" and "a" with "bc" get different keys.
  key.push_back('\0');
  if (probe.name_en) key += *probe.name_en;
  if (auto it = by_names_.find(key); it != by_names_.end()) return &it->second;
  NameHits entry;
  DuplicateProbe names_only;
  names_only.name_ar = probe.name_ar;
  names_only.name_en = probe.name_en;
  const vx::core::DuplicateScorer by_name(names_only);
  std::vector<std::uint32_t> found_by_words;
  for (const auto* name : {&probe.name_ar, &probe.name_en}) {
    if (!*name) continue;
    static const std::string sql = duplicate_lookup::name_sql(false);
    for (const std::string& word : duplicate_lookup::name_lookup_words(**name)) {
      const std::string end = duplicate_lookup::name_range_end(word);
      auto found = lookup(conn, by_name_word_, sql, word, &end, false);
      if (!found) return std::unexpected(found.error());
      found_by_words.insert(found_by_words.end(), (*found)->begin(), (*found)->end());
    }
  }
  // Several words can find the same patient: {4, 1} and {1, 7} become {1, 4, 7}, so each is scored
  // once.
  std::sort(found_by_words.begin(), found_by_words.end());
  found_by_words.erase(std::unique(found_by_words.begin(), found_by_words.end()), found_by_words.end());
  const DuplicateProbe bare;
  for (const std::uint32_t c : found_by_words) {
    const Candidate& candidate = candidates_[c];
    // Without a national id, phone or birth date, only like names make a hit.
    const auto scored = by_name.score(bare, candidate.name_ar ? &*candidate.name_ar : nullptr,
                                      candidate.name_en ? &*candidate.name_en : nullptr);
    if (scored.strength != DuplicateStrength::None) entry.alike.push_back(c);
  }
  return &by_names_.emplace(std::move(key), std::move(entry)).first->second;
}

DbResult<std::vector<DuplicateMatch>> DuplicateFinder::find(Connection& conn, const DuplicateProbe& probe,
                                                            const std::optional<std::string>& excluded_id) {
  // The per-patient search's candidates: every patient its lookups answer.
  std::vector<std::uint32_t> taken;
  // A new call number makes the marks of earlier calls stale at once, with no need to clear
  // seen_at_.
  ++call_;
  const auto take = [&](const Found& found) {
    for (const std::uint32_t c : found) {
      if (seen_at_[c] == call_) continue;
      seen_at_[c] = call_;
      if (!excluded_id || candidates_[c].id != *excluded_id) taken.push_back(c);
    }
  };
  if (probe.national_id) {
    static const std::string sql = duplicate_lookup::national_id_sql();
    auto found = lookup(conn, by_national_id_, sql, *probe.national_id, nullptr, false);
    if (!found) return std::unexpected(found.error());
    take(**found);
  }
  for (const std::string& phone : probe.phones) {
    static const std::string sql = duplicate_lookup::phone_sql();
    auto found = lookup(conn, by_phone_, sql, phone, nullptr, true);
    if (!found) return std::unexpected(found.error());
    take(**found);
  }
  const vx::core::DuplicateScorer scorer(probe);
  auto alike = name_hits(conn, probe);
  if (!alike) return std::unexpected(alike.error());
  for (const std::uint32_t c : (*alike)->alike) {
    if (seen_at_[c] == call_) continue;
    seen_at_[c] = call_;
    if (!excluded_id || candidates_[c].id != *excluded_id) taken.push_back(c);
  }

  // A candidate's phones hold every number some lookup found it by; the
  // scorer asks only whether it has one of the probe's, which is the same
  // answer as from the numbers of this probe alone.
  std::vector<duplicate_lookup::ScoredHit> hits;
  for (const std::uint32_t c : taken) {
    const Candidate& candidate = candidates_[c];
    vx::core::DuplicateScore scored =
        scorer.score(candidate.patient, candidate.name_ar ? &*candidate.name_ar : nullptr,
                     candidate.name_en ? &*candidate.name_en : nullptr);
    if (scored.strength == DuplicateStrength::None) continue;
    // The hit points at the id inside candidates_, so nothing may add a candidate from here until
    // keep_best_hits returns.
    hits.push_back({&candidate.id, std::move(scored)});
  }
  // taken is in lookup order, but keep_best_hits needs id order for its stable sort to break equal
  // scores by id.
  std::sort(hits.begin(), hits.end(),
            [](const duplicate_lookup::ScoredHit& a, const duplicate_lookup::ScoredHit& b) { return *a.id < *b.id; });
  return duplicate_lookup::keep_best_hits(std::move(hits), [&](const std::string& id) -> DbResult<PatientBrief> {
    Candidate& candidate = candidates_[by_id_.at(id)];
    // A patient kept for several probes is loaded once; the brief is returned as a copy because
    // the caller moves from it.
    if (!candidate.brief) {
      auto brief = load_patient_brief(conn, id);
      if (!brief) return std::unexpected(brief.error());
      candidate.brief = std::move(*brief);
    }
    return *candidate.brief;
  });
}

}  // namespace vx::db
