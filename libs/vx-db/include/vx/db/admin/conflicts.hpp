#pragma once
// What merges left for a person to review, as read back: the readable label
// of a record named by a conflict, the open schedule conflicts with both
// appointments and whether they still clash, the four counts behind the
// review screen and its badge, and the row readers of the overwritten-values
// and number-conflict queries. Only reads; the sync engine writes the rows
// and the conflict commands write the resolutions. Every query runs on the
// reading connection: functions taking the handle lock it themselves, those
// taking a connection run on the one their caller holds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

// The summary of one appointment of a schedule conflict; only the id when
// the appointment no longer exists.
struct ConflictAppointment {
  std::string id;
  std::optional<std::string> patient;  // Arabic name, else English, else the walk-in name
  std::optional<std::string> doctor;   // Arabic name, else English
  std::optional<std::string> chair;    // Arabic name, else English
  std::optional<std::int64_t> start_at;
  std::optional<std::int64_t> end_at;
  std::optional<std::string> status;
  bool operator==(const ConflictAppointment&) const = default;
};

// One open schedule conflict.
struct ScheduleConflict {
  std::string id;
  std::string conflict_on;  // "doctor", "chair", "both"; empty when unset
  ConflictAppointment a;
  ConflictAppointment b;
  bool still_overlapping = false;
};

// What waits for review; each keeps the low 32 bits of its count.
struct ConflictCounts {
  std::uint32_t overwritten = 0;  // values lost in the last 30 days
  std::uint32_t schedule = 0;     // open schedule conflicts that still clash
  std::uint32_t numbers = 0;      // open number conflicts
  std::uint32_t duplicates = 0;   // open duplicate pairs of two live patients
  bool operator==(const ConflictCounts&) const = default;
};

// The newest lost values, at most ?1 of them; read by next_overwritten_row.
inline constexpr std::string_view OVERWRITTEN_QUERY =
    "SELECT a.id, a.tbl, a.row_id, a.field, a.old_value, a.created_at, a.created_by_device "
    "FROM audit_log a WHERE a.op = 'conflict_lost' ORDER BY a.created_at DESC LIMIT ?1";

// The open number conflicts, oldest first (those made at one time by id);
// read by next_number_conflict_row.
inline constexpr std::string_view NUMBER_CONFLICTS_QUERY =
    "SELECT id, series, number, record_ids, resolution FROM number_conflicts "
    "WHERE status = 'open' AND deleted_at IS NULL ORDER BY created_at, id";

// One row of OVERWRITTEN_QUERY.
struct OverwrittenRow {
  std::string id;
  std::string table;
  std::string row_id;
  std::optional<std::string> field;
  std::optional<std::string> old_value;  // the losing value as JSON text
  std::int64_t created_at = 0;
  std::string created_by_device;
};

// One row of NUMBER_CONFLICTS_QUERY.
struct NumberConflictRow {
  std::string id;
  std::optional<std::string> series;
  std::optional<std::string> number;
  std::optional<std::string> record_ids;
  std::optional<std::string> resolution;
};

// A readable name for the record `row_id` of `table`: the patient's file
// number and name, the invoice number, the setting's key, the phone, or the
// appointment's name and UTC start; the table, a blank and the id's first 8
// characters when none of these gives a non-blank text. Never fails.
std::string conflict_record_label(Connection& conn, std::string_view table, std::string_view row_id);

// Every open, live schedule conflict, by the first appointment's start (none
// last; ties in the order read). Holds the reading connection throughout.
DbResult<std::vector<ScheduleConflict>> list_schedule_conflicts(Db& db);

// The four counts: the schedule listing first, then the other three under a
// second hold of the reading connection, so they are not one snapshot.
DbResult<ConflictCounts> conflict_counts(Db& db);

// The next row of OVERWRITTEN_QUERY, or none at the end; a NULL or value of
// another type in a column is an error.
DbResult<std::optional<OverwrittenRow>> next_overwritten_row(Statement& st);

// The next row of NUMBER_CONFLICTS_QUERY, or none at the end.
DbResult<std::optional<NumberConflictRow>> next_number_conflict_row(Statement& st);

}  // namespace vx::db
