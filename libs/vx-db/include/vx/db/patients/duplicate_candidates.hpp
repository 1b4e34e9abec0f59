#pragma once
// The pairs of patients that duplicate detection found, kept for review: one
// synced row per pair whose id every device derives alike, recorded while
// open, dismissed by staff, listed with both patients. Writers run on the
// caller's write transaction; the list on the connection the caller holds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/patients/duplicate_detection.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

// The open, live pairs whose two patients are live and unmerged, highest
// score first, then the most recently recorded.
inline constexpr std::string_view DUPLICATE_PAIRS_QUERY =
    "SELECT d.id, d.patient_a_id, d.patient_b_id, d.score, d.reasons, d.detected_by, d.created_at\n"
    "               FROM duplicate_candidates d\n"
    "               JOIN patients a ON a.id = d.patient_a_id AND a.deleted_at IS NULL AND a.merged_into_id IS NULL\n"
    "               JOIN patients b ON b.id = d.patient_b_id AND b.deleted_at IS NULL AND b.merged_into_id IS NULL\n"
    "              WHERE d.status = 'open' AND d.deleted_at IS NULL\n"
    "              ORDER BY d.score DESC, d.created_at DESC";

// One row of DUPLICATE_PAIRS_QUERY.
struct DuplicatePairRow {
  std::string id;
  std::string patient_a_id;
  std::string patient_b_id;
  std::int64_t score = 0;
  std::optional<std::string> reasons;
  std::optional<std::string> detected_by;
  std::int64_t created_at = 0;
};

struct DuplicatePair {
  std::string id;
  PatientBrief a;
  PatientBrief b;
  std::int64_t score = 0;
  std::vector<DuplicateReason> reasons;
  std::string detected_by;
  std::int64_t created_at = 0;
};

// Records the pair (either order) as open, or replaces the reasons and score
// of the open pair; a dismissed or merged pair is left as it is. NotFound
// when the organisation or either patient id is not a UUID.
DbResult<void> record_duplicate_candidate(WriteTx& tx, std::string_view first_id, std::string_view second_id,
                                          std::uint32_t score, const std::vector<DuplicateReason>& reasons,
                                          std::string_view detected_by);

// Marks the pair dismissed by the transaction's user; NotFound for no live pair.
DbResult<void> dismiss_duplicate(WriteTx& tx, std::string_view pair_id);

// Every row of DUPLICATE_PAIRS_QUERY prepared on `st`.
DbResult<std::vector<DuplicatePairRow>> list_duplicate_candidates(Statement& st);

// The pair of one row with both patients' briefs; a reasons text that does
// not read back gives no reasons.
DbResult<DuplicatePair> load_duplicate_pairs(Connection& conn, const DuplicatePairRow& row);

// Every open pair of DUPLICATE_PAIRS_QUERY with both patients' briefs, in its order.
DbResult<std::vector<DuplicatePair>> list_duplicate_pairs(Connection& conn);

}  // namespace vx::db
