#pragma once
// Clinical notes: free text about a patient, optionally tied to a visit, a
// doctor and one tooth. Only the author may edit or delete a note, and only
// for 24 hours; after that a correction is an addendum pointing at the first
// note of its chain. The table's lock trigger enforces the same rule for every
// write from the interface. Writes run on the caller's write transaction;
// reads on whatever connection the caller holds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

// A note is editable while now - created_at is below this (the lock trigger's figure).
inline constexpr std::int64_t NOTE_EDIT_WINDOW_MS = 86'400'000;
// The most characters a trimmed body may have.
inline constexpr std::size_t NOTE_BODY_MAX_CHARS = 20'000;

struct ClinicalNote {
  std::string id;
  std::string patient_id;
  std::optional<std::string> visit_id;  // this and the doctor: NULL reads as absent, an empty text stays
  std::optional<std::string> doctor_id;  // the other optional texts: NULL or empty read as absent
  std::optional<std::uint8_t> tooth_fdi;
  std::string body;  // NULL reads as empty
  std::optional<std::string> template_id;
  std::optional<std::string> amends_id;
  std::int64_t created_at = 0;
  std::optional<std::string> author_id;
  std::optional<std::string> author_name;
  bool editable = false;  // for the current user given to the read, at its now
  bool locked = false;
};

struct NoteInput {
  std::string body{};
  std::optional<std::string> visit_id{};
  std::optional<std::string> doctor_id{};
  std::optional<std::string> template_id{};
  std::optional<std::int32_t> tooth{};
};

// The head of every note read, joined to the author's user row.
inline constexpr std::string_view NOTE_SELECT =
    "SELECT n.id, n.patient_id, n.visit_id, n.doctor_id, n.tooth_fdi, n.body, n.template_id, n.amends_id, "
    "n.created_at, n.created_by_user, u.username FROM clinical_notes n LEFT JOIN users u ON u.id = n.created_by_user";

// The live notes matching `filter` (SQL after "WHERE n.deleted_at IS NULL AND ",
// with the one parameter ?1), their flags computed for `user_id` at `now_ms`.
DbResult<std::vector<ClinicalNote>> notes_query(Connection& conn, std::string_view filter, std::string_view param,
                                                std::int64_t now_ms, const std::optional<std::string>& user_id);

// The live note with that id; NotFound when there is none.
DbResult<ClinicalNote> load_clinical_note(Connection& conn, std::string_view note_id, std::int64_t now_ms,
                                          const std::optional<std::string>& user_id);

// The note when the transaction's user wrote it less than 24 hours before the
// transaction's now; NotFound, else "note_not_author" (checked first), then "note_locked".
DbResult<ClinicalNote> load_editable_note(WriteTx& tx, std::string_view note_id);

// A new note of a live, unmerged patient; gives its id. "note_empty",
// "too_long", "invalid_tooth", "visit_patient_mismatch", NotFound.
DbResult<std::string> create_clinical_note(WriteTx& tx, std::string_view patient_id, const NoteInput& input);

// Rewrites the body and the tooth (none clears it) of an editable note.
DbResult<void> update_clinical_note(WriteTx& tx, std::string_view note_id, const std::string& body,
                                    std::optional<std::int32_t> tooth);

// Soft-deletes an editable note; its addenda stay.
DbResult<void> delete_clinical_note(WriteTx& tx, std::string_view note_id);

// A new note correcting any live note, pointing at the first note of its chain
// and copying the corrected note's patient, visit, doctor and tooth; gives its id.
DbResult<std::string> add_note_addendum(WriteTx& tx, std::string_view note_id, const std::string& body);

}  // namespace vx::db
