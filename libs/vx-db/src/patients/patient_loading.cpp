/*
 * Loads patients from the database, either as a full record with phones or as a brief built from a
 * single row. Both paths bind the patient id to a prepared statement, read the columns by position
 * and answer not_found when no row comes back. Phone numbers are stored in one form, and their
 * national form is worked out at each read.
 */
#include "vx/db/patients/patient_loading.hpp"


#include "store/column_text.hpp"
#include "store/json_input.hpp"
#include "vx/core/phone.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

using column_text::optional_int;
using column_text::present_text;

// get_patient reads these columns by number, so a change in the list must be matched there. The
// left joins keep patients without a category or merge target. Deleted patients are selected too,
// and column 15 tells them apart.
constexpr std::string_view kPatientSelect =
    "SELECT p.id, p.file_number, p.legacy_file_number, p.name_ar, p.name_en, p.gender, p.date_of_birth, "
    "p.national_id,\n"
    "                    p.address, p.category_id, pc.name_ar, pc.name_en, p.notes, p.merged_into_id, "
    "m.file_number,\n"
    "                    p.deleted_at IS NOT NULL, p.created_at, p.updated_at\n"
    "               FROM patients p\n"
    "               LEFT JOIN patient_categories pc ON pc.id = p.category_id\n"
    "               LEFT JOIN patients m ON m.id = p.merged_into_id\n"
    "              WHERE p.id = ?1";

constexpr std::string_view kPhonesSelect =
    "SELECT id, e164, label, is_primary FROM patient_phones WHERE patient_id = ?1 AND deleted_at IS NULL ORDER BY "
    "sort";

// The SQL must have a ?1 parameter, since the id is bound to it. The statement is moved out of its
// result and handed to the caller, ready to step.
DbResult<Statement> prepare_with_id(Connection& conn, std::string_view sql, std::string_view id) {
  auto st = conn.prepare(sql);
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, id));
  return std::move(*st);
}

DbResult<std::vector<PatientPhone>> load_phones(Connection& conn, std::string_view patient_id) {
  auto st = prepare_with_id(conn, kPhonesSelect, patient_id);
  if (!st) return std::unexpected(st.error());
  std::vector<PatientPhone> phones;
  for (;;) {
    auto row = st->step();
    VX_DB_CHECK(row);
    if (!*row) break;
    PatientPhone ph;
    ph.id = st->column_text(0);
    ph.e164 = st->column_text(1);
    ph.national = national_phone_text(ph.e164);
    ph.label = present_text(*st, 2);
    ph.is_primary = st->column_int64(3) != 0;
    phones.push_back(std::move(ph));
  }
  return phones;
}

}  // namespace

// Text that does not parse as a phone number is returned as stored, so a malformed entry still
// shows instead of failing the load.
std::string national_phone_text(std::string_view stored) {
  auto number = vx::core::normalize_phone(stored);
  if (!number) return std::string(stored);
  return std::move(number->national);
}

// An empty optional equals neither letter, so NULL gives none without a separate test. The match
// is exact: "M" gives none as well.
std::optional<PatientGender> patient_gender_from_text(const std::optional<std::string>& text) {
  if (text == "m") return PatientGender::Male;
  if (text == "f") return PatientGender::Female;
  return std::nullopt;
}

DbResult<PatientRecord> get_patient(Connection& conn, std::string_view patient_id) {
  auto st = prepare_with_id(conn, kPatientSelect, patient_id);
  if (!st) return std::unexpected(st.error());
  auto row = st->step();
  VX_DB_CHECK(row);
  // Means that no such row exists at all; a deleted patient is still returned, with its deleted
  // flag set.
  if (!*row) return std::unexpected(DbError::not_found());
  PatientRecord r;
  r.id = st->column_text(0);
  r.file_number = optional_int(*st, 1);
  r.legacy_file_number = present_text(*st, 2);
  r.name_ar = present_text(*st, 3);
  r.name_en = present_text(*st, 4);
  r.gender = patient_gender_from_text(present_text(*st, 5));
  r.date_of_birth = present_text(*st, 6);
  r.national_id = present_text(*st, 7);
  r.address = present_text(*st, 8);
  r.category_id = present_text(*st, 9);
  r.category_name_ar = present_text(*st, 10);
  r.category_name_en = present_text(*st, 11);
  r.notes = present_text(*st, 12);
  // The target's file number may be none while its id is set, so test merged_into and not the
  // number to learn whether a patient was merged.
  if (!st->column_is_null(13)) r.merged_into = MergeTarget{st->column_text(13), optional_int(*st, 14)};
  r.deleted = st->column_int64(15) != 0;
  r.created_at = st->column_int64(16);
  r.updated_at = st->column_int64(17);
  // A failed phone read fails the whole record, so a caller does not mistake it for a patient
  // without phones.
  auto phones = load_phones(conn, patient_id);
  if (!phones) return std::unexpected(phones.error());
  r.phones = std::move(*phones);
  return r;
}

// Holds one reader for both the patient query and the phone query.
DbResult<PatientRecord> get_patient_locked(Db& db, std::string_view patient_id) {
  auto conn = db.lock_reader();
  return get_patient(*conn, patient_id);
}

// Expects the statement to stand on a row whose first eight columns follow the order of
// BRIEF_COLUMNS. A patient without a phone has NULL in column 7, and the phone stays unset.
PatientBrief read_patient_brief_row(const Statement& st) {
  PatientBrief b;
  b.id = st.column_text(0);
  b.file_number = optional_int(st, 1);
  b.name_ar = present_text(st, 2);
  b.name_en = present_text(st, 3);
  b.gender = patient_gender_from_text(present_text(st, 4));
  b.date_of_birth = present_text(st, 5);
  b.national_id = present_text(st, 6);
  if (!st.column_is_null(7)) b.phone = national_phone_text(st.column_text(7));
  return b;
}

DbResult<PatientBrief> load_patient_brief(Connection& conn, std::string_view patient_id) {
  const std::string sql = "SELECT " + std::string(BRIEF_COLUMNS) + "\n  FROM patients p" + " WHERE p.id = ?1";
  auto st = prepare_with_id(conn, sql, patient_id);
  if (!st) return std::unexpected(st.error());
  auto row = st->step();
  VX_DB_CHECK(row);
  if (!*row) return std::unexpected(DbError::not_found());
  return read_patient_brief_row(*st);
}

}  // namespace vx::db
