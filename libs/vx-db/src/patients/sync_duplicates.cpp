// Patients whose identity another device changed, probed for duplicates
// among this device's patients once its changes have landed.

#include <set>

#include "store/sync_hooks/hook_write_scope.hpp"
#include "vx/db/patients/duplicate_candidates.hpp"
#include "vx/db/patients/duplicate_detection.hpp"
#include "vx/db/patients/sync_duplicates.hpp"
#include "vx/db/store/sync_hooks.hpp"

namespace vx::db {

namespace {

// A write to one of these columns makes an existing patient worth probing. Phone numbers live in
// their own table and are handled separately in patients_to_probe.
constexpr std::string_view kIdentityColumns[] = {"name_ar", "name_en", "national_id", "deleted_at", "merged_into_id"};

// A newly created row counts whatever columns it lists.
bool writes_identity(const TouchedRow& row) {
  if (row.created) return true;
  for (std::string_view c : kIdentityColumns) {
    if (row.columns.contains(std::string(c))) return true;
  }
  return false;
}

// True when at least one device besides the creator touched the row. With creator A, {A} gives
// false and {A, B} gives true; an empty set gives false.
bool other_than(const std::set<std::string>& devices, const std::string& creator) {
  for (const std::string& d : devices) {
    if (d != creator) return true;
  }
  return false;
}

// A missing or deleted phone, or one with no patient, gives an empty result, which
// patients_to_probe skips without an error.
DbResult<std::optional<std::string>> live_phone_patient(Connection& conn, std::string_view phone_id) {
  auto st = conn.prepare("SELECT patient_id FROM patient_phones WHERE id = ?1 AND deleted_at IS NULL");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, phone_id));
  auto row = st->step();
  VX_DB_CHECK(row);
  if (!*row || st->column_is_null(0)) return std::optional<std::string>{};
  return std::optional<std::string>{st->column_text(0)};
}

// Collects patients from both touched tables into one set, so a patient whose own row and phones
// both changed is probed once.
DbResult<std::set<std::string>> patients_to_probe(Connection& conn, const TouchedRowsByTable& touched) {
  std::set<std::string> check;
  if (auto it = touched.find("patients"); it != touched.end()) {
    for (const TouchedRow& row : it->second) {
      if (!writes_identity(row)) continue;
      auto creator = patient_creator_device(conn, row.row_id);
      if (!creator) return std::unexpected(creator.error());
      // The creator is empty for a patient that is missing, deleted or merged, so this test also
      // keeps such patients out of the probe.
      if (*creator && other_than(row.devices, **creator)) check.insert(row.row_id);
    }
  }
  if (auto it = touched.find("patient_phones"); it != touched.end()) {
    // Any touched live phone qualifies here, whichever column changed; there is no filter like
    // writes_identity. The device is compared with the patient's creator, not the phone's.
    for (const TouchedRow& row : it->second) {
      auto patient = live_phone_patient(conn, row.row_id);
      if (!patient) return std::unexpected(patient.error());
      if (!*patient) continue;
      auto creator = patient_creator_device(conn, **patient);
      if (!creator) return std::unexpected(creator.error());
      if (*creator && other_than(row.devices, **creator)) check.insert(**patient);
    }
  }
  return check;
}

std::optional<std::string> opt_text(const Statement& st, int col) {
  return st.column_is_null(col) ? std::optional<std::string>{} : std::optional<std::string>{st.column_text(col)};
}

// Does not check for deletion or merging itself: its ids come from patients_to_probe, which has
// already required a live unmerged patient. That is why a missing row is an error here and not an
// empty result.
DbResult<DuplicateProbe> probe_of(Connection& conn, const std::string& patient_id) {
  auto st = conn.prepare("SELECT name_ar, name_en, national_id, date_of_birth FROM patients WHERE id = ?1");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, patient_id));
  auto row = st->step();
  VX_DB_CHECK(row);
  if (!*row) return std::unexpected(DbError(SqliteError{SqliteError::Kind::NoRow, 0, 0, {}}));
  DuplicateProbe probe;
  probe.name_ar = opt_text(*st, 0);
  probe.name_en = opt_text(*st, 1);
  probe.national_id = opt_text(*st, 2);
  probe.date_of_birth = opt_text(*st, 3);
  auto ph = conn.prepare("SELECT e164 FROM patient_phones WHERE patient_id = ?1 AND deleted_at IS NULL ORDER BY sort");
  VX_DB_CHECK(ph);
  VX_DB_TRY(ph->bind_text(1, patient_id));
  for (;;) {
    auto r = ph->step();
    VX_DB_CHECK(r);
    if (!*r) break;
    if (!ph->column_is_null(0)) probe.phones.push_back(ph->column_text(0));
  }
  return probe;
}

// A strong match held in memory until probing is over, so that no candidate is written while
// patients are still being compared.
struct Pair {
  std::string probed;
  std::string matched;
  std::uint32_t score = 0;
  std::vector<DuplicateReason> reasons;
};

}  // namespace

// An empty result means there is no live, unmerged patient with this id, so callers also use it as
// a test for that.
DbResult<std::optional<std::string>> patient_creator_device(Connection& conn, std::string_view patient_id) {
  auto st = conn.prepare(
      "SELECT created_by_device FROM patients WHERE id = ?1 AND deleted_at IS NULL AND merged_into_id IS NULL");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, patient_id));
  auto row = st->step();
  VX_DB_CHECK(row);
  if (!*row) return std::optional<std::string>{};
  return std::optional<std::string>{st->column_text(0)};
}

DbResult<std::int64_t> count_live_duplicate_candidates(Connection& conn) {
  auto st = conn.prepare("SELECT count(*) FROM duplicate_candidates WHERE deleted_at IS NULL");
  VX_DB_CHECK(st);
  auto row = st->step();
  VX_DB_CHECK(row);
  if (!*row) return std::unexpected(DbError(SqliteError{SqliteError::Kind::NoRow, 0, 0, {}}));
  return st->column_int64(0);
}

// Works in two phases: first it probes the affected patients and gathers the strong pairs, then it
// writes them all within one hook write scope. An error in either phase ends the work and is
// returned.
DbResult<void> record_sync_duplicates(Db& db, WriteTx& tx, const TouchedRowsByTable& touched, HookCounts& counts) {
  auto check = patients_to_probe(tx.conn, touched);
  if (!check) return std::unexpected(check.error());
  std::vector<Pair> pairs;
  for (const std::string& id : *check) {
    auto probe = probe_of(tx.conn, id);
    if (!probe) return std::unexpected(probe.error());
    auto matches = find_strong_duplicate_matches(tx.conn, *probe, id);
    if (!matches) return std::unexpected(matches.error());
    for (const DuplicateMatch& m : *matches) {
      if (m.strength == DuplicateStrength::Strong) pairs.push_back({id, m.patient.id, m.score, m.reasons});
    }
  }
  // With nothing to record, it returns before the organisation id is checked or a write scope is
  // opened, and the table is not marked as touched.
  if (pairs.empty()) return {};
  if (!hooks::parse_uuid_any_form(tx.org_id)) return std::unexpected(DbError::not_found());

  auto r = hooks::with_hook_write_scope(db, tx, WriteSource::Sync, [&](WriteTx& local) -> DbResult<void> {
    for (const Pair& p : pairs) {
      // A successful record call need not add a live row, so the counter goes up only when the
      // live count rises. Going from 5 to 6 counts one; staying at 5 counts none. Two patients
      // that are both probed can yield the same pair in both directions, and this keeps the second
      // from counting unless it adds a row.
      auto before = count_live_duplicate_candidates(local.conn);
      if (!before) return std::unexpected(before.error());
      if (auto w = record_duplicate_candidate(local, p.probed, p.matched, p.score, p.reasons, "sync"); !w) return w;
      auto after = count_live_duplicate_candidates(local.conn);
      if (!after) return std::unexpected(after.error());
      if (*after > *before) ++counts.duplicates;
    }
    return {};
  });
  if (!r) return r;
  // Marked on the outer transaction, not on the scope's local one, and only after every pair was
  // written without error.
  touch_table(tx, "duplicate_candidates");
  return {};
}

}  // namespace vx::db
