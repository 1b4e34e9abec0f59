/*
 * Decides whether a drafted appointment may be booked. The draft's clinic-local date and minute
 * become UTC instants, which are probed for overlaps by doctor, chair and patient; the doctor's
 * hours for that day are then compared in local minutes. Doctor and chair overlaps block, while
 * patient overlaps and hours problems are warnings. The public checks share check_with_slot:
 * check_booking_conflicts hands back the findings as data, and check_booking reduces them to one
 * error code or the slot's instants.
 */
#include "vx/db/scheduling/booking.hpp"

#include "vx/db/store/column_read.hpp"
#include "vx/core/civil_date.hpp"
#include "vx/core/clinic_time.hpp"
#include "vx/db/scheduling/appointments.hpp"
#include "vx/db/scheduling/availability.hpp"
#include "vx/db/store/settings.hpp"

namespace vx::db {

namespace {

// How far before the slot's start the overlap query looks for appointments. A draft lasts at most
// 480 minutes, well inside this window.
constexpr std::int64_t kDayMs = 86'400'000;

struct Slot {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
};

// The slot's instants in the clinic zone, with the validation codes in their
// order of precedence.
DbResult<Slot> slot_instants(const vx::core::TimeZone& zone, const BookingDraft& draft) {
  if (draft.start_min > 1439) return std::unexpected(DbError::validation("invalid_time"));
  // Both bounds are allowed: 5 and 480 pass, 4 and 481 do not.
  if (draft.duration_min < 5 || draft.duration_min > 480) return std::unexpected(DbError::validation("invalid_duration"));
  auto date = vx::core::parse_date_text(draft.date);
  if (!date) return std::unexpected(DbError::validation("invalid_date"));
  // A minute within 0 to 1439 can still yield no instant on the given date; it then shares the
  // code of an out-of-range minute.
  auto start = vx::core::local_minute_to_utc_ms(zone, *date, draft.start_min);
  if (!start) return std::unexpected(DbError::validation("invalid_time"));
  // The end is elapsed time added to the UTC start, so 30 minutes is 1,800,000 ms even when the
  // local clock changes meanwhile. The cast makes the multiplication 64-bit.
  return Slot{*start, *start + static_cast<std::int64_t>(draft.duration_min) * 60'000};
}

// Needs draft.doctor_id to be set, since it is dereferenced unchecked. A date or doctor absent
// from the map counts as the doctor being off; nullopt means the slot fits.
std::optional<ConflictKind> availability_warning(const Availability& availability, const BookingDraft& draft) {
  auto day = availability.find(draft.date);
  if (day == availability.end()) return ConflictKind::DoctorOff;
  auto hours = day->second.find(*draft.doctor_id);
  if (hours == day->second.end()) return ConflictKind::DoctorOff;
  switch (hours->second.kind) {
    case DayHours::Kind::ClinicClosed: return ConflictKind::ClinicClosed;
    case DayHours::Kind::DoctorOff: return ConflictKind::DoctorOff;
    case DayHours::Kind::Working: break;
  }
  // 64-bit sum: a slot running past midnight fits no interval.
  const std::uint64_t end = std::uint64_t{draft.start_min} + draft.duration_min;
  // One interval must hold the whole slot. With 540-720 and 780-1020, a slot at 700 for 40 minutes
  // ends at 740 and is outside hours, while one at 680 ends at 720 and fits.
  for (const auto& r : hours->second.intervals)
    if (r.start <= draft.start_min && end <= r.end) return std::nullopt;
  return ConflictKind::OutsideHours;
}

// Errors from here mean an invalid draft or a failed read; conflicts are a successful result.
DbResult<std::pair<BookingCheck, Slot>> check_with_slot(Connection& conn, const BookingDraft& draft) {
  const vx::core::TimeZone zone = clinic_time_zone(conn);
  auto slot = slot_instants(zone, draft);
  if (!slot) return std::unexpected(slot.error());
  BookingCheck check;
  // The members are references into the draft and into check, so both must outlive the table. Its
  // order matters: doctor comes before chair, and check_booking reports the first blocking entry.
  struct Probe {
    const std::optional<std::string>& value;
    OverlapColumn column;
    ConflictKind kind;
    std::vector<BookingConflict>& list;
  } probes[] = {
      {draft.doctor_id, OverlapColumn::Doctor, ConflictKind::DoctorBusy, check.blocking},
      {draft.chair_id, OverlapColumn::Chair, ConflictKind::ChairBusy, check.blocking},
      {draft.patient_id, OverlapColumn::Patient, ConflictKind::PatientOverlap, check.warnings},
  };
  for (const auto& p : probes) {
    // A draft without a doctor, chair or patient skips that probe, as there is nothing to compare.
    if (!p.value) continue;
    auto hit = find_overlapping_appointment(conn, p.column, *p.value, slot->start_ms, slot->end_ms, draft.exclude_id);
    if (!hit) return std::unexpected(hit.error());
    // The outer result carries a read failure and the inner optional carries the overlap. A probe
    // adds at most one conflict, however many appointments overlap.
    if (*hit) p.list.push_back(BookingConflict{p.kind, std::move(**hit)});
  }
  if (draft.doctor_id) {
    const auto weekend = read_weekend_days(conn);
    const std::string ids[] = {*draft.doctor_id};
    // The draft's date serves as both ends of the range, so one day is asked for.
    auto availability = doctor_availability(conn, ids, draft.date, draft.date, weekend);
    if (!availability) return std::unexpected(availability.error());
    // Hours warnings have no appointment behind them, so that member stays empty.
    if (auto w = availability_warning(*availability, draft)) check.warnings.push_back(BookingConflict{*w, {}});
  }
  return std::pair{std::move(check), *slot};
}

}  // namespace

// The column is one of three names fixed here; only values are bound.
std::string overlap_filter(OverlapColumn column) {
  std::string_view name = column == OverlapColumn::Doctor  ? "doctor_id"
                          : column == OverlapColumn::Chair ? "chair_id"
                                                           : "patient_id";
  std::string filter = "a.";
  filter += name;
  // Touching slots do not overlap: an appointment ending at 10:30 leaves 10:30 free, because both
  // comparisons are strict. IS NOT matters when ?4 is NULL: it then keeps each row that has an id,
  // whereas <> would yield NULL and match nothing. The earliest overlap wins.
  filter +=
      " = ?1 AND a.status IN ('booked','arrived','in_chair','done') AND a.start_at IS NOT NULL"
      " AND a.start_at < ?3 AND a.start_at > ?5 AND a.end_at > ?2 AND a.id IS NOT ?4 ORDER BY a.start_at LIMIT 1";
  return filter;
}

std::string_view conflict_kind_text(ConflictKind kind) {
  switch (kind) {
    case ConflictKind::DoctorBusy: return "doctorBusy";
    case ConflictKind::ChairBusy: return "chairBusy";
    case ConflictKind::PatientOverlap: return "patientOverlap";
    case ConflictKind::OutsideHours: return "outsideHours";
    case ConflictKind::DoctorOff: return "doctorOff";
    case ConflictKind::ClinicClosed: return "clinicClosed";
  }
  // Reached only when the value is none of the enumerators handled above.
  return "doctorOff";
}

DbResult<std::optional<ConflictingAppointment>> find_overlapping_appointment(
    Connection& conn, OverlapColumn column, std::string_view value, std::int64_t start_ms, std::int64_t end_ms,
    const std::optional<std::string>& exclude_id) {
  // The order must match ?1 to ?5 in overlap_filter: value, start, end, excluded id, look-back
  // limit. Without an excluded id the fourth is NULL.
  const SqlValue params[] = {std::string(value), start_ms, end_ms,
                             exclude_id ? SqlValue{*exclude_id} : SqlValue{}, start_ms - kDayMs};
  auto rows = query_appointments(conn, overlap_filter(column), params);
  if (!rows) return std::unexpected(rows.error());
  // An empty optional means no overlap, which callers must keep apart from a failed read.
  if (rows->empty()) return std::optional<ConflictingAppointment>{};
  const AppointmentRow& r = rows->front();
  std::string who;
  if (r.patient) {
    // The names as stored: the listed row reads an empty name as none, but
    // an empty Arabic name is still the name shown.
    auto names = conn.prepare("SELECT name_ar, name_en FROM patients WHERE id = ?1");
    if (!names) return std::unexpected(db_error_from_sqlite(names.error()));
    if (auto b = names->bind_text(1, r.patient->id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
    auto found = column_read::step(*names);
    if (!found) return std::unexpected(found.error());
    // If the patient row is not found, the conflict is still reported, with an empty name.
    if (*found) {
      auto ar = column_read::optional_text(*names, 0);
      if (!ar) return std::unexpected(ar.error());
      auto en = column_read::optional_text(*names, 1);
      if (!en) return std::unexpected(en.error());
      // Only an absent Arabic name falls through to the English one, and two absent names give an
      // empty string.
      who = ar->value_or(en->value_or(""));
    }
  } else if (r.walkin_name) {
    who = *r.walkin_name;
  }
  return std::optional<ConflictingAppointment>{
      ConflictingAppointment{r.id, r.start_at.value_or(0), r.end_at.value_or(0), std::move(who)}};
}

DbResult<BookingCheck> check_booking_conflicts(Connection& conn, const BookingDraft& draft) {
  auto r = check_with_slot(conn, draft);
  if (!r) return std::unexpected(r.error());
  // Only the findings leave here; the computed slot is dropped.
  return std::move(r->first);
}

DbResult<std::pair<std::int64_t, std::int64_t>> check_booking(Connection& conn, const BookingDraft& draft,
                                                              bool accept_warnings) {
  auto r = check_with_slot(conn, draft);
  if (!r) return std::unexpected(r.error());
  const BookingCheck& check = r->first;
  // accept_warnings has no effect on blocking conflicts. When doctor and chair are both busy, the
  // doctor's code is returned, as its probe ran first.
  if (!check.blocking.empty())
    return std::unexpected(
        DbError::validation(check.blocking.front().kind == ConflictKind::DoctorBusy ? "doctor_busy" : "chair_busy"));
  if (!check.warnings.empty() && !accept_warnings) return std::unexpected(DbError::validation("booking_warnings"));
  return std::pair{r->second.start_ms, r->second.end_ms};
}

DbResult<BookingCheck> check_appointment_draft(Db& db, const BookingDraft& draft) {
  // The reader is held until the function returns, so all queries of one check run on the same
  // connection.
  auto conn = db.lock_reader();
  return check_booking_conflicts(*conn, draft);
}

}  // namespace vx::db
