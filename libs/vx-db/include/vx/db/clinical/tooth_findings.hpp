#pragma once
// Tooth findings, the dental chart of a patient: one condition on one tooth,
// on the whole tooth or on some of its surfaces. Among a patient's live
// findings no two share the tooth, the condition and the surface set. Every
// read goes through FINDING_SELECT and one row mapping; writes run on the
// caller's write transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/core/dental.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

// Where a finding came from; stored as "exam", "procedure", "import".
enum class FindingSource : std::uint8_t { Exam, Procedure, Import };

std::string_view finding_source_text(FindingSource source);

struct Finding {
  std::string id;
  std::string patient_id;
  std::uint8_t tooth_fdi = 0;
  std::optional<std::string> surfaces;  // this and the other optional texts: NULL or empty read as absent
  vx::core::ToothCondition condition = vx::core::ToothCondition::Other;  // unknown texts read as other
  std::optional<std::string> material;
  std::optional<std::string> notes;
  std::optional<std::string> recorded_visit_id;
  FindingSource source = FindingSource::Exam;  // unknown texts read as exam
  std::optional<std::string> performed_procedure_id;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> deleted_at;
};

struct FindingInput {
  std::int32_t tooth = 0;
  vx::core::ToothCondition condition = vx::core::ToothCondition::Other;
  std::optional<std::string> surfaces{};
  std::optional<std::string> material{};
  std::optional<std::string> notes{};
  std::optional<std::string> visit_id{};
};

// The head of every finding read; map by position with collect_finding_rows.
inline constexpr std::string_view FINDING_SELECT =
    "SELECT id, patient_id, tooth_fdi, surfaces, condition, material, notes, recorded_visit_id, source, "
    "performed_procedure_id, created_at, deleted_at FROM tooth_findings";

// Every row of a bound FINDING_SELECT statement, in statement order; the first error ends it.
DbResult<std::vector<Finding>> collect_finding_rows(Statement& st);

// The first row of a FINDING_SELECT statement filtered by id (bound here as ?1); NotFound when none.
DbResult<Finding> load_tooth_finding(Statement& st, std::string_view finding_id);

// The patient's live findings by tooth, then oldest first.
DbResult<std::vector<Finding>> findings_for_patient(Connection& conn, std::string_view patient_id);

// True for the whole-tooth conditions, which never carry surfaces.
bool is_whole_tooth_condition(vx::core::ToothCondition condition);

// An examination finding of a live, unmerged patient; gives its id.
// "invalid_tooth", "invalid_surfaces", "finding_exists", NotFound, "patient_merged".
DbResult<std::string> add_tooth_finding(WriteTx& tx, std::string_view patient_id, const FindingInput& input);

// Inserts a checked finding (surfaces normalised, texts trimmed) after the
// duplicate check ("finding_exists"); gives its id.
DbResult<std::string> insert_tooth_finding(WriteTx& tx, std::string_view patient_id, std::uint8_t tooth,
                                           const std::optional<std::string>& surfaces,
                                           vx::core::ToothCondition condition,
                                           const std::optional<std::string>& material,
                                           const std::optional<std::string>& notes,
                                           const std::optional<std::string>& recorded_visit_id, FindingSource source,
                                           const std::optional<std::string>& performed_procedure_id);

// Rewrites the surfaces, condition, material and notes of a live finding on
// the same tooth. NotFound, "invalid_tooth", "invalid_surfaces", "finding_exists".
DbResult<void> update_tooth_finding(WriteTx& tx, std::string_view finding_id, const FindingInput& input);

}  // namespace vx::db
