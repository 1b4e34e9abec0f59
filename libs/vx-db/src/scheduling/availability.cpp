#include "vx/db/scheduling/availability.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <limits>

#include "vx/db/store/column_read.hpp"
#include "vx/core/civil_date.hpp"

namespace vx::db {

namespace {

using vx::core::CivilDate;

constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();

bool read_u32(const nlohmann::json& j, std::uint32_t& out) {
  if (!j.is_number_unsigned()) return false;
  auto v = j.get<std::uint64_t>();
  if (v > kU32) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

// A list of {start, end} objects (other keys ignored) or [start, end] pairs;
// empty when the text is no such list.
std::vector<MinuteRange> parse_intervals(const std::optional<std::string>& text) {
  if (!text) return {};
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_array()) return {};
  std::vector<MinuteRange> out;
  for (const auto& e : j) {
    MinuteRange r;
    if (e.is_object()) {
      auto s = e.find("start");
      auto t = e.find("end");
      if (s == e.end() || t == e.end() || !read_u32(*s, r.start) || !read_u32(*t, r.end)) return {};
    } else if (e.is_array() && e.size() == 2) {
      if (!read_u32(e[0], r.start) || !read_u32(e[1], r.end)) return {};
    } else {
      return {};
    }
    out.push_back(r);
  }
  return out;
}

unsigned iso_weekday(const CivilDate& d) {
  namespace chr = std::chrono;
  const chr::year_month_day ymd{chr::year{d.year}, chr::month{d.month}, chr::day{d.day}};
  return chr::weekday{chr::sys_days{ymd}}.iso_encoding();
}

// An exception with its dates read once for the whole range.
struct DatedException {
  const ScheduleException* ex;
  CivilDate from;
  CivilDate to;
};

DayHours from_exception(const ScheduleException& ex, DayHours::Kind off_kind) {
  if (ex.kind == ExceptionKind::Off) return DayHours{off_kind, {}};
  return DayHours{DayHours::Kind::Working, vx::core::merge_intervals(ex.intervals)};
}

}  // namespace

std::vector<std::uint8_t> read_weekend_days(Connection& conn) {
  const std::vector<std::uint8_t> fallback{5};
  auto st = conn.prepare("SELECT value FROM org_settings WHERE key = 'weekend_days' AND deleted_at IS NULL");
  if (!st) return fallback;
  auto row = st->step();
  if (!row || !*row || st->column_storage(0) != StorageClass::Text) return fallback;
  auto j = nlohmann::json::parse(st->column_text(0), nullptr, false);
  if (j.is_discarded() || !j.is_array()) return fallback;
  std::vector<std::uint8_t> days;
  for (const auto& e : j) {
    if (!e.is_number_unsigned() || e.get<std::uint64_t>() > 255) return fallback;
    days.push_back(static_cast<std::uint8_t>(e.get<std::uint64_t>()));
  }
  return days;
}

DbResult<std::vector<WorkInterval>> read_weekly_hours(Connection& conn, std::string_view doctor_id) {
  using namespace column_read;
  auto st = conn.prepare(
      "SELECT weekday, start_min, end_min FROM doctor_schedules WHERE doctor_id = ?1 AND deleted_at IS NULL "
      "ORDER BY weekday, start_min");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, doctor_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  std::vector<WorkInterval> rows;
  for (;;) {
    auto more = step(*st);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto weekday = required_unsigned(*st, 0, 255);
    if (!weekday) return std::unexpected(weekday.error());
    auto start = required_unsigned(*st, 1, kU32);
    if (!start) return std::unexpected(start.error());
    auto end = required_unsigned(*st, 2, kU32);
    if (!end) return std::unexpected(end.error());
    rows.push_back({static_cast<std::uint8_t>(*weekday), static_cast<std::uint32_t>(*start),
                    static_cast<std::uint32_t>(*end)});
  }
  return rows;
}

DbResult<std::vector<ScheduleException>> list_schedule_exceptions(Connection& conn, std::string_view from,
                                                                  std::string_view to) {
  using namespace column_read;
  auto st = conn.prepare(
      "SELECT id, doctor_id, date_from, date_to, kind, intervals, reason FROM schedule_exceptions "
      "WHERE deleted_at IS NULL AND date_to >= ?1 AND date_from <= ?2 ORDER BY date_from");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  SqliteResult<void> b = st->bind_text(1, from);
  if (b) b = st->bind_text(2, to);
  if (!b) return std::unexpected(db_error_from_sqlite(b.error()));
  std::vector<ScheduleException> rows;
  for (;;) {
    auto more = step(*st);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    ScheduleException ex;
    auto id = required_text(*st, 0);
    if (!id) return std::unexpected(id.error());
    auto doctor = optional_text(*st, 1);
    if (!doctor) return std::unexpected(doctor.error());
    auto date_from = required_text(*st, 2);
    if (!date_from) return std::unexpected(date_from.error());
    auto date_to = required_text(*st, 3);
    if (!date_to) return std::unexpected(date_to.error());
    auto kind = required_text(*st, 4);
    if (!kind) return std::unexpected(kind.error());
    auto intervals = optional_text(*st, 5);
    if (!intervals) return std::unexpected(intervals.error());
    auto reason = optional_text(*st, 6);
    if (!reason) return std::unexpected(reason.error());
    ex.id = std::move(*id);
    ex.doctor_id = std::move(*doctor);
    ex.date_from = std::move(*date_from);
    ex.date_to = std::move(*date_to);
    ex.kind = *kind == "custom" ? ExceptionKind::Custom : ExceptionKind::Off;
    ex.intervals = parse_intervals(*intervals);
    ex.reason = std::move(*reason);
    rows.push_back(std::move(ex));
  }
  return rows;
}

DbResult<Availability> doctor_availability(Connection& conn, std::span<const std::string> doctor_ids,
                                           std::string_view from, std::string_view to,
                                           std::span<const std::uint8_t> weekend_days) {
  auto first = vx::core::parse_date_text(from);
  auto last = vx::core::parse_date_text(to);
  if (!first || !last) return std::unexpected(DbError::validation("invalid_date"));

  auto exceptions = list_schedule_exceptions(conn, from, to);
  if (!exceptions) return std::unexpected(exceptions.error());
  std::vector<DatedException> dated;
  for (const auto& ex : *exceptions) {
    auto f = vx::core::parse_date_text(ex.date_from);
    auto t = vx::core::parse_date_text(ex.date_to);
    if (f && t) dated.push_back({&ex, *f, *t});
  }
  std::map<std::string, std::vector<WorkInterval>> weekly;
  for (const auto& id : doctor_ids) {
    if (weekly.contains(id)) continue;
    auto hours = read_weekly_hours(conn, id);
    if (!hours) return std::unexpected(hours.error());
    weekly.emplace(id, std::move(*hours));
  }

  Availability result;
  for (CivilDate day = *first; day <= *last;) {
    const unsigned weekday = iso_weekday(day);
    bool weekend = false;
    for (std::uint8_t w : weekend_days) weekend = weekend || w == weekday;
    std::map<std::string, DayHours> doctors;
    for (const auto& id : doctor_ids) {
      const DatedException* own = nullptr;
      const DatedException* clinic = nullptr;
      for (const auto& d : dated) {
        if (d.from > day || day > d.to) continue;
        if (!d.ex->doctor_id) {
          if (!clinic) clinic = &d;
        } else if (*d.ex->doctor_id == id && !own) {
          own = &d;
        }
      }
      DayHours hours;
      if (own) {
        hours = from_exception(*own->ex, DayHours::Kind::DoctorOff);
      } else if (clinic) {
        hours = from_exception(*clinic->ex, DayHours::Kind::ClinicClosed);
      } else if (weekend) {
        hours = DayHours{DayHours::Kind::ClinicClosed, {}};
      } else {
        std::vector<MinuteRange> ranges;
        for (const auto& w : weekly[id])
          if (w.weekday == weekday) ranges.push_back({w.start, w.end});
        hours = ranges.empty() ? DayHours{DayHours::Kind::DoctorOff, {}}
                               : DayHours{DayHours::Kind::Working, vx::core::merge_intervals(ranges)};
      }
      doctors[id] = std::move(hours);
    }
    result.emplace(vx::core::date_to_text(day), std::move(doctors));
    auto next = vx::core::date_add_days(day, 1);
    if (!next) return std::unexpected(DbError::validation("invalid_date"));
    day = *next;
  }
  return result;
}

}  // namespace vx::db
