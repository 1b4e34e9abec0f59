#include "vx/db/scheduling/appointments.hpp"

#include <limits>

#include "vx/db/store/column_read.hpp"
#include "vx/core/civil_date.hpp"
#include "vx/core/phone.hpp"
#include "vx/db/store/settings.hpp"

namespace vx::db {

namespace {

constexpr std::string_view kStatusWords[] = {"booked", "arrived", "in_chair", "done", "no_show", "cancelled"};

}  // namespace

std::string_view appointment_status_text(AppointmentStatus s) { return kStatusWords[static_cast<std::size_t>(s)]; }

std::optional<AppointmentStatus> parse_appointment_status(std::string_view text) {
  for (AppointmentStatus s : ALL_APPOINTMENT_STATUSES)
    if (appointment_status_text(s) == text) return s;
  return std::nullopt;
}

bool is_closed_status(AppointmentStatus s) {
  return s == AppointmentStatus::Done || s == AppointmentStatus::NoShow || s == AppointmentStatus::Cancelled;
}

std::optional<std::string> display_phone(const std::optional<std::string>& phone) {
  if (!phone) return std::nullopt;
  auto n = vx::core::normalize_phone(*phone);
  if (!n) return phone;
  return n->national;
}

const std::string_view APPOINTMENT_SELECT =
    "SELECT a.id, a.kind, a.status, a.patient_id, p.file_number, p.name_ar, p.name_en, "
    "(SELECT e164 FROM patient_phones ph WHERE ph.patient_id = p.id AND ph.deleted_at IS NULL "
    "ORDER BY ph.sort LIMIT 1), "
    "a.walkin_name, a.walkin_phone, a.doctor_id, a.chair_id, a.start_at, a.end_at, a.duration_min, "
    "a.procedure_id, a.reason, a.notes, a.arrived_at, a.in_chair_at, a.done_at, a.no_show_at, a.cancelled_at, "
    "a.cancel_reason, a.queue_rank, a.reminder_sent_at, a.follow_up_of, p.deleted_at IS NOT NULL "
    "FROM appointments a LEFT JOIN patients p ON p.id = a.patient_id";

DbResult<AppointmentRow> map_appointment_row(const Statement& st, const vx::core::TimeZone& zone) {
  using namespace column_read;
  AppointmentRow r;
  // Each read either fills its field or ends the mapping with its error.
  std::optional<DbError> err;
  auto text = [&](int col, std::optional<std::string>& out) {
    if (err) return;
    auto v = nonempty_text(st, col);
    if (!v) err = v.error();
    else out = std::move(*v);
  };
  auto integer = [&](int col, std::optional<std::int64_t>& out) {
    if (err) return;
    auto v = optional_int(st, col);
    if (!v) err = v.error();
    else out = *v;
  };

  integer(12, r.start_at);
  if (err) return std::unexpected(*err);
  if (r.start_at) {
    auto local = vx::core::utc_ms_to_local_date_minute(zone, *r.start_at);
    r.date = vx::core::date_to_text(local.date);
    r.start_min = local.minute;
  }
  auto patient_id = optional_text(st, 3);
  if (!patient_id) return std::unexpected(patient_id.error());
  auto id = required_text(st, 0);
  if (!id) return std::unexpected(id.error());
  r.id = std::move(*id);

  std::optional<std::string> kind, status;
  text(1, kind);
  text(2, status);
  if (err) return std::unexpected(*err);
  r.kind = kind == "walk_in" ? AppointmentKind::WalkIn : AppointmentKind::Booked;
  r.status = status ? parse_appointment_status(*status).value_or(AppointmentStatus::Booked) : AppointmentStatus::Booked;

  if (*patient_id) {
    AppointmentPatient p;
    p.id = std::move(**patient_id);
    integer(4, p.file_number);
    text(5, p.name_ar);
    text(6, p.name_en);
    if (!err) {
      auto phone = optional_text(st, 7);
      if (!phone) return std::unexpected(phone.error());
      p.phone = display_phone(*phone);
    }
    r.patient = std::move(p);
  }
  text(8, r.walkin_name);
  text(9, r.walkin_phone);
  r.walkin_phone = display_phone(r.walkin_phone);
  text(10, r.doctor_id);
  text(11, r.chair_id);
  integer(13, r.end_at);
  std::optional<std::int64_t> duration;
  integer(14, duration);
  if (err) return std::unexpected(*err);
  // The duration is a 32-bit count: a stored value outside it is as wrong as text.
  if (duration && (*duration < 0 || *duration > std::numeric_limits<std::uint32_t>::max()))
    return std::unexpected(type_error("duration out of range"));
  r.duration_min = static_cast<std::uint32_t>(duration.value_or(0));
  text(15, r.procedure_id);
  text(16, r.reason);
  text(17, r.notes);
  integer(18, r.arrived_at);
  integer(19, r.in_chair_at);
  integer(20, r.done_at);
  integer(21, r.no_show_at);
  integer(22, r.cancelled_at);
  text(23, r.cancel_reason);
  text(24, r.queue_rank);
  integer(25, r.reminder_sent_at);
  text(26, r.follow_up_of);
  if (err) return std::unexpected(*err);
  r.patient_trashed = st.column_int64(27) != 0;
  return r;
}

DbResult<std::vector<AppointmentRow>> query_appointments(Connection& conn, std::string_view filter,
                                                         std::span<const SqlValue> params) {
  const vx::core::TimeZone zone = clinic_time_zone(conn);
  std::string sql(APPOINTMENT_SELECT);
  sql += " WHERE a.deleted_at IS NULL AND ";
  sql += filter;
  auto st = conn.cached(sql);
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (static_cast<std::size_t>(st->parameter_count()) != params.size())
    return std::unexpected(DbError(SqliteError{SqliteError::Kind::ParamCount, 0, 0, "parameter count"}));
  for (std::size_t i = 0; i < params.size(); ++i)
    if (auto b = bind_sql_value(*st, static_cast<int>(i + 1), params[i]); !b)
      return std::unexpected(db_error_from_sqlite(b.error()));
  std::vector<AppointmentRow> rows;
  for (;;) {
    auto more = column_read::step(*st);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto row = map_appointment_row(*st, zone);
    if (!row) return std::unexpected(row.error());
    rows.push_back(std::move(*row));
  }
  return rows;
}

DbResult<AppointmentRow> load_appointment(Connection& conn, std::string_view id) {
  const SqlValue params[] = {std::string(id)};
  auto rows = query_appointments(conn, "a.id = ?1", params);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::unexpected(DbError::not_found());
  return std::move(rows->front());
}

DbResult<std::vector<AppointmentRow>> list_appointments_between(Connection& conn, std::string_view from_date,
                                                                std::string_view to_date) {
  const vx::core::TimeZone zone = clinic_time_zone(conn);
  auto invalid = [] { return std::unexpected(DbError::validation("invalid_date")); };
  auto from = vx::core::parse_date_text(from_date);
  auto to = vx::core::parse_date_text(to_date);
  if (!from || !to) return invalid();
  auto lower = vx::core::local_day_bounds_ms(zone, *from);
  auto upper = vx::core::local_day_bounds_ms(zone, *to);
  if (!lower || !upper) return invalid();
  const SqlValue params[] = {lower->start_ms, upper->end_ms};
  return query_appointments(conn, "a.start_at >= ?1 AND a.start_at < ?2 ORDER BY a.start_at, a.id", params);
}

}  // namespace vx::db
