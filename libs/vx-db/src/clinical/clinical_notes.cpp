/*
 * Reads, writes and amends clinical notes. Reads pass through notes_query and map_note_row, which
 * work out from the given time and user whether a note is locked or editable. Changing or deleting
 * a note goes through load_editable_note, which admits only the author within the edit window.
 * After that a note can still be extended by an addendum, a new row that points to the first note
 * of the chain. Writes run in the caller's transaction.
 */
#include "vx/db/clinical/clinical_notes.hpp"

#include "vx/db/store/column_read.hpp"
#include "vx/core/dental.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/patients/patients.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/clinical/visits.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

using namespace column_read;

// The column numbers below follow the order of NOTE_SELECT and must change with it.
DbResult<ClinicalNote> map_note_row(const Statement& st, std::int64_t now_ms,
                                    const std::optional<std::string>& user_id) {
  ClinicalNote n;
  auto id = required_text(st, 0);
  if (!id) return std::unexpected(id.error());
  n.id = std::move(*id);
  auto patient = required_text(st, 1);
  if (!patient) return std::unexpected(patient.error());
  n.patient_id = std::move(*patient);
  // The visit and doctor keep a stored empty text, as the note record shows them.
  for (auto [col, field] : {std::pair{2, &n.visit_id}, std::pair{3, &n.doctor_id}}) {
    auto t = optional_text(st, col);
    if (!t) return std::unexpected(t.error());
    *field = std::move(*t);
  }
  for (auto [col, field] : {std::pair{6, &n.template_id}, std::pair{7, &n.amends_id}, std::pair{10, &n.author_name}}) {
    auto t = nonempty_text(st, col);
    if (!t) return std::unexpected(t.error());
    *field = std::move(*t);
  }
  auto tooth = optional_int(st, 4);
  if (!tooth) return std::unexpected(tooth.error());
  if (*tooth) {
    // A stored number that does not fit 8 bits is an error, as the cast below would silently wrap
    // it.
    if (**tooth < 0 || **tooth > 255) return std::unexpected(type_error("integer out of range"));
    n.tooth_fdi = static_cast<std::uint8_t>(**tooth);
  }
  auto body = optional_text(st, 5);
  if (!body) return std::unexpected(body.error());
  n.body = body->value_or("");
  auto created = required_int(st, 8);
  if (!created) return std::unexpected(created.error());
  n.created_at = *created;
  auto author = optional_text(st, 9);
  if (!author) return std::unexpected(author.error());
  n.author_id = std::move(*author);
  const std::int64_t age = now_ms - n.created_at;
  // The limit itself is locked: at an age of exactly NOTE_EDIT_WINDOW_MS editing has ended, at one
  // less it is still open. load_editable_note makes the same comparison, and the two must agree.
  n.locked = age >= NOTE_EDIT_WINDOW_MS;
  // A note without an author, or a read without a user, is not editable. The flag only informs the
  // caller; writes are decided by load_editable_note.
  n.editable = n.author_id && user_id && *n.author_id == *user_id && !n.locked;
  return n;
}

// The range test must come before the cast: 267 cut to 8 bits is 11, which would pass as a valid
// tooth.
bool valid_tooth(std::int32_t tooth) {
  return tooth >= 0 && tooth <= 255 && vx::core::is_valid_fdi(static_cast<std::uint8_t>(tooth));
}

// The trimmed body, or "note_empty" / "too_long".
DbResult<std::string> checked_body(const std::string& body) {
  std::string trimmed(trim_white_space(body));
  if (trimmed.empty()) return std::unexpected(DbError::validation("note_empty"));
  // Counted after trimming, so outer white space does not use up the limit.
  if (char_count(trimmed) > NOTE_BODY_MAX_CHARS) return std::unexpected(DbError::too_long("too_long", NOTE_BODY_MAX_CHARS));
  return trimmed;
}

SqlValue tooth_value(std::optional<std::int32_t> tooth) {
  return tooth ? SqlValue{std::int64_t{*tooth}} : SqlValue{};
}

SqlValue stored_tooth(std::optional<std::uint8_t> tooth) {
  return tooth ? SqlValue{std::int64_t{*tooth}} : SqlValue{};
}

}  // namespace

// The filter is joined into the SQL text and must use ?1, to which param is bound. Soft-deleted
// notes are left out whatever the filter says, provided it has no OR at its top level, as AND
// binds tighter.
DbResult<std::vector<ClinicalNote>> notes_query(Connection& conn, std::string_view filter, std::string_view param,
                                                std::int64_t now_ms, const std::optional<std::string>& user_id) {
  std::string sql(NOTE_SELECT);
  sql += " WHERE n.deleted_at IS NULL AND ";
  sql += filter;
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, param); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  std::vector<ClinicalNote> notes;
  for (;;) {
    auto more = step(*st);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto n = map_note_row(*st, now_ms, user_id);
    if (!n) return std::unexpected(n.error());
    notes.push_back(std::move(*n));
  }
  return notes;
}

// Reuses the list query with an id filter, so a single note gets the same locked and editable
// flags as it has in a list.
DbResult<ClinicalNote> load_clinical_note(Connection& conn, std::string_view note_id, std::int64_t now_ms,
                                          const std::optional<std::string>& user_id) {
  auto notes = notes_query(conn, "n.id = ?1", note_id, now_ms, user_id);
  if (!notes) return std::unexpected(notes.error());
  if (notes->empty()) return std::unexpected(DbError::not_found());
  return std::move(notes->front());
}

// The gate for update and delete. The first failure decides the answer: not found, trashed
// patient, not the author, then locked. Another user's old note therefore answers note_not_author
// and not note_locked.
DbResult<ClinicalNote> load_editable_note(WriteTx& tx, std::string_view note_id) {
  auto note = load_clinical_note(tx.conn, note_id, tx.now_ms, tx.user_id);
  if (!note) return std::unexpected(note.error());
  if (auto p = refuse_trashed_patient(tx.conn, note->patient_id); !p) return std::unexpected(p.error());
  if (!tx.user_id || !note->author_id || *note->author_id != *tx.user_id)
    return std::unexpected(DbError::validation("note_not_author"));
  if (tx.now_ms - note->created_at >= NOTE_EDIT_WINDOW_MS) return std::unexpected(DbError::validation("note_locked"));
  return note;
}

DbResult<std::string> create_clinical_note(WriteTx& tx, std::string_view patient_id, const NoteInput& input) {
  if (auto p = refuse_trashed_patient(tx.conn, patient_id); !p) return std::unexpected(p.error());
  if (auto p = require_unmerged_patient(tx.conn, patient_id); !p) return std::unexpected(p.error());
  auto body = checked_body(input.body);
  if (!body) return std::unexpected(body.error());
  if (input.tooth && !valid_tooth(*input.tooth)) return std::unexpected(DbError::validation("invalid_tooth"));
  const auto visit_id = trimmed_or_none(input.visit_id);
  auto doctor_id = trimmed_or_none(input.doctor_id);
  if (visit_id) {
    auto visit = visit_for_clinical_write(tx.conn, *visit_id);
    if (!visit) return std::unexpected(visit.error());
    if (visit->patient_id != patient_id) return std::unexpected(DbError::validation("visit_patient_mismatch"));
    // The visit's doctor is a fallback; a doctor named in the input wins even if the visit has
    // another.
    if (!doctor_id) doctor_id = visit->doctor_id;
  }
  std::string id = vx::core::new_uuid7_text();
  auto r = insert_row(tx, "clinical_notes", id,
                      {{"patient_id", std::string(patient_id)},
                       {"visit_id", text_or_null(visit_id)},
                       {"doctor_id", text_or_null(doctor_id)},
                       {"tooth_fdi", tooth_value(input.tooth)},
                       {"body", std::move(*body)},
                       {"template_id", trimmed_or_null(input.template_id)}});
  if (!r) return std::unexpected(r.error());
  return id;
}

DbResult<void> update_clinical_note(WriteTx& tx, std::string_view note_id, const std::string& body,
                                    std::optional<std::int32_t> tooth) {
  if (auto note = load_editable_note(tx, note_id); !note) return std::unexpected(note.error());
  auto trimmed = checked_body(body);
  if (!trimmed) return std::unexpected(trimmed.error());
  if (tooth && !valid_tooth(*tooth)) return std::unexpected(DbError::validation("invalid_tooth"));
  // Visit, doctor and template stay as they were, while an absent tooth clears the stored one.
  auto r = update_row(tx, "clinical_notes", note_id, {{"body", std::move(*trimmed)}, {"tooth_fdi", tooth_value(tooth)}});
  if (!r) return std::unexpected(r.error());
  return {};
}

DbResult<void> delete_clinical_note(WriteTx& tx, std::string_view note_id) {
  if (auto note = load_editable_note(tx, note_id); !note) return std::unexpected(note.error());
  return soft_delete_row(tx, "clinical_notes", note_id);
}

// Neither the author nor the age of the note is tested, so a locked note can still be extended,
// also by another user. The amended row itself is not changed.
DbResult<std::string> add_note_addendum(WriteTx& tx, std::string_view note_id, const std::string& body) {
  auto note = load_clinical_note(tx.conn, note_id, tx.now_ms, tx.user_id);
  if (!note) return std::unexpected(note.error());
  if (auto p = refuse_trashed_patient(tx.conn, note->patient_id); !p) return std::unexpected(p.error());
  // Chains stay one level deep. If B amends A, an addendum to B stores the id of A, so the addenda
  // of a note all point to the same root.
  const std::string root = note->amends_id ? *note->amends_id : note->id;
  std::string id = vx::core::new_uuid7_text();
  auto trimmed = checked_body(body);
  if (!trimmed) return std::unexpected(trimmed.error());
  // Patient, visit, doctor and tooth are copied from the note being amended, so the addendum
  // cannot end up under another patient or visit.
  auto r = insert_row(tx, "clinical_notes", id,
                      {{"patient_id", note->patient_id},
                       {"visit_id", text_or_null(note->visit_id)},
                       {"doctor_id", text_or_null(note->doctor_id)},
                       {"tooth_fdi", stored_tooth(note->tooth_fdi)},
                       {"body", std::move(*trimmed)},
                       {"amends_id", root}});
  if (!r) return std::unexpected(r.error());
  return id;
}

}  // namespace vx::db
