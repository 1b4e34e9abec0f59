// Overlapping bookings of one doctor or chair that two devices made offline,
// recorded once per pair of appointments for a person to resolve or ignore.

#include <map>

#include "hook_write_scope.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sync_hooks.hpp"

namespace vx::db {

namespace {

// One filter serves the lookup of the touched row and both halves of the overlap query, so the two
// sides of a pair are held to the same rule. It is a macro because adjacent string literals join
// at compile time.
#define VX_ACTIVE_APPOINTMENT \
  "status IN ('booked','arrived','in_chair','done') AND start_at IS NOT NULL AND end_at IS NOT NULL AND " \
  "deleted_at IS NULL"

constexpr std::string_view kActiveAppointment =
    "SELECT start_at, end_at, doctor_id, chair_id FROM appointments WHERE id = ?1 AND " VX_ACTIVE_APPOINTMENT;

// The other starts before this one ends, ends after it starts, and starts
// less than a day before it (which bounds the index range from below).
constexpr std::string_view kOverlapping =
    "SELECT id, doctor_id, chair_id FROM appointments WHERE ?4 IS NOT NULL AND doctor_id = ?4 AND "
    VX_ACTIVE_APPOINTMENT " AND id <> ?1 AND start_at < ?3 AND start_at > ?2 - 86400000 AND end_at > ?2 "
    "UNION "
    "SELECT id, doctor_id, chair_id FROM appointments WHERE ?5 IS NOT NULL AND chair_id = ?5 AND "
    VX_ACTIVE_APPOINTMENT " AND id <> ?1 AND start_at < ?3 AND start_at > ?2 - 86400000 AND end_at > ?2";

#undef VX_ACTIVE_APPOINTMENT

// The columns the two queries filter on or compare, apart from the id. An update to other columns
// alone cannot create an overlap, so it is skipped without a query. A column added to those
// queries belongs here too.
const std::set<std::string> kScheduleColumns = {"start_at", "end_at", "doctor_id", "chair_id", "status", "deleted_at"};

bool examined(const TouchedRow& row) {
  if (row.created) return true;
  for (const std::string& c : row.columns) {
    if (kScheduleColumns.contains(c)) return true;
  }
  return false;
}

using OptText = std::optional<std::string>;

OptText opt_text(const Statement& st, int col) {
  return st.column_is_null(col) ? OptText{} : OptText{st.column_text(col)};
}

// Two absent values do not match: two bookings without a chair do not share one.
bool same(const OptText& a, const OptText& b) { return a && b && *a == *b; }

// A NULL bound to ?4 or ?5 makes that half of the union return nothing, so a booking without a
// chair is compared by doctor only.
SqliteResult<void> bind_opt(Statement& st, int index, const OptText& v) {
  return v ? st.bind_text(index, *v) : st.bind_null(index);
}

using PairMap = std::map<std::pair<std::string, std::string>, std::string>;

// Reads the row as it now stands in the database, then adds each overlapping booking to `pairs`. A
// row that is gone or no longer active adds nothing. Bookings that only touch do not overlap: for
// one ending at 10:30, another starting at 10:30 fails start_at < ?3.
DbResult<void> collect_overlaps(Connection& conn, const TouchedRow& row, PairMap& pairs) {
  auto self = conn.prepare(kActiveAppointment);
  VX_DB_CHECK(self);
  VX_DB_TRY(self->bind_text(1, row.row_id));
  auto found = self->step();
  VX_DB_CHECK(found);
  if (!*found) return {};
  const std::int64_t start = self->column_int64(0), end = self->column_int64(1);
  const OptText doctor = opt_text(*self, 2), chair = opt_text(*self, 3);

  auto st = conn.cached(kOverlapping);
  VX_DB_CHECK(st);
  // After the first failed bind the rest are skipped, and the check below returns that error.
  SqliteResult<void> b = st->bind_text(1, row.row_id);
  if (b) b = st->bind_int64(2, start);
  if (b) b = st->bind_int64(3, end);
  if (b) b = bind_opt(*st, 4, doctor);
  if (b) b = bind_opt(*st, 5, chair);
  VX_DB_CHECK(b);
  struct Other {
    std::string id;
    OptText doctor, chair;
  };
  std::vector<Other> others;
  for (;;) {
    auto r = st->step();
    VX_DB_CHECK(r);
    if (!*r) break;
    others.push_back({st->column_text(0), opt_text(*st, 1), opt_text(*st, 2)});
  }
  for (const Other& o : others) {
    const bool same_doctor = same(doctor, o.doctor);
    // The query returned this row because the doctor or the chair matched, so a different doctor
    // leaves the chair as the match. UNION gives a booking that matches on both only once, and it
    // becomes "both" here.
    const std::string kind = same_doctor ? (same(chair, o.chair) ? "both" : "doctor") : "chair";
    // The smaller id goes first, so A against B and B against A share one key. When both bookings
    // were touched, the second pass overwrites the entry with the same kind instead of adding
    // another.
    auto key = row.row_id < o.id ? std::pair{row.row_id, o.id} : std::pair{o.id, row.row_id};
    pairs[std::move(key)] = kind;
  }
  return {};
}

// Inserts the pair's row unless one exists in any state; true when inserted.
DbResult<bool> record_pair(WriteTx& local, const vx::core::Uuid& org, const std::pair<std::string, std::string>& key,
                           const std::string& kind) {
  auto a = hooks::parse_uuid_any_form(key.first);
  auto b = hooks::parse_uuid_any_form(key.second);
  if (!a || !b) return std::unexpected(DbError::not_found());
  // The row id is derived from the organisation and the two appointments, so the lookup below
  // needs no other column to find an earlier record of the pair.
  const std::string id = vx::core::uuid_to_text(vx::core::pair_row_id(org, "schedconf", *a, *b));
  auto st = local.conn.prepare("SELECT 1 FROM schedule_conflicts WHERE id = ?1");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, id));
  auto row = st->step();
  VX_DB_CHECK(row);
  if (*row) return false;
  auto r = insert_row(local, "schedule_conflicts", id,
                      {{"appointment_a_id", key.first}, {"appointment_b_id", key.second}, {"conflict_on", kind},
                       {"status", std::string("open")}});
  if (!r) return std::unexpected(r.error());
  return true;
}

}  // namespace

// Overlaps are gathered for all touched rows before the first write, so each pair is recorded once
// per call. The write scope is opened only when there is something to record, and the count rises
// only for rows newly inserted.
DbResult<void> record_schedule_conflicts(Db& db, WriteTx& tx, const TouchedRowsByTable& touched,
                                         HookCounts& counts) {
  auto it = touched.find("appointments");
  if (it == touched.end()) return {};
  PairMap pairs;
  for (const TouchedRow& row : it->second) {
    if (!examined(row)) continue;
    if (auto r = collect_overlaps(tx.conn, row, pairs); !r) return r;
  }
  if (pairs.empty()) return {};
  // Parsed only after a pair was found: an unreadable organisation id does not fail a batch
  // without overlaps.
  auto org = hooks::parse_uuid_any_form(tx.org_id);
  if (!org) return std::unexpected(DbError::not_found());

  auto r = hooks::with_hook_write_scope(db, tx, WriteSource::Sync, [&](WriteTx& local) -> DbResult<void> {
    for (const auto& [key, kind] : pairs) {
      auto created = record_pair(local, *org, key, kind);
      if (!created) return std::unexpected(created.error());
      if (*created) ++counts.schedule_conflicts;
    }
    return {};
  });
  if (!r) return r;
  touch_table(tx, "schedule_conflicts");
  return {};
}

}  // namespace vx::db
