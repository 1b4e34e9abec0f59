/*
 * Turns the scheduling records of the database layer into ordered JSON objects, whose members come
 * out in the order they are assigned. The row converter is the base: the detail, the calendar and
 * the command files build on it, so a change to its keys shows in all of their replies. The
 * calendar adds the hours of a day per doctor, and a booking check is converted on its own. The
 * functions read their argument, build a new value and keep no state between calls.
 */
#include "commands/appointments/appointment_json.hpp"

#include <string>
#include <utility>
#include <vector>

#include "app/optional_json.hpp"

namespace vx::app {

using nlohmann::ordered_json;
using optional_json::or_null;

namespace {

// The members of an appointment row's object and of its patient's.
constexpr std::size_t kRowMembers = 26;
// Both counts match the assignments in appointment_row_to_json. One too low still gives correct
// JSON, but the object then grows and copies what it already holds, so raise the count when adding
// a key.
constexpr std::size_t kPatientMembers = 5;

// An object with room for `members`. An ordered object keeps its members in
// a vector of pairs whose key is const, so growing it copies every member,
// nested values and all, instead of moving it.
ordered_json object_with_room(std::size_t members) {
  ordered_json j = ordered_json::object();
  // get_ref reaches the vector beneath the JSON value, which has no reserve of its own. It fits
  // only because j was just made an object; on another type it would throw.
  j.get_ref<ordered_json::object_t&>().reserve(members);
  return j;
}

}  // namespace

// The assignments below fix the key order of the reply. Values passed through or_null may be null;
// id, kind, status, durationMin and patientTrashed are written directly.
ordered_json appointment_row_to_json(const vx::db::AppointmentRow& row) {
  ordered_json j = object_with_room(kRowMembers);
  j["id"] = row.id;
  // Any kind other than WalkIn is reported as "booked", so a new kind would need its own text
  // here.
  j["kind"] = row.kind == vx::db::AppointmentKind::WalkIn ? "walk_in" : "booked";
  j["status"] = std::string(vx::db::appointment_status_text(row.status));
  if (row.patient) {
    ordered_json p = object_with_room(kPatientMembers);
    p["id"] = row.patient->id;
    p["fileNumber"] = or_null(row.patient->file_number);
    p["nameAr"] = or_null(row.patient->name_ar);
    p["nameEn"] = or_null(row.patient->name_en);
    p["phone"] = or_null(row.patient->phone);
    j["patient"] = std::move(p);
  } else {
    // The key stays present with null, so readers find the same 26 keys with or without a patient.
    // The walk-in name and phone below are written in both cases.
    j["patient"] = nullptr;
  }
  j["walkinName"] = or_null(row.walkin_name);
  j["walkinPhone"] = or_null(row.walkin_phone);
  j["doctorId"] = or_null(row.doctor_id);
  j["chairId"] = or_null(row.chair_id);
  j["startAt"] = or_null(row.start_at);
  j["endAt"] = or_null(row.end_at);
  j["durationMin"] = row.duration_min;
  j["date"] = or_null(row.date);
  j["startMin"] = or_null(row.start_min);
  j["procedureId"] = or_null(row.procedure_id);
  j["reason"] = or_null(row.reason);
  j["notes"] = or_null(row.notes);
  j["arrivedAt"] = or_null(row.arrived_at);
  j["inChairAt"] = or_null(row.in_chair_at);
  j["doneAt"] = or_null(row.done_at);
  j["noShowAt"] = or_null(row.no_show_at);
  j["cancelledAt"] = or_null(row.cancelled_at);
  j["cancelReason"] = or_null(row.cancel_reason);
  j["queueRank"] = or_null(row.queue_rank);
  j["reminderSentAt"] = or_null(row.reminder_sent_at);
  j["followUpOf"] = or_null(row.follow_up_of);
  j["patientTrashed"] = row.patient_trashed;
  return j;
}

ordered_json status_event_to_json(const vx::db::StatusEvent& e) {
  ordered_json j = ordered_json::object();
  j["id"] = e.id;
  j["from"] = std::string(vx::db::appointment_status_text(e.from));
  j["to"] = std::string(vx::db::appointment_status_text(e.to));
  j["at"] = e.at;
  j["reason"] = or_null(e.reason);
  j["undoes"] = or_null(e.undoes);
  j["byUser"] = or_null(e.by_user);
  return j;
}

// The appointment has the same shape as an entry of the lists, and the history keeps the order in
// which the record holds it.
ordered_json appointment_detail_to_json(const vx::db::AppointmentDetail& d) {
  ordered_json j = ordered_json::object();
  j["appointment"] = appointment_row_to_json(d.appointment);
  ordered_json history = ordered_json::array();
  for (const auto& e : d.history) history.push_back(status_event_to_json(e));
  j["history"] = std::move(history);
  // transform converts the event only when there is one; an empty undo stays empty and or_null
  // makes it null.
  j["undo"] = or_null(d.undo.transform(status_event_to_json));
  return j;
}

ordered_json day_hours_to_json(const vx::db::DayHours& hours) {
  switch (hours.kind) {
    case vx::db::DayHours::Kind::Working: {
      ordered_json intervals = ordered_json::array();
      // The target is an array, so the two braced pairs become one object with start and end, not
      // two elements.
      for (const auto& r : hours.intervals) intervals.push_back({{"start", r.start}, {"end", r.end}});
      return {{"kind", "working"}, {"intervals", std::move(intervals)}};
    }
    case vx::db::DayHours::Kind::DoctorOff:
      return {{"kind", "doctorOff"}};
    case vx::db::DayHours::Kind::ClinicClosed:
      // Leaves the switch for the return below it, which also serves a value that matches no case,
      // so the function answers on every path.
      break;
  }
  return {{"kind", "clinicClosed"}};
}

ordered_json calendar_data_to_json(const vx::db::CalendarData& data) {
  ordered_json appointments = ordered_json::array();
  appointments.get_ref<ordered_json::array_t&>().reserve(data.appointments.size());
  for (const auto& row : data.appointments) appointments.push_back(appointment_row_to_json(row));
  // One member per date, and within it one per doctor. The size is known from the map, which
  // spares the copying of whole days that growth would cause.
  ordered_json hours = object_with_room(data.hours.size());
  for (const auto& [date, doctors] : data.hours) {
    ordered_json day = object_with_room(doctors.size());
    for (const auto& [doctor, h] : doctors) day[doctor] = day_hours_to_json(h);
    hours[date] = std::move(day);
  }
  ordered_json out = object_with_room(2);
  out["appointments"] = std::move(appointments);
  out["hours"] = std::move(hours);
  return out;
}

ordered_json booking_check_to_json(const vx::db::BookingCheck& check) {
  // Shared by both lists, so a blocking conflict and a warning have the same shape. No conflicts
  // give an empty array, not null.
  auto list = [](const std::vector<vx::db::BookingConflict>& items) {
    ordered_json a = ordered_json::array();
    for (const auto& c : items) {
      ordered_json item = ordered_json::object();
      item["kind"] = std::string(vx::db::conflict_kind_text(c.kind));
      // Without another appointment the key "with" is left out altogether, unlike the null members
      // of a row, so a reader has to test for its presence.
      if (c.with) {
        ordered_json w = ordered_json::object();
        w["appointmentId"] = c.with->appointment_id;
        w["startAt"] = c.with->start_at;
        w["endAt"] = c.with->end_at;
        w["who"] = c.with->who;
        item["with"] = std::move(w);
      }
      a.push_back(std::move(item));
    }
    return a;
  };
  ordered_json j = ordered_json::object();
  j["blocking"] = list(check.blocking);
  j["warnings"] = list(check.warnings);
  return j;
}

}  // namespace vx::app
