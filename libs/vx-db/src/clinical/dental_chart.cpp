/*
 * Supplies the tooth chart: the fixed list of teeth to draw, the findings standing now or at the
 * end of a chosen clinic day, and a newest-first history of changes. Removed findings keep their
 * row with deleted_at set, so one row can serve both a past chart and two history events. The
 * dated reads turn stored UTC milliseconds into days through the clinic's time zone.
 */
#include "vx/db/clinical/dental_chart.hpp"

#include <algorithm>

#include "vx/core/civil_date.hpp"
#include "vx/core/clinic_time.hpp"
#include "vx/db/store/settings.hpp"

namespace vx::db {

namespace {

// The first instant of the clinic day after `as_of`: a finding made before it
// was on that day's chart unless it was removed before it too.
DbResult<std::int64_t> end_of_clinic_day(Connection& conn, const std::string& as_of) {
  auto date = vx::core::parse_date_text(as_of);
  if (!date) return std::unexpected(DbError::validation("invalid_date"));
  auto bounds = vx::core::local_day_bounds_ms(clinic_time_zone(conn), *date);
  if (!bounds) return std::unexpected(DbError::validation("invalid_date"));
  return bounds->end_ms;
}

}  // namespace

std::vector<ChartTooth> build_chart_meta(vx::core::ToothNumbering numbering) {
  std::vector<ChartTooth> teeth;
  teeth.reserve(vx::core::chart_teeth().size());
  for (std::uint8_t code : vx::core::chart_teeth()) {
    ChartTooth t;
    t.fdi = code;
    t.label = vx::core::tooth_short_label(code, numbering);
    t.text = vx::core::tooth_label(code, numbering);
    // Primary codes start at 50 and fold onto quadrants 1 to 4: 48 gives 4, 55 gives 5 - 4 = 1 and
    // 85 gives 4. The upper test below relies on this folding.
    t.quadrant = static_cast<std::uint8_t>(code < 50 ? code / 10 : code / 10 - 4);
    t.position = static_cast<std::uint8_t>(code % 10);
    t.upper = t.quadrant < 3;
    t.primary = code >= 50;
    t.anterior = t.position >= 1 && t.position <= 3;
    teeth.push_back(std::move(t));
  }
  return teeth;
}

DbResult<std::vector<Finding>> chart_findings(Connection& conn, std::string_view patient_id,
                                              const std::optional<std::string>& as_of) {
  if (!as_of) return findings_for_patient(conn, patient_id);
  auto bound = end_of_clinic_day(conn, *as_of);
  if (!bound) return std::unexpected(bound.error());
  // The bound is used twice but bound once. A finding added on Monday and removed on Wednesday
  // shows for Tuesday, because its removal lies after Tuesday's end, but not for Wednesday.
  static const std::string sql = std::string(FINDING_SELECT) +
                                 " WHERE patient_id = ?1 AND created_at < ?2 AND "
                                 "(deleted_at IS NULL OR deleted_at >= ?2) ORDER BY tooth_fdi, created_at";
  auto st = conn.cached(sql);
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  SqliteResult<void> b = st->bind_text(1, patient_id);
  if (b) b = st->bind_int64(2, *bound);
  if (!b) return std::unexpected(db_error_from_sqlite(b.error()));
  return collect_finding_rows(*st);
}

DbResult<std::vector<ChartEvent>> chart_history(Connection& conn, std::string_view patient_id) {
  const vx::core::TimeZone zone = clinic_time_zone(conn);
  // Removed findings are selected too, since they supply the Removed events.
  static const std::string sql = std::string(FINDING_SELECT) + " WHERE patient_id = ?1";
  auto st = conn.cached(sql);
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, patient_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto rows = collect_finding_rows(*st);
  if (!rows) return std::unexpected(rows.error());
  auto dated = [&](ChartEventKind kind, std::int64_t at, const Finding& f) {
    return ChartEvent{vx::core::date_to_text(vx::core::utc_ms_to_local_date_minute(zone, at).date), kind, at, f};
  };
  std::vector<ChartEvent> events;
  events.reserve(rows->size() * 2);
  for (const Finding& f : *rows) {
    events.push_back(dated(ChartEventKind::Added, f.created_at, f));
    if (f.deleted_at) events.push_back(dated(ChartEventKind::Removed, *f.deleted_at, f));
  }
  // With equal times the stable sort keeps a finding's Added event ahead of its Removed one.
  std::stable_sort(events.begin(), events.end(), [](const ChartEvent& a, const ChartEvent& b) { return a.at > b.at; });
  return events;
}

}  // namespace vx::db
