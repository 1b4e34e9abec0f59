// The merged-patient redirect: rows that a batch left on a patient merged on
// some device are moved to the end of the patient's merge chain.

#include <algorithm>

#include "hook_write_scope.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sync_hooks.hpp"

namespace vx::db {

namespace {

bool names_patient(const TouchedRow& row) { return row.created || row.columns.contains("patient_id"); }

// The pointer leads into `touched` and holds only while that map is unchanged; null means that it
// has no entry for the table.
const std::vector<TouchedRow>* rows_of(const TouchedRowsByTable& touched, std::string_view table) {
  auto it = touched.find(std::string(table));
  return it == touched.end() ? nullptr : &it->second;
}

// The live row's patient_id; none for no live row or a NULL patient.
DbResult<std::optional<std::string>> live_patient_of(Connection& conn, std::string_view table, std::string_view id) {
  // A table name cannot be bound as a parameter, so it goes into the SQL text; the callers here
  // pass constant names, not row data.
  auto st = conn.prepare("SELECT patient_id FROM \"" + std::string(table) + "\" WHERE id = ?1 AND deleted_at IS NULL");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, id));
  auto row = st->step();
  VX_DB_CHECK(row);
  if (!*row || st->column_is_null(0)) return std::optional<std::string>{};
  return std::optional<std::string>{st->column_text(0)};
}

DbResult<std::vector<std::string>> live_ids_of_patient(Connection& conn, std::string_view table,
                                                       std::string_view patient_id) {
  auto st = conn.prepare("SELECT id FROM \"" + std::string(table) + "\" WHERE patient_id = ?1 AND deleted_at IS NULL");
  VX_DB_CHECK(st);
  return hooks::text_column(*st, patient_id);
}

template <class T>
void sort_unique(std::vector<T>& v) {
  // std::unique drops only neighbouring equals, hence the sort.
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Moves one phone, or deletes it when the survivor has its number already.
DbResult<bool> move_phone(WriteTx& local, const PhoneMove& move) {
  auto sel = local.conn.prepare("SELECT e164 FROM patient_phones WHERE id = ?1 AND deleted_at IS NULL");
  VX_DB_CHECK(sel);
  VX_DB_TRY(sel->bind_text(1, move.phone_id));
  auto row = sel->step();
  VX_DB_CHECK(row);
  // Nothing to move: the phone is gone or deleted, or has no number to compare.
  if (!*row || sel->column_is_null(0)) return false;
  const std::string number = sel->column_text(0);

  auto has = local.conn.prepare(
      "SELECT 1 FROM patient_phones WHERE patient_id = ?1 AND e164 = ?2 AND deleted_at IS NULL");
  VX_DB_CHECK(has);
  SqliteResult<void> b = has->bind_text(1, move.survivor_id);
  if (b) b = has->bind_text(2, number);
  VX_DB_CHECK(b);
  // Looked up at the time of the move, so two phones with the same number going to one survivor
  // end as one: the first moves, the second finds it there and is deleted.
  auto found = has->step();
  VX_DB_CHECK(found);
  if (*found) {
    if (auto r = soft_delete_row(local, "patient_phones", move.phone_id); !r) return std::unexpected(r.error());
    return true;
  }
  // A moved phone never takes over as the survivor's primary number.
  return update_row(local, "patient_phones", move.phone_id,
                    {{"patient_id", move.survivor_id}, {"is_primary", std::int64_t{0}}});
}

}  // namespace

// Walks merged_into_id to the last patient and gives none when the start is not merged. For A into
// B into C, hop 0 reads B, hop 1 reads C, and hop 2 finds NULL and gives C; for C itself, hop 0
// finds NULL and gives none.
DbResult<std::optional<std::string>> follow_merge_chain(Connection& conn, std::string_view patient_id) {
  auto st = conn.prepare("SELECT merged_into_id FROM patients WHERE id = ?1");
  VX_DB_CHECK(st);
  std::string current(patient_id);
  for (int hops = 0;; ++hops) {
    // The same statement serves each hop, and SQLite refuses a bind on a stepped statement until
    // it is reset.
    st->reset();
    VX_DB_TRY(st->bind_text(1, current));
    auto row = st->step();
    VX_DB_CHECK(row);
    if (!*row || st->column_is_null(0)) {
      if (hops == 0) return std::optional<std::string>{};
      return std::optional<std::string>{current};
    }
    std::string next = st->column_text(0);
    // A link to itself or a longer loop has no end. Up to MERGE_CHAIN_LIMIT links are followed;
    // one more gives none, and the rows stay where they are.
    if (hops == MERGE_CHAIN_LIMIT || next == current) return std::optional<std::string>{};
    current = std::move(next);
  }
}

// Only reads, and searches from both sides: touched rows that now sit on a merged patient, and
// patients whose merge link was touched, with all their live rows, touched or not.
DbResult<MergeRedirects> collect_merge_redirects(Connection& conn, const TouchedRowsByTable& touched) {
  MergeRedirects out;
  for (std::string_view table : PATIENT_REFERENCING_TABLES) {
    const auto* rows = rows_of(touched, table);
    if (!rows) continue;
    for (const TouchedRow& row : *rows) {
      if (!names_patient(row)) continue;
      auto patient = live_patient_of(conn, table, row.row_id);
      if (!patient) return std::unexpected(patient.error());
      if (!*patient) continue;
      auto survivor = follow_merge_chain(conn, **patient);
      if (!survivor) return std::unexpected(survivor.error());
      if (*survivor) out.rows.push_back({std::string(table), row.row_id, **survivor});
    }
  }
  if (const auto* phones = rows_of(touched, "patient_phones")) {
    for (const TouchedRow& row : *phones) {
      if (!names_patient(row)) continue;
      auto patient = live_patient_of(conn, "patient_phones", row.row_id);
      if (!patient) return std::unexpected(patient.error());
      if (!*patient) continue;
      auto survivor = follow_merge_chain(conn, **patient);
      if (!survivor) return std::unexpected(survivor.error());
      if (*survivor) out.phones.push_back({row.row_id, **survivor});
    }
  }
  if (const auto* patients = rows_of(touched, "patients")) {
    for (const TouchedRow& row : *patients) {
      if (!row.columns.contains("merged_into_id")) continue;
      auto survivor = follow_merge_chain(conn, row.row_id);
      if (!survivor) return std::unexpected(survivor.error());
      if (!*survivor) continue;
      for (std::string_view table : PATIENT_REFERENCING_TABLES) {
        auto ids = live_ids_of_patient(conn, table, row.row_id);
        if (!ids) return std::unexpected(ids.error());
        for (std::string& id : *ids) out.rows.push_back({std::string(table), std::move(id), **survivor});
      }
      auto ids = live_ids_of_patient(conn, "patient_phones", row.row_id);
      if (!ids) return std::unexpected(ids.error());
      for (std::string& id : *ids) out.phones.push_back({std::move(id), **survivor});
    }
  }
  // A row can be found from both sides, as when a batch adds a row to A and merges A into B. Both
  // entries name the same survivor, because nothing is written in between, so one is dropped.
  sort_unique(out.rows);
  sort_unique(out.phones);
  return out;
}

// Adds to `reparented` without setting it to zero first, counting phones deleted as duplicates as
// well as moved rows. The scope is opened and closed even when there is nothing to move.
DbResult<void> apply_merge_redirects(Db& db, WriteTx& tx, const MergeRedirects& redirects,
                                     std::uint32_t& reparented) {
  return hooks::with_hook_write_scope(db, tx, WriteSource::Merge, [&](WriteTx& local) -> DbResult<void> {
    for (const RowRedirect& r : redirects.rows) {
      auto changed = update_row(local, r.table, r.row_id, {{"patient_id", r.survivor_id}});
      // Ends only the writes: the scope is still closed before this error reaches the caller.
      if (!changed) return std::unexpected(changed.error());
      if (*changed) ++reparented;
    }
    for (const PhoneMove& m : redirects.phones) {
      auto changed = move_phone(local, m);
      if (!changed) return std::unexpected(changed.error());
      if (*changed) ++reparented;
    }
    return {};
  });
}

}  // namespace vx::db
