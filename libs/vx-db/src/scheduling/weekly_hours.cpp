/*
 * Replaces a doctor's weekly working hours by comparing the wanted intervals with the stored rows,
 * so intervals that stay the same keep their rows and ids. The check of the whole week comes
 * before the first read, and the soft deletes and inserts then run in the caller's transaction.
 * Reading the week back goes through a reader connection instead.
 */
#include "vx/db/scheduling/weekly_hours.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "vx/db/store/column_read.hpp"
#include "vx/core/ids.hpp"
#include "vx/core/schedule.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

struct StoredInterval {
  std::string id;
  std::int64_t weekday = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;

  // The doctor is not compared, since the rows come from a query for one doctor.
  bool same_as(const WorkInterval& w) const { return weekday == w.weekday && start == w.start && end == w.end; }
};

// The query sets no order, so callers must not rely on one.
DbResult<std::vector<StoredInterval>> read_live_rows(Connection& conn, std::string_view doctor_id) {
  using namespace column_read;
  auto st = conn.prepare(
      "SELECT id, weekday, start_min, end_min FROM doctor_schedules WHERE doctor_id = ?1 AND deleted_at IS NULL");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, doctor_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  std::vector<StoredInterval> rows;
  for (;;) {
    auto more = step(*st);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto id = required_text(*st, 0);
    if (!id) return std::unexpected(id.error());
    auto weekday = required_int(*st, 1);
    if (!weekday) return std::unexpected(weekday.error());
    auto start = required_int(*st, 2);
    if (!start) return std::unexpected(start.error());
    auto end = required_int(*st, 3);
    if (!end) return std::unexpected(end.error());
    rows.push_back({std::move(*id), *weekday, *start, *end});
  }
  return rows;
}

}  // namespace

// An interval is never updated in place: changing 540-1020 to 540-960 on one weekday soft-deletes
// the old row and inserts a new one. An empty week that passes the check soft-deletes every live
// row.
DbResult<void> set_weekly_hours(WriteTx& tx, std::string_view doctor_id, std::span<const WorkInterval> week) {
  if (auto fault = vx::core::check_weekly_hours(week))
    return std::unexpected(DbError::validation(
        *fault == vx::core::WeeklyHoursFault::InvalidHours ? "invalid_hours" : "overlapping_hours"));
  auto rows = read_live_rows(tx.conn, doctor_id);
  if (!rows) return std::unexpected(rows.error());

  // The row each new interval keeps: of equal live rows (two devices adding
  // the same interval before they sync) the smallest id, which every device
  // picks alike; the others go with the rows no interval keeps.
  std::vector<const StoredInterval*> kept(week.size(), nullptr);
  // kept holds pointers into rows, so rows must not grow or move from here on. With ids a and b
  // both storing the wanted interval, kept points to a, and b is deleted below.
  for (std::size_t i = 0; i < week.size(); ++i)
    for (const auto& row : *rows)
      if (row.same_as(week[i]) && (!kept[i] || row.id < kept[i]->id)) kept[i] = &row;

  for (const auto& row : *rows) {
    if (std::find(kept.begin(), kept.end(), &row) != kept.end()) continue;
    if (auto r = soft_delete_row(tx, "doctor_schedules", row.id); !r) return std::unexpected(r.error());
  }
  for (std::size_t i = 0; i < week.size(); ++i) {
    if (kept[i]) continue;
    const ColumnValues columns = {
        {"doctor_id", std::string(doctor_id)},
        {"weekday", std::int64_t{week[i].weekday}},
        {"start_min", std::int64_t{week[i].start}},
        {"end_min", std::int64_t{week[i].end}},
    };
    if (auto r = insert_row(tx, "doctor_schedules", vx::core::new_uuid7_text(), columns); !r)
      return std::unexpected(r.error());
  }
  return {};
}

DbResult<std::vector<WorkInterval>> list_weekly_hours(Db& db, std::string_view doctor_id) {
  auto conn = db.lock_reader();
  return read_weekly_hours(*conn, doctor_id);
}

}  // namespace vx::db
