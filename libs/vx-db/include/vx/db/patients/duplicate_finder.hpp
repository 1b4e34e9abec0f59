#pragma once
// Finding the stored patients that may be the same person as each of many
// patients in turn (the rows of an imported sheet): the answers of
// find_duplicate_matches, the same hits in the same order, while each national
// id, phone and name word is looked up in the store once for all the rows that
// carry it, and each stored patient's names are made ready for comparing once.
// What a lookup found is kept for the finder's life, so it answers as the
// store stood when a key was first looked up; one thread at a time.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "vx/core/duplicates.hpp"
#include "vx/db/patients/duplicate_detection.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

class DuplicateFinder {
 public:
  // find_duplicate_matches(conn, probe, excluded_id), reading on `conn` (which
  // the caller holds) only the keys and hits not read before.
  DbResult<std::vector<DuplicateMatch>> find(Connection& conn, const DuplicateProbe& probe,
                                             const std::optional<std::string>& excluded_id);

 private:
  struct Candidate {
    std::string id;
    DuplicateProbe patient;  // phones: those of its phones that some lookup asked for
    std::optional<vx::core::PreparedName> name_ar, name_en;
    std::optional<PatientBrief> brief;
  };
  using Found = std::vector<std::uint32_t>;  // candidate indexes, as the lookup answered them

  DbResult<const Found*> lookup(Connection& conn, std::unordered_map<std::string, Found>& cache,
                                const std::string& sql, const std::string& key, const std::string* range_end,
                                bool with_phone);
  DbResult<void> read_candidates(Connection& conn, const std::string& sql, std::span<const std::string> params,
                                 Found& found, bool with_phone);

  // Per pair of probe names (Arabic, English): the candidates its name words
  // find whose names are alike enough to make a hit. Those the words find
  // otherwise score nothing unless a national id or phone lookup finds them
  // too, and such are scored in full.
  struct NameHits {
    std::vector<std::uint32_t> alike;
  };
  DbResult<const NameHits*> name_hits(Connection& conn, const DuplicateProbe& probe);

  std::vector<Candidate> candidates_;
  std::unordered_map<std::string, NameHits> by_names_;
  std::unordered_map<std::string, std::uint32_t> by_id_;
  std::unordered_map<std::string, Found> by_national_id_, by_phone_, by_name_word_;
  std::vector<std::uint32_t> seen_at_;  // per candidate: the last call that took it, to take each once
  std::uint32_t call_ = 0;
};

}  // namespace vx::db
