/*
 * Lists open schedule conflicts with both appointments, counts the open work of each kind, names
 * the records involved and decodes the rows of two conflict queries. list_schedule_conflicts and
 * conflict_counts lock a reader themselves, while the other functions use the connection or
 * statement they are given. A schedule conflict stays listed while its row is open, but it counts
 * only while its two appointments still overlap. Labels never fail: whatever goes wrong in a
 * lookup ends in a label built from the table name and the id.
 */
#include "vx/db/admin/conflicts.hpp"

#include <algorithm>
#include <limits>

#include "vx/db/store/column_read.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

namespace cr = column_read;

// Pairs a table with the query that names one of its rows. In the patients query a missing file
// number makes the whole prefix NULL, which coalesce turns into nothing; file number 12 gives a
// label that starts with "12 - ".
struct LabelRule {
  std::string_view table;
  std::string_view query;
};

// Chosen by the exact table name; each takes the row id and reads one text.
// Neither deleted nor merged records are filtered: they still get their name.
constexpr LabelRule kLabelRules[] = {
    {"patients",
     "SELECT coalesce(CAST(file_number AS TEXT) || ' - ', '') || coalesce(name_ar, name_en, '') FROM patients "
     "WHERE id = ?1"},
    {"invoices", "SELECT invoice_number FROM invoices WHERE id = ?1"},
    {"org_settings", "SELECT key FROM org_settings WHERE id = ?1"},
    {"patient_phones", "SELECT e164 FROM patient_phones WHERE id = ?1"},
    {"appointments",
     "SELECT coalesce(p.name_ar, p.name_en, a.walkin_name, '') || ' ' || "
     "coalesce(datetime(a.start_at / 1000, 'unixepoch'), '') "
     "FROM appointments a LEFT JOIN patients p ON p.id = a.patient_id WHERE a.id = ?1"},
};

// The rule's text when it is there and not blank; any failure is no text.
std::optional<std::string> rule_label(Connection& conn, std::string_view table, std::string_view row_id) {
  const auto rule = std::ranges::find(kLabelRules, table, &LabelRule::table);
  if (rule == std::end(kLabelRules)) return std::nullopt;
  auto st = conn.cached(rule->query);
  // Errors are dropped here on purpose of the result type: the caller gets no text and falls back
  // to the table name and id, so one unreadable record does not stop a listing.
  if (!st || !st->bind_text(1, row_id)) return std::nullopt;
  auto row = st->step();
  if (!row || !*row || st->column_is_null(0)) return std::nullopt;
  std::string value = st->column_text(0);
  // Trimming only decides whether the text is blank; the value is returned untrimmed. An
  // appointment with neither a name nor a start yields a single space and so counts as blank.
  if (trim_white_space(value).empty()) return std::nullopt;
  return value;
}

// The first `n` characters of UTF-8 `text`, whole characters only, so that an
// odd id from another device never leaves a cut sequence in the label.
std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < n; ++count) {
    // Steps over one lead byte, then over its continuation bytes, which have the form 10xxxxxx.
    // Eight two-byte letters therefore give 16 bytes, and a text shorter than n characters is
    // returned whole.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

// The left joins keep an appointment that has no patient, doctor or chair.
// load_conflict_appointment reads the columns by position, 0 to 5, so a change of their order must
// be made in both places.
constexpr std::string_view kAppointmentSummary =
    "SELECT coalesce(p.name_ar, p.name_en, a.walkin_name), coalesce(d.name_ar, d.name_en), "
    "coalesce(ch.name_ar, ch.name_en), a.start_at, a.end_at, a.status FROM appointments a "
    "LEFT JOIN patients p ON p.id = a.patient_id LEFT JOIN doctors d ON d.id = a.doctor_id "
    "LEFT JOIN chairs ch ON ch.id = a.chair_id WHERE a.id = ?1";

DbResult<ConflictAppointment> load_conflict_appointment(Connection& conn, const std::string& id) {
  ConflictAppointment out;
  out.id = id;
  auto st = conn.cached(kAppointmentSummary);
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, id));
  auto row = cr::step(*st);
  if (!row) return std::unexpected(row.error());
  // A missing appointment is not an error: the result carries only its id, and without a status
  // and times it can never count as overlapping.
  if (!*row) return out;
  auto patient = cr::optional_text(*st, 0);
  if (!patient) return std::unexpected(patient.error());
  auto doctor = cr::optional_text(*st, 1);
  if (!doctor) return std::unexpected(doctor.error());
  auto chair = cr::optional_text(*st, 2);
  if (!chair) return std::unexpected(chair.error());
  auto start = cr::optional_int(*st, 3);
  if (!start) return std::unexpected(start.error());
  auto end = cr::optional_int(*st, 4);
  if (!end) return std::unexpected(end.error());
  auto status = cr::optional_text(*st, 5);
  if (!status) return std::unexpected(status.error());
  out.patient = std::move(*patient);
  out.doctor = std::move(*doctor);
  out.chair = std::move(*chair);
  out.start_at = *start;
  out.end_at = *end;
  out.status = std::move(*status);
  return out;
}

// Requiring both times here is what lets still_overlapping dereference them after this test.
bool active(const ConflictAppointment& a) {
  static constexpr std::string_view kActive[] = {"booked", "arrived", "in_chair", "done"};
  return a.status && std::ranges::find(kActive, *a.status) != std::end(kActive) && a.start_at && a.end_at;
}

// Doctor, chair and deletion are not looked at again: the row itself says
// what the two shared when they were found.
bool still_overlapping(const ConflictAppointment& a, const ConflictAppointment& b) {
  // Touching ends do not overlap: 9:00 to 9:30 and 9:30 to 10:00 give false, because 9:30 < 9:30
  // fails, while an end of 9:31 in the first gives true.
  return active(a) && active(b) && *a.start_at < *b.end_at && *b.start_at < *a.end_at;
}

// Takes a query without parameters whose first column is the count. An aggregate without GROUP BY
// yields one row even over an empty table, so a missing row is reported as an error, not as zero.
DbResult<std::uint32_t> count_query(Connection& conn, std::string_view sql) {
  auto st = conn.cached(sql);
  VX_DB_CHECK(st);
  auto row = cr::step(*st);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(cr::type_error("count gave no row"));
  auto n = cr::required_int(*st, 0);
  if (!n) return std::unexpected(n.error());
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(*n));
}

constexpr std::string_view kOpenScheduleConflicts =
    "SELECT id, appointment_a_id, appointment_b_id, conflict_on FROM schedule_conflicts "
    "WHERE status = 'open' AND deleted_at IS NULL";

// strftime gives seconds, and 30*86400 is 2592000 seconds, or thirty days; the factor 1000 brings
// the bound to the milliseconds of created_at. The window slides with the clock, so an entry
// leaves the count by age alone.
constexpr std::string_view kRecentLostCount =
    "SELECT count(*) FROM audit_log WHERE op = 'conflict_lost' AND "
    "created_at > (strftime('%s','now') - 30*86400) * 1000";

constexpr std::string_view kOpenNumberCount =
    "SELECT count(*) FROM number_conflicts WHERE status = 'open' AND deleted_at IS NULL";

// The inner joins drop a pair as soon as either patient is deleted or merged, even while the
// candidate row itself is still open.
constexpr std::string_view kOpenDuplicateCount =
    "SELECT count(*) FROM duplicate_candidates d "
    "JOIN patients a ON a.id = d.patient_a_id AND a.deleted_at IS NULL AND a.merged_into_id IS NULL "
    "JOIN patients b ON b.id = d.patient_b_id AND b.deleted_at IS NULL AND b.merged_into_id IS NULL "
    "WHERE d.status = 'open' AND d.deleted_at IS NULL";

}  // namespace

// The fallback for a table chairs and an id abcdefghij is "chairs abcdefgh".
std::string conflict_record_label(Connection& conn, std::string_view table, std::string_view row_id) {
  if (auto label = rule_label(conn, table, row_id)) return std::move(*label);
  std::string out(table);
  out.push_back(' ');
  out.append(first_chars(row_id, 8));
  return out;
}

// Holds one reader from the first query to the return, so the pairs and their appointments are all
// read through the same connection.
DbResult<std::vector<ScheduleConflict>> list_schedule_conflicts(Db& db) {
  auto conn = db.lock_reader();
  struct Pair {
    std::string id, a, b;
    std::optional<std::string> on;
  };
  // The pairs are collected first so that the listing statement is finished before the appointment
  // queries run on its connection.
  std::vector<Pair> pairs;
  {
    auto st = conn->cached(kOpenScheduleConflicts);
    VX_DB_CHECK(st);
    for (;;) {
      auto row = cr::step(*st);
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      auto id = cr::required_text(*st, 0);
      if (!id) return std::unexpected(id.error());
      auto a = cr::required_text(*st, 1);
      if (!a) return std::unexpected(a.error());
      auto b = cr::required_text(*st, 2);
      if (!b) return std::unexpected(b.error());
      auto on = cr::optional_text(*st, 3);
      if (!on) return std::unexpected(on.error());
      pairs.push_back({std::move(*id), std::move(*a), std::move(*b), std::move(*on)});
    }
  }
  std::vector<ScheduleConflict> out;
  out.reserve(pairs.size());
  for (auto& p : pairs) {
    auto a = load_conflict_appointment(*conn, p.a);
    if (!a) return std::unexpected(a.error());
    auto b = load_conflict_appointment(*conn, p.b);
    if (!b) return std::unexpected(b.error());
    // Computed before the two appointments are moved into the result. A pair that no longer
    // overlaps is still listed, with this flag false.
    const bool overlapping = still_overlapping(*a, *b);
    out.push_back({std::move(p.id), p.on.value_or(""), std::move(*a), std::move(*b), overlapping});
  }
  // Orders by the start of the first appointment. One without a start gets the largest integer and
  // goes last, and the stable sort leaves equal starts in the order they were read.
  std::ranges::stable_sort(out, {}, [](const ScheduleConflict& c) {
    return c.a.start_at.value_or(std::numeric_limits<std::int64_t>::max());
  });
  return out;
}

DbResult<ConflictCounts> conflict_counts(Db& db) {
  ConflictCounts counts;
  // Runs before this function locks a reader, because the listing takes and releases its own. The
  // schedule count and the three counts below are thus read under separate locks, and a write in
  // between may show in the later ones only.
  auto listing = list_schedule_conflicts(db);
  if (!listing) return std::unexpected(listing.error());
  counts.schedule = static_cast<std::uint32_t>(std::ranges::count_if(*listing, &ScheduleConflict::still_overlapping));

  auto conn = db.lock_reader();
  auto overwritten = count_query(*conn, kRecentLostCount);
  if (!overwritten) return std::unexpected(overwritten.error());
  auto numbers = count_query(*conn, kOpenNumberCount);
  if (!numbers) return std::unexpected(numbers.error());
  auto duplicates = count_query(*conn, kOpenDuplicateCount);
  if (!duplicates) return std::unexpected(duplicates.error());
  counts.overwritten = *overwritten;
  counts.numbers = *numbers;
  counts.duplicates = *duplicates;
  return counts;
}

// Steps the statement once and decodes the row; an empty optional means the rows have ended, which
// is distinct from an error. The query must select id, table, row id, field, old value, creation
// time and device, in that order.
DbResult<std::optional<OverwrittenRow>> next_overwritten_row(Statement& st) {
  auto row = cr::step(st);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<OverwrittenRow>{};
  OverwrittenRow r;
  auto id = cr::required_text(st, 0);
  if (!id) return std::unexpected(id.error());
  auto table = cr::required_text(st, 1);
  if (!table) return std::unexpected(table.error());
  auto row_id = cr::required_text(st, 2);
  if (!row_id) return std::unexpected(row_id.error());
  auto field = cr::optional_text(st, 3);
  if (!field) return std::unexpected(field.error());
  auto old_value = cr::optional_text(st, 4);
  if (!old_value) return std::unexpected(old_value.error());
  auto created_at = cr::required_int(st, 5);
  if (!created_at) return std::unexpected(created_at.error());
  auto device = cr::required_text(st, 6);
  if (!device) return std::unexpected(device.error());
  r.id = std::move(*id);
  r.table = std::move(*table);
  r.row_id = std::move(*row_id);
  r.field = std::move(*field);
  r.old_value = std::move(*old_value);
  r.created_at = *created_at;
  r.created_by_device = std::move(*device);
  return std::optional<OverwrittenRow>{std::move(r)};
}

// Follows the same protocol as next_overwritten_row: one step for each call, and an empty optional
// at the end.
DbResult<std::optional<NumberConflictRow>> next_number_conflict_row(Statement& st) {
  auto row = cr::step(st);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<NumberConflictRow>{};
  NumberConflictRow r;
  auto id = cr::required_text(st, 0);
  if (!id) return std::unexpected(id.error());
  r.id = std::move(*id);
  // Maps columns 1 to 4 to the members by position: column 2 goes to texts[1], the number. The
  // order here must follow that of the query.
  std::optional<std::string>* const texts[] = {&r.series, &r.number, &r.record_ids, &r.resolution};
  for (int col = 1; col <= 4; ++col) {
    auto v = cr::optional_text(st, col);
    if (!v) return std::unexpected(v.error());
    *texts[col - 1] = std::move(*v);
  }
  return std::optional<NumberConflictRow>{std::move(r)};
}

}  // namespace vx::db
