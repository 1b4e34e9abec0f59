// The appointment commands' records as JSON members, field by field, in the
// order of each record; the first fault decides the reason.

#include "commands/appointments/appointment_input.hpp"

#include <array>
#include <utility>

#include "commands/schedule_staff/schedule_staff_group.hpp"
#include "app/optional_json.hpp"
#include "vx/core/strict_json.hpp"

namespace vx::app {

namespace {

using nlohmann::json;

// The object of a record, or why `value` is none.
Decoded<const json*> record_object(const json& value, std::string_view record) {
  // An array, a text or null is refused here, before any member is looked up; `record` is only the
  // wording after "expected".
  if (!value.is_object()) {
    return std::unexpected("invalid type: " + json_type_text(value) + ", expected " + std::string(record));
  }
  // Points into the caller's value and copies nothing, so it is valid only while that value lives.
  return &value;
}

// Puts the field's name before the reason, since the number reader does not know which member it
// was given.
Decoded<std::uint32_t> minutes_member(const json& value, const char* field) {
  auto n = unsigned_member<std::uint32_t>(value);
  if (!n) return std::unexpected("`" + std::string(field) + "`: " + n.error());
  return *n;
}

// date, startMin, durationMin: the slot both the form and a move carry; the
// first missing one is named.
struct Slot {
  // Kept as sent: only its being a string is checked here, not that it is a real day.
  std::string date;
  std::uint32_t start_min = 0;
  std::uint32_t duration_min = 0;
};

// Works in two passes, presence first and types second. For {"date": 5} the reason is therefore
// the missing `startMin`, not the wrong type of `date`.
Decoded<Slot> slot_members(const json& object) {
  for (const char* field : {"date", "startMin", "durationMin"}) {
    auto it = object.find(field);
    // Null counts as missing for all three.
    if (it == object.end() || it->is_null()) return std::unexpected("missing field `" + std::string(field) + "`");
  }
  Slot slot;
  // at() throws for an absent key; the loop above has made sure that date, startMin and
  // durationMin are there.
  const json& date = object.at("date");
  if (!date.is_string()) {
    return std::unexpected("`date`: invalid type: " + json_type_text(date) + ", expected a string");
  }
  slot.date = date.get<std::string>();
  auto start = minutes_member(object.at("startMin"), "startMin");
  // The error is wrapped anew because the two results hold different value types.
  if (!start) return std::unexpected(std::move(start.error()));
  slot.start_min = *start;
  auto duration = minutes_member(object.at("durationMin"), "durationMin");
  if (!duration) return std::unexpected(std::move(duration.error()));
  slot.duration_min = *duration;
  return slot;
}

// Reads each listed text member into its field, in the order given.
template <class R, std::size_t N>
Decoded<void> text_members(const json& object, R& record,
                           const std::array<std::pair<const char*, std::optional<std::string> R::*>, N>& fields) {
  // Each entry pairs a JSON key with a pointer to the record's field, so one loop serves all three
  // records. It stops at the first wrong type, which makes the array's order the order of the
  // reasons.
  for (const auto& [name, member] : fields) {
    auto text = optional_json::read_text(object, name, optional_json::wrong_type_of(name, "a string or null"));
    if (!text) return std::unexpected(std::move(text.error()));
    // Overwrites the field in any case, also when the member gave no text.
    record.*member = std::move(*text);
  }
  return {};
}

}  // namespace

// Texts come before the slot, so a wrong `notes` is reported ahead of a missing `date`.
Decoded<vx::db::AppointmentInput> appointment_input_from_json(const json& value) {
  using In = vx::db::AppointmentInput;
  auto object = record_object(value, "struct AppointmentInput");
  if (!object) return std::unexpected(std::move(object.error()));
  In input;
  // The size must match the list: a longer list does not compile, while a shorter one leaves an
  // entry with a null key name for text_members to read.
  const std::array<std::pair<const char*, std::optional<std::string> In::*>, 9> texts{{
      {"patientId", &In::patient_id},
      {"walkinName", &In::walkin_name},
      {"walkinPhone", &In::walkin_phone},
      {"doctorId", &In::doctor_id},
      {"chairId", &In::chair_id},
      {"procedureId", &In::procedure_id},
      {"reason", &In::reason},
      {"notes", &In::notes},
      {"followUpOf", &In::follow_up_of},
  }};
  if (auto r = text_members(value, input, texts); !r) return std::unexpected(std::move(r.error()));
  auto slot = slot_members(value);
  if (!slot) return std::unexpected(std::move(slot.error()));
  input.date = std::move(slot->date);
  // The minutes are taken as they are; whether the slot fits a day or the calendar is not decided
  // here.
  input.start_min = slot->start_min;
  input.duration_min = slot->duration_min;
  return input;
}

// The slot comes before the texts, the reverse of the booking form, so a missing `date` is
// reported ahead of a wrong `doctorId`.
Decoded<vx::db::Reschedule> reschedule_from_json(const json& value) {
  using Move = vx::db::Reschedule;
  auto object = record_object(value, "struct Reschedule");
  if (!object) return std::unexpected(std::move(object.error()));
  Move move;
  auto slot = slot_members(value);
  if (!slot) return std::unexpected(std::move(slot.error()));
  move.date = std::move(slot->date);
  move.start_min = slot->start_min;
  move.duration_min = slot->duration_min;
  // Empty texts are not turned into absent ones here; appointment_check_move relies on getting
  // them as sent.
  const std::array<std::pair<const char*, std::optional<std::string> Move::*>, 2> texts{{
      {"doctorId", &Move::doctor_id},
      {"chairId", &Move::chair_id},
  }};
  if (auto r = text_members(value, move, texts); !r) return std::unexpected(std::move(r.error()));
  return move;
}

// A walk-in carries no date or start, so slot_members is not used and only the duration is read,
// by the same minutes rule.
Decoded<vx::db::WalkInInput> walk_in_input_from_json(const json& value) {
  using In = vx::db::WalkInInput;
  auto object = record_object(value, "struct WalkInInput");
  if (!object) return std::unexpected(std::move(object.error()));
  In input;
  const std::array<std::pair<const char*, std::optional<std::string> In::*>, 7> texts{{
      {"patientId", &In::patient_id},
      {"walkinName", &In::walkin_name},
      {"walkinPhone", &In::walkin_phone},
      {"doctorId", &In::doctor_id},
      {"procedureId", &In::procedure_id},
      {"reason", &In::reason},
      {"notes", &In::notes},
  }};
  if (auto r = text_members(value, input, texts); !r) return std::unexpected(std::move(r.error()));
  auto it = value.find("durationMin");
  // Missing and null both leave the duration as the record starts with it; a 0 is a given value
  // and is stored.
  if (it != value.end() && !it->is_null()) {
    auto duration = minutes_member(*it, "durationMin");
    if (!duration) return std::unexpected(std::move(duration.error()));
    input.duration_min = *duration;
  }
  return input;
}

// Gives none only after the call has been refused, here or in read_arg, so the caller just
// returns.
std::optional<vx::db::AppointmentStatus> read_status_arg(Invocation& call, const char* key) {
  auto text = read_arg<std::string>(call, key);
  if (!text) return std::nullopt;
  if (auto status = vx::db::parse_appointment_status(*text)) return status;
  std::string expected;
  for (auto s : vx::db::ALL_APPOINTMENT_STATUSES) {
    // The first word gets no comma, so the list reads `a`, `b`, `c`. It is built from the status
    // table, so a new status shows up in the text by itself.
    expected += expected.empty() ? "`" : ", `";
    expected += vx::db::appointment_status_text(s);
    expected += "`";
  }
  // dump() puts the word in quotes and escapes it, so xyz appears as "xyz" and a quote inside it
  // cannot blur where it ends.
  call.reply.reject_bridge(invalid_args_text(call.command, key,
                                             "unknown variant " + json(*text).dump() + ", expected one of " + expected));
  return std::nullopt;
}

}  // namespace vx::app
