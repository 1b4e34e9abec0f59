/*
 * Creates, updates and deletes patients and their phones inside a write transaction the caller
 * owns. Creating validates the form, takes the next file number, inserts the patient and its
 * phones, and then records strong duplicates; updating validates, requires a live unmerged
 * patient, and matches stored phones to the form by number. Each step returns at its first error
 * without undoing earlier writes, so that is left to the owner of the transaction.
 */
#include "vx/db/patients/patients.hpp"

#include "vx/db/store/column_read.hpp"

#include <algorithm>
#include <set>

#include "vx/core/ids.hpp"
#include "vx/db/patients/duplicate_candidates.hpp"
#include "vx/db/clinic/file_number.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

SqlValue label_value(const std::optional<std::string>& label) {
  if (!label) return SqlValue{};
  return SqlValue{*label};
}

// The primary flag follows from the position: sort 0 gives 1, any other gives 0. Writing both from
// the same value keeps them in agreement.
SqlValue primary_at(std::int64_t sort) { return SqlValue{std::int64_t{sort == 0 ? 1 : 0}}; }

struct StoredPhone {
  std::string id;
  std::string e164;
};

DbResult<std::vector<StoredPhone>> live_phones(Connection& conn, std::string_view patient_id) {
  auto st = conn.prepare("SELECT id, e164 FROM patient_phones WHERE patient_id = ?1 AND deleted_at IS NULL");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, patient_id));
  std::vector<StoredPhone> phones;
  for (;;) {
    auto row = st->step();
    VX_DB_CHECK(row);
    if (!*row) return phones;
    // A row with no number reads as an empty string and stays in the list, so
    // update_patient_record compares it like the others.
    phones.push_back({st->column_text(0), st->column_is_null(1) ? std::string() : st->column_text(1)});
  }
}

}  // namespace

// Tells two refusals apart: a missing or deleted patient is not_found, while one merged into
// another is the validation error patient_merged.
DbResult<void> require_unmerged_patient(Connection& conn, std::string_view patient_id) {
  auto st = conn.prepare("SELECT merged_into_id FROM patients WHERE id = ?1 AND deleted_at IS NULL");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, patient_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = st->step();
  if (!row) return std::unexpected(db_error_from_sqlite(row.error()));
  if (!*row) return std::unexpected(DbError::not_found());
  if (!st->column_is_null(0)) return std::unexpected(DbError::validation("patient_merged"));
  return {};
}

// Looser than require_unmerged_patient: a patient merged into another still passes as long as it
// is not deleted.
DbResult<void> require_live_patient(Connection& conn, std::string_view patient_id) {
  auto live = column_read::query_int(conn, "SELECT count(*) FROM patients WHERE id = ?1 AND deleted_at IS NULL", {patient_id});
  if (!live) return std::unexpected(live.error());
  if (*live == 0) return std::unexpected(DbError::not_found());
  return {};
}

// Only the device named as issuer may take a number, and not while a handoff to another device is
// pending; otherwise two devices could give out the same one. With last_issued at 41, it stores 42
// and returns 42. The counter moves in the caller's transaction, together with the row that uses
// the number.
DbResult<std::int64_t> issue_file_number(WriteTx& tx) {
  auto state = file_number_state_read(tx.conn);
  if (!state) return std::unexpected(state.error());
  if (state->issuer_device_id != tx.device_id) return std::unexpected(DbError::validation("not_issuer"));
  if (state->handoff_to_device_id) return std::unexpected(DbError::validation("issuer_handoff_pending"));
  std::int64_t next = 0;
  // At the largest 64-bit value the addition reports overflow, and an error is returned before the
  // counter is written.
  if (__builtin_add_overflow(state->last_issued, 1, &next))
    return std::unexpected(DbError(SqliteError{SqliteError::Kind::ColumnType, 0, 0, "file number out of range"}));
  if (auto r = update_row(tx, "file_number_state", state->id, {{"last_issued", next}}); !r)
    return std::unexpected(r.error());
  return next;
}

DbResult<void> insert_patient_phone(WriteTx& tx, std::string_view patient_id, const std::string& e164,
                                    const std::optional<std::string>& label, std::int64_t sort) {
  return insert_row(tx, "patient_phones", vx::core::new_uuid7_text(),
                    {{"patient_id", std::string(patient_id)},
                     {"e164", e164},
                     {"label", label_value(label)},
                     {"is_primary", primary_at(sort)},
                     {"sort", sort}});
}

// Takes the normalized values, the same ones that are written to the tables, so the comparison is
// not thrown off by how the form was typed.
DuplicateProbe make_duplicate_probe(const NormalizedPatient& patient) {
  DuplicateProbe probe;
  for (const NormalizedPhone& phone : patient.phones) probe.phones.push_back(phone.e164);
  probe.name_ar = patient.name_ar;
  probe.name_en = patient.name_en;
  probe.national_id = patient.national_id;
  probe.date_of_birth = patient.date_of_birth;
  return probe;
}

DbResult<CreatedPatient> create_patient_record(WriteTx& tx, const PatientInput& input,
                                               const vx::platform::Clock& clock) {
  auto patient = validate_patient_input(input, clock);
  if (!patient) return std::unexpected(patient.error());
  // Taken after validation, so a refused form does not use up a number.
  auto file_number = issue_file_number(tx);
  if (!file_number) return std::unexpected(file_number.error());
  CreatedPatient created{vx::core::new_uuid7_text(), *file_number};
  ColumnValues columns = patient_column_values(*patient);
  columns.emplace_back("file_number", *file_number);
  if (auto r = insert_row(tx, "patients", created.id, columns); !r) return std::unexpected(r.error());
  // The position among the kept phones becomes sort, which makes the first one primary.
  for (std::size_t i = 0; i < patient->phones.size(); ++i)
    if (auto r = insert_patient_phone(tx, created.id, patient->phones[i].e164, patient->phones[i].label,
                                      static_cast<std::int64_t>(i));
        !r)
      return std::unexpected(r.error());
  // The new row is already in the table; it must not count as its own duplicate.
  auto matches = find_strong_duplicate_matches(tx.conn, make_duplicate_probe(*patient), created.id);
  if (!matches) return std::unexpected(matches.error());
  for (const DuplicateMatch& m : *matches) {
    // Only strong matches are recorded as candidates; anything weaker is passed over.
    if (m.strength != DuplicateStrength::Strong) continue;
    if (auto r = record_duplicate_candidate(tx, created.id, m.patient.id, m.score, m.reasons, "create"); !r)
      return std::unexpected(r.error());
  }
  return created;
}

DbResult<void> update_patient_record(WriteTx& tx, std::string_view patient_id, const PatientInput& input,
                                     const vx::platform::Clock& clock) {
  auto patient = validate_patient_input(input, clock);
  if (!patient) return std::unexpected(patient.error());
  // Runs before the first write, so a missing or merged patient is refused with nothing changed.
  if (auto r = require_unmerged_patient(tx.conn, patient_id); !r) return r;
  if (auto r = update_row(tx, "patients", patient_id, patient_column_values(*patient)); !r)
    return std::unexpected(r.error());
  // Read once, before any phone is written, so the loops below compare the form with the earlier
  // state and not with rows they have just inserted.
  auto stored = live_phones(tx.conn, patient_id);
  if (!stored) return std::unexpected(stored.error());
  std::set<std::string> kept;
  for (std::size_t i = 0; i < patient->phones.size(); ++i) {
    const NormalizedPhone& phone = patient->phones[i];
    const auto sort = static_cast<std::int64_t>(i);
    kept.insert(phone.e164);
    // Phones are matched by number, so a kept phone keeps its row and id while its label and place
    // change. With A and B stored and a form listing B and C, B is updated to sort 0 and becomes
    // primary, C is inserted at sort 1, and A is soft-deleted below.
    auto same = std::find_if(stored->begin(), stored->end(), [&](const StoredPhone& s) { return s.e164 == phone.e164; });
    if (same == stored->end()) {
      if (auto r = insert_patient_phone(tx, patient_id, phone.e164, phone.label, sort); !r) return r;
      continue;
    }
    if (auto r = update_row(tx, "patient_phones", same->id,
                            {{"label", label_value(phone.label)}, {"is_primary", primary_at(sort)}, {"sort", sort}});
        !r)
      return std::unexpected(r.error());
  }
  for (const StoredPhone& s : *stored)
    if (!kept.contains(s.e164))
      if (auto r = soft_delete_row(tx, "patient_phones", s.id); !r) return r;
  return {};
}

// A merged patient cannot be deleted through here. The call names only the patients row, not the
// patient's phones.
DbResult<void> delete_patient(WriteTx& tx, std::string_view patient_id) {
  if (auto r = require_unmerged_patient(tx.conn, patient_id); !r) return r;
  return soft_delete_row(tx, "patients", patient_id);
}

}  // namespace vx::db
