/*
 * Merges one patient into another inside the caller's write transaction. Both records are loaded
 * and checked, and the counts are taken while the rows still belong to the merged patient. Then
 * the survivor's fields, phones, answers, other rows and the open duplicate pairs are written in
 * turn. The merged patient's row stays and points to the survivor, and a patient_merges row keeps
 * the counts and choices. An error returns at once without undoing earlier writes, so the
 * transaction must not be committed after one.
 */
#include "vx/db/patients/patient_merge.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <vector>

#include "vx/db/store/column_read.hpp"
#include "store/json_input.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/patients/medical_answers.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

// The tables whose rows move by a change of patient_id, in moving order.
constexpr std::array<std::string_view, 10> kMovedTables = {
    "patient_alerts", "attachments",    "appointments",    "visits",   "tooth_findings",
    "treatment_plans", "clinical_notes", "clinical_images", "invoices", "installment_plans",
};

// The merged patient's answers that hold something, for questions the
// survivor has no answer holding something to.
constexpr std::string_view kAnswersToCopyWhere =
    "\nWHERE m.patient_id = ?1 AND m.deleted_at IS NULL AND (m.value IS NOT NULL OR m.details IS NOT NULL)\n"
    "AND NOT EXISTS (SELECT 1 FROM patient_medical_answers s WHERE s.patient_id = ?2 AND s.question_id = "
    "m.question_id\n"
    "AND s.deleted_at IS NULL AND (s.value IS NOT NULL OR s.details IS NOT NULL))";

bool is_moved_table(std::string_view table) {
  return std::find(kMovedTables.begin(), kMovedTables.end(), table) != kMovedTables.end();
}

// The second value is bound to ?2 only when given, so statements with one parameter can use this
// too.
DbResult<Statement> prepare_bound(Connection& conn, const std::string& sql, std::string_view first,
                                  std::optional<std::string_view> second = std::nullopt) {
  auto st = conn.prepare(sql);
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, first));
  if (second) {
    VX_DB_TRY(st->bind_text(2, *second));
  }
  return std::move(*st);
}

DbResult<std::int64_t> single_count(Statement& st) {
  auto row = column_read::step(st);
  if (!row) return std::unexpected(row.error());
  return *row ? st.column_int64(0) : 0;
}

// Every first-column text of the statement, read to the end before anything is written.
DbResult<std::vector<std::string>> all_ids(Statement& st) {
  std::vector<std::string> ids;
  for (;;) {
    auto row = column_read::step(st);
    if (!row) return std::unexpected(row.error());
    if (!*row) return ids;
    ids.push_back(st.column_text(0));
  }
}

// Clamps instead of wrapping: -1 becomes 0, and anything above 4294967295 becomes 4294967295.
std::uint32_t as_count(std::int64_t n) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(n, 0, UINT32_MAX));
}

SqlValue text_value(const std::optional<std::string>& t) { return column_read::text_or_null(t); }

// Returns a reference to one of its arguments, so both must outlive the result.
template <class T>
const T& chosen(MergeChoice c, const T& survivor, const T& merged) {
  return c == MergeChoice::Survivor ? survivor : merged;
}

// A choice is followed even when the chosen side is empty: picking the merged address where it has
// none writes NULL over the survivor's. All eight columns are written, including those that keep
// their value.
ColumnValues chosen_fields(const PatientRecord& s, const PatientRecord& m, const MergeChoices& c) {
  const auto& gender = chosen(c.gender, s.gender, m.gender);
  return {
      {"name_ar", text_value(chosen(c.name_ar, s.name_ar, m.name_ar))},
      {"name_en", text_value(chosen(c.name_en, s.name_en, m.name_en))},
      {"gender", gender ? SqlValue{std::string(patient_gender_text(*gender))} : SqlValue{}},
      {"date_of_birth", text_value(chosen(c.date_of_birth, s.date_of_birth, m.date_of_birth))},
      {"national_id", text_value(chosen(c.national_id, s.national_id, m.national_id))},
      {"address", text_value(chosen(c.address, s.address, m.address))},
      {"category_id", text_value(chosen(c.category_id, s.category_id, m.category_id))},
      {"notes", text_value(chosen(c.notes, s.notes, m.notes))},
  };
}

// Run on both patients, so rows are neither taken from nor given to one that is deleted or already
// merged away. A deleted patient is reported as not found even if it was merged too.
DbResult<void> check_mergeable(const PatientRecord& p) {
  if (p.deleted) return std::unexpected(DbError::not_found());
  if (p.merged_into) return std::unexpected(DbError::validation("patient_merged"));
  return {};
}

DbResult<void> move_phones(WriteTx& tx, const PatientRecord& survivor, const PatientRecord& merged) {
  // Moved phones are numbered on from the survivor's count: with two phones there, the first moved
  // one gets sort 2 and the next 3.
  std::int64_t next_sort = static_cast<std::int64_t>(survivor.phones.size());
  for (const PatientPhone& phone : merged.phones) {
    // Compares with the phones the survivor had at the start, not with those moved in this loop.
    // merge_move_counts tests the same way, so its count agrees with what is moved here.
    const bool duplicate = std::any_of(survivor.phones.begin(), survivor.phones.end(),
                                       [&](const PatientPhone& s) { return s.e164 == phone.e164; });
    if (duplicate) {
      if (auto r = soft_delete_row(tx, "patient_phones", phone.id); !r) return r;
      continue;
    }
    // The primary flag is cleared so that a moved phone cannot compete with the survivor's own
    // primary one.
    auto r = update_row(tx, "patient_phones", phone.id,
                        {{"patient_id", survivor.id}, {"is_primary", std::int64_t{0}}, {"sort", next_sort}});
    if (!r) return std::unexpected(r.error());
    ++next_sort;
  }
  return {};
}

// Holds an answer apart from the statement it was read from, so that statement can be closed
// before any writing starts.
struct AnswerCopy {
  std::string question_id;
  SqlValue value;
  SqlValue details;
};

// Answers are copied, not moved, because the row id is derived from the organisation, the patient
// and the question: under the survivor the same answer needs another id. The merged patient's own
// answers stay as they are.
DbResult<void> copy_answers(WriteTx& tx, const std::string& survivor_id, const std::string& merged_id) {
  std::vector<AnswerCopy> copies;
  {
    // The merged id is bound first and the survivor's second, as ?1 and ?2 stand in the shared
    // condition. Swapping them would copy in the wrong direction.
    auto st = prepare_bound(tx.conn,
                            "SELECT m.question_id, m.value, m.details FROM patient_medical_answers m" +
                                std::string(kAnswersToCopyWhere),
                            merged_id, survivor_id);
    if (!st) return std::unexpected(st.error());
    for (;;) {
      auto row = column_read::step(*st);
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      auto value = read_sql_value(*st, 1);
      if (!value) return std::unexpected(value.error());
      auto details = read_sql_value(*st, 2);
      if (!details) return std::unexpected(details.error());
      copies.push_back({st->column_text(0), std::move(*value), std::move(*details)});
    }
  }
  for (const AnswerCopy& a : copies) {
    auto id = answer_row_id(tx.org_id, survivor_id, a.question_id);
    if (!id) return std::unexpected(id.error());
    // The survivor may already have a row under this id, either deleted or with neither value nor
    // details, since the select skips only questions with a live, filled answer. A missing row is
    // inserted, a deleted one is restored and then updated, and an empty one is just updated.
    auto st = prepare_bound(tx.conn, "SELECT deleted_at FROM patient_medical_answers WHERE id = ?1", *id);
    if (!st) return std::unexpected(st.error());
    auto row = column_read::step(*st);
    if (!row) return std::unexpected(row.error());
    const bool exists = *row;
    const bool deleted = exists && !st->column_is_null(0);
    // Ends the read before the same row is written. The deletion mark is taken first, because the
    // column cannot be read after the reset.
    st->reset();
    if (!exists) {
      auto r = insert_row(tx, "patient_medical_answers", *id,
                          {{"patient_id", survivor_id},
                           {"question_id", a.question_id},
                           {"value", a.value},
                           {"details", a.details}});
      if (!r) return r;
      continue;
    }
    if (deleted) {
      if (auto r = restore_row(tx, "patient_medical_answers", *id); !r) return r;
    }
    // Overwrites both columns, so nothing of a restored row's old answer is left beside the copied
    // one.
    auto r = update_row(tx, "patient_medical_answers", *id, {{"value", a.value}, {"details", a.details}});
    if (!r) return std::unexpected(r.error());
  }
  return {};
}

// Moves only rows that are not deleted; deleted ones stay with the merged patient.
DbResult<void> move_rows(WriteTx& tx, const std::string& survivor_id, const std::string& merged_id) {
  for (std::string_view table : kMovedTables) {
    std::vector<std::string> ids;
    {
      // A table name cannot be a bound parameter, so it is put into the text; it comes only from
      // the fixed list.
      auto st = prepare_bound(
          tx.conn, "SELECT id FROM \"" + std::string(table) + "\" WHERE patient_id = ?1 AND deleted_at IS NULL",
          merged_id);
      if (!st) return std::unexpected(st.error());
      auto read = all_ids(*st);
      if (!read) return std::unexpected(read.error());
      // The ids are collected in full and the statement closed first, because each update takes a
      // row out of the very set being selected.
      ids = std::move(*read);
    }
    for (const std::string& id : ids) {
      auto r = update_row(tx, table, id, {{"patient_id", survivor_id}});
      if (!r) return std::unexpected(r.error());
    }
  }
  return {};
}

// Closes every open pair that names the merged patient on either side, also those with a third
// patient. Pairs that name only the survivor stay open.
DbResult<void> resolve_pairs(WriteTx& tx, const std::string& merged_id) {
  std::vector<std::string> ids;
  {
    auto st = prepare_bound(tx.conn,
                            "SELECT id FROM duplicate_candidates WHERE status = 'open' AND deleted_at IS NULL AND "
                            "(patient_a_id = ?1 OR patient_b_id = ?1)",
                            merged_id);
    if (!st) return std::unexpected(st.error());
    auto read = all_ids(*st);
    if (!read) return std::unexpected(read.error());
    ids = std::move(*read);
  }
  for (const std::string& id : ids) {
    // A transaction without a user leaves resolved_by_user NULL, while the time is still set.
    auto r = update_row(tx, "duplicate_candidates", id,
                        {{"status", std::string("merged")},
                         {"resolved_by_user", text_value(tx.user_id)},
                         {"resolved_at", tx.now_ms}});
    if (!r) return std::unexpected(r.error());
  }
  return {};
}

}  // namespace

std::string_view merge_choice_text(MergeChoice choice) {
  return choice == MergeChoice::Survivor ? "survivor" : "merged";
}

DbResult<std::int64_t> count_patient_rows(Connection& conn, std::string_view table, std::string_view patient_id) {
  // The name goes into the statement text, so only the fixed table names pass.
  if (!is_moved_table(table)) return std::unexpected(DbError::not_found());
  auto st = prepare_bound(
      conn, "SELECT count(*) FROM \"" + std::string(table) + "\" WHERE patient_id = ?1 AND deleted_at IS NULL",
      patient_id);
  if (!st) return std::unexpected(st.error());
  return single_count(*st);
}

// Writes nothing, so it can also run without a merge. Within a merge it must come before the
// moves, or the rows would already belong to the survivor and count as 0.
DbResult<MoveCounts> merge_move_counts(Connection& conn, const PatientRecord& survivor, const PatientRecord& merged) {
  MoveCounts counts;
  // Counts only phones the survivor lacks: with A and B there and B and C on the merged patient,
  // the count is 1.
  counts.phones = as_count(std::count_if(merged.phones.begin(), merged.phones.end(), [&](const PatientPhone& m) {
    return std::none_of(survivor.phones.begin(), survivor.phones.end(),
                        [&](const PatientPhone& s) { return s.e164 == m.e164; });
  }));
  {
    // Uses the same condition as copy_answers, so the count and the copied rows cannot drift
    // apart.
    auto st = prepare_bound(conn, "SELECT count(*) FROM patient_medical_answers m" + std::string(kAnswersToCopyWhere),
                            merged.id, survivor.id);
    if (!st) return std::unexpected(st.error());
    auto n = single_count(*st);
    if (!n) return std::unexpected(n.error());
    counts.answers = as_count(*n);
  }
  // Pairs each table with the field that takes its count; the pointers stay valid because counts
  // lives until the return.
  const std::pair<std::string_view, std::uint32_t*> own[] = {
      {"patient_alerts", &counts.alerts}, {"attachments", &counts.attachments}, {"appointments", &counts.appointments}};
  for (const auto& [table, slot] : own) {
    auto n = count_patient_rows(conn, table, merged.id);
    if (!n) return std::unexpected(n.error());
    *slot = as_count(*n);
  }
  std::int64_t clinical = 0;
  // Each of these tables must also be in kMovedTables, otherwise count_patient_rows answers
  // not_found and the whole merge stops.
  for (std::string_view table : CLINICAL_MOVE_TABLES) {
    auto n = count_patient_rows(conn, table, merged.id);
    if (!n) return std::unexpected(n.error());
    clinical += *n;
  }
  // Summed in 64 bits and clamped once at the end, so the parts cannot wrap on the way.
  counts.clinical = as_count(clinical);
  return counts;
}

DbResult<MoveCounts> merge_patient_records(WriteTx& tx, std::string_view survivor_id, std::string_view merged_id,
                                           const MergeChoices& choices) {
  // Comes before anything is read or written: with one patient on both sides, each phone would
  // match itself and be deleted, and the row would end up pointing to itself.
  if (survivor_id == merged_id) return std::unexpected(DbError::validation("merge_same_patient"));
  auto survivor = get_patient(tx.conn, survivor_id);
  if (!survivor) return std::unexpected(survivor.error());
  auto merged = get_patient(tx.conn, merged_id);
  if (!merged) return std::unexpected(merged.error());
  if (auto c = check_mergeable(*survivor); !c) return std::unexpected(c.error());
  if (auto c = check_mergeable(*merged); !c) return std::unexpected(c.error());

  auto counts = merge_move_counts(tx.conn, *survivor, *merged);
  if (!counts) return std::unexpected(counts.error());

  if (auto r = update_row(tx, "patients", survivor->id, chosen_fields(*survivor, *merged, choices)); !r)
    return std::unexpected(r.error());
  // The row is read back so that the name test applies to what was stored. If the survivor has
  // only an Arabic name and the merged patient only an English one, choosing merged for Arabic and
  // survivor for English leaves no name, and the merge fails.
  auto rewritten = get_patient(tx.conn, survivor->id);
  if (!rewritten) return std::unexpected(rewritten.error());
  if (!rewritten->name_ar && !rewritten->name_en) return std::unexpected(DbError::validation("name_required"));

  // Gets the records as loaded before the update, which is what it needs: both phone lists from
  // before any move.
  if (auto r = move_phones(tx, *survivor, *merged); !r) return std::unexpected(r.error());
  if (auto r = copy_answers(tx, survivor->id, merged->id); !r) return std::unexpected(r.error());
  if (auto r = move_rows(tx, survivor->id, merged->id); !r) return std::unexpected(r.error());
  if (auto r = resolve_pairs(tx, merged->id); !r) return std::unexpected(r.error());
  // Set only after the rows have moved. From then on check_mergeable refuses this patient, so it
  // cannot be merged a second time.
  if (auto r = update_row(tx, "patients", merged->id, {{"merged_into_id", survivor->id}}); !r)
    return std::unexpected(r.error());

  // Both texts must encode before the merge row is written; a failure here fails the whole merge
  // rather than leaving it unrecorded.
  auto counts_text = json_input::compact_text(move_counts_to_json(*counts));
  auto choices_text = json_input::compact_text(merge_choices_to_json(choices));
  if (!counts_text || !choices_text) return std::unexpected(DbError(JsonError{"merge record does not encode", 0, 0}));
  if (auto r = insert_row(tx, "patient_merges", vx::core::new_uuid7_text(),
                          {{"survivor_id", survivor->id},
                           {"merged_id", merged->id},
                           {"moved_counts", *counts_text},
                           {"field_choices", *choices_text}});
      !r)
    return std::unexpected(r.error());
  // These are the counts taken before the moves, the same numbers the merge row holds.
  return *counts;
}

// These keys and words are stored in field_choices, so renaming one makes new merge rows differ
// from those already written.
nlohmann::ordered_json merge_choices_to_json(const MergeChoices& c) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["nameAr"] = merge_choice_text(c.name_ar);
  j["nameEn"] = merge_choice_text(c.name_en);
  j["gender"] = merge_choice_text(c.gender);
  j["dateOfBirth"] = merge_choice_text(c.date_of_birth);
  j["nationalId"] = merge_choice_text(c.national_id);
  j["address"] = merge_choice_text(c.address);
  j["categoryId"] = merge_choice_text(c.category_id);
  j["notes"] = merge_choice_text(c.notes);
  return j;
}

// Its text is stored in moved_counts; the clinical figure is one sum over several tables and
// cannot be split again from the row.
nlohmann::ordered_json move_counts_to_json(const MoveCounts& c) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["phones"] = c.phones;
  j["answers"] = c.answers;
  j["alerts"] = c.alerts;
  j["attachments"] = c.attachments;
  j["appointments"] = c.appointments;
  j["clinical"] = c.clinical;
  return j;
}

}  // namespace vx::db
