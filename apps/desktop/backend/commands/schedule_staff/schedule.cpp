// A doctor's weekly hours (schedule_weekly, schedule_set_weekly) and the
// schedule exceptions (exceptions_list, exception_save, exception_delete):
// decode, gate, one call into the store, encode.

#include <array>
#include <vector>

#include "commands/schedule_staff/schedule_staff_group.hpp"
#include "app/optional_json.hpp"
#include "vx/db/scheduling/schedule_exceptions.hpp"
#include "vx/db/scheduling/weekly_hours.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using vx::db::ExceptionInput;
using vx::db::ExceptionKind;
using vx::db::MinuteRange;
using vx::db::WorkInterval;

// The error is a reason text that gains a prefix at each level on its way out, so a bad range in
// an exception reads "`intervals`: element 1: `start`: ..." by the time it leaves
// exception_input_from_json.
template <class T>
using Decoded = std::expected<T, std::string>;

// The members of an object, or the elements of an array of exactly
// `fields.size()` values taken in the order of `fields`; each null when an
// object lacks it. The reason names the first missing field or the length.
template <std::size_t N>
Decoded<std::array<const json*, N>> record_members(const json& value, const std::array<const char*, N>& fields,
                                                   const std::array<bool, N>& required, std::string_view what) {
  // Starts as all null pointers, which is how an absent optional field is reported. The filled
  // ones point into `value`, so the result must not outlive it.
  std::array<const json*, N> out{};
  if (value.is_array()) {
    // The array form has no way to leave a field out, so `required` plays no part in it: the
    // length must match exactly, and an optional field is given as a null element. Five values for
    // a six-field record are refused by length.
    if (value.size() != N) {
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected " + std::string(what) +
                             " as an array of " + std::to_string(N) + " elements");
    }
    for (std::size_t i = 0; i < N; ++i) out[i] = &value[i];
    return out;
  }
  if (!value.is_object()) {
    return std::unexpected("invalid type: " + json_type_text(value) + ", expected " + std::string(what));
  }
  // Walks the expected fields, not the object's own keys, so the first missing one is named in the
  // order of `fields` and unknown keys are ignored.
  for (std::size_t i = 0; i < N; ++i) {
    auto it = value.find(fields[i]);
    if (it != value.end()) {
      out[i] = &*it;
    } else if (required[i]) {
      return std::unexpected("missing field `" + std::string(fields[i]) + "`");
    }
  }
  return out;
}

// Takes {"weekday": 1, "start": 540, "end": 1020} or [1, 540, 1020] alike. All three fields are
// marked required, so their pointers are non-null once record_members succeeds and can be
// dereferenced without a test. The positions 0, 1 and 2 must follow the order of the names in the
// call.
Decoded<WorkInterval> work_interval_from_json(const json& value) {
  auto members = record_members<3>(value, {"weekday", "start", "end"}, {true, true, true}, "a work interval");
  if (!members) return std::unexpected(std::move(members.error()));
  auto weekday = unsigned_member<std::uint8_t>(*(*members)[0]);
  if (!weekday) return std::unexpected("`weekday`: " + weekday.error());
  auto start = unsigned_member<std::uint32_t>(*(*members)[1]);
  if (!start) return std::unexpected("`start`: " + start.error());
  auto end = unsigned_member<std::uint32_t>(*(*members)[2]);
  if (!end) return std::unexpected("`end`: " + end.error());
  return WorkInterval{*weekday, *start, *end};
}

// Works as work_interval_from_json does without the weekday: {"start": 540, "end": 600} and [540,
// 600] give the same range.
Decoded<MinuteRange> minute_range_from_json(const json& value) {
  auto members = record_members<2>(value, {"start", "end"}, {true, true}, "a minute range");
  if (!members) return std::unexpected(std::move(members.error()));
  auto start = unsigned_member<std::uint32_t>(*(*members)[0]);
  if (!start) return std::unexpected("`start`: " + start.error());
  auto end = unsigned_member<std::uint32_t>(*(*members)[1]);
  if (!end) return std::unexpected("`end`: " + end.error());
  return MinuteRange{*start, *end};
}

// An array whose every element decodes; the reason names the first that does not.
template <class T>
Decoded<std::vector<T>> list_from_json(const json& value, Decoded<T> (*element)(const json&)) {
  if (!value.is_array()) return std::unexpected("invalid type: " + json_type_text(value) + ", expected an array");
  std::vector<T> out;
  out.reserve(value.size());
  // Indexes count from 0, so a fault in the second entry is reported as "element 1: ...". One bad
  // element discards the whole list, while an empty array gives an empty vector.
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto decoded = element(value[i]);
    if (!decoded) return std::unexpected("element " + std::to_string(i) + ": " + decoded.error());
    out.push_back(*decoded);
  }
  return out;
}

using optional_json::read_text;
using optional_json::wrong_type_of;

// Null is refused like any other non-string, and an empty string is accepted. wrong_type_of yields
// a function, which is called at once with the offending value.
Decoded<std::string> required_text(const json& value, const char* field) {
  if (!value.is_string()) return std::unexpected(wrong_type_of(field, "a string")(value));
  return value.get<std::string>();
}

// The fields are judged in the order of the names below, so with both a wrong `dateFrom` and a
// wrong `kind` the date is the one reported.
Decoded<ExceptionInput> exception_input_from_json(const json& value) {
  auto members = record_members<6>(value, {"doctorId", "dateFrom", "dateTo", "kind", "intervals", "reason"},
                                   {false, true, true, true, true, false}, "an exception input");
  if (!members) return std::unexpected(std::move(members.error()));
  // These names bind by position and must stay in the order of the field list above. Only
  // `doctor_id` and `reason` can be null pointers, so they go to read_text undereferenced, while
  // the other four are dereferenced directly.
  const auto& [doctor_id, date_from, date_to, kind, intervals, reason] = *members;
  ExceptionInput input;
  auto doctor = read_text(doctor_id, wrong_type_of("doctorId", "a string or null"));
  if (!doctor) return std::unexpected(std::move(doctor.error()));
  input.doctor_id = std::move(*doctor);
  auto from = required_text(*date_from, "dateFrom");
  if (!from) return std::unexpected(std::move(from.error()));
  input.date_from = std::move(*from);
  auto to = required_text(*date_to, "dateTo");
  if (!to) return std::unexpected(std::move(to.error()));
  input.date_to = std::move(*to);
  // The match is exact: "Off" or null ends in the refusal below, which shows the value as JSON.
  if (kind->is_string() && *kind == "off") {
    input.kind = ExceptionKind::Off;
  } else if (kind->is_string() && *kind == "custom") {
    input.kind = ExceptionKind::Custom;
  } else {
    return std::unexpected("`kind`: invalid value: " + kind->dump() + ", expected \"off\" or \"custom\"");
  }
  // The list is required for both kinds, so an "off" exception has to send an array as well, such
  // as [].
  auto ranges = list_from_json<MinuteRange>(*intervals, minute_range_from_json);
  if (!ranges) return std::unexpected("`intervals`: " + ranges.error());
  input.intervals = std::move(*ranges);
  auto why = read_text(reason, wrong_type_of("reason", "a string or null"));
  if (!why) return std::unexpected(std::move(why.error()));
  input.reason = std::move(*why);
  return input;
}

ordered_json range_to_json(const MinuteRange& r) { return ordered_json{{"start", r.start}, {"end", r.end}}; }

// The array is created explicitly so that an exception without ranges is sent as [] and not as
// null. A kind other than Custom is written as "off".
ordered_json exception_to_json(const vx::db::ScheduleException& e) {
  ordered_json intervals = ordered_json::array();
  for (const auto& r : e.intervals) intervals.push_back(range_to_json(r));
  return ordered_json{{"id", e.id},
                      {"doctorId", optional_json::or_null(e.doctor_id)},
                      {"dateFrom", e.date_from},
                      {"dateTo", e.date_to},
                      {"kind", e.kind == ExceptionKind::Custom ? "custom" : "off"},
                      {"intervals", std::move(intervals)},
                      {"reason", optional_json::or_null(e.reason)}};
}

// Attributes a write to the user the gate established, never to an id taken from the call's
// arguments.
vx::db::Actor actor_of(const Gated& gated) { return vx::db::Actor{gated.user.id, vx::db::WriteSource::Ui}; }

void schedule_weekly(App& app, Invocation& call) {
  auto doctor_id = read_arg<std::string>(call, "doctorId");
  if (!doctor_id) return;
  // The id is moved into the lambda, which then owns it and does not lean on `call`. The reply is
  // moved away here too, so arguments have to be read before this point.
  answer_gated(app, std::move(call.reply), [doctor_id = std::move(*doctor_id)](Gated& gated) -> std::expected<ordered_json, AppError> {
    auto week = vx::db::list_weekly_hours(gated.db, doctor_id);
    // Must precede the dereference below: `week` holds either the rows or an error.
    VX_APP_CHECK(week);
    ordered_json out = ordered_json::array();
    for (const WorkInterval& w : *week) out.push_back(ordered_json{{"weekday", w.weekday}, {"start", w.start}, {"end", w.end}});
    return out;
  });
}

void schedule_set_weekly(App& app, Invocation& call) {
  auto doctor_id = read_arg<std::string>(call, "doctorId");
  if (!doctor_id) return;
  // The wrapper lambda fixes the element type and decoder, giving the one-argument form used here.
  // The whole week is decoded before the gate and the transaction, so one malformed interval means
  // nothing is written.
  auto week = read_record_arg(
      call, "intervals", [](const json& v) { return list_from_json<WorkInterval>(v, work_interval_from_json); });
  if (!week) return;
  answer_gated(app, std::move(call.reply),
               [doctor_id = std::move(*doctor_id), week = std::move(*week)](Gated& gated) -> std::expected<ordered_json, AppError> {
                 // The inner lambda captures by reference, which holds because its result is
                 // already in `saved` on the next step, while the outer captures are still alive.
                 auto saved = vx::db::with_write_tx(gated.db, actor_of(gated), [&](vx::db::WriteTx& tx) {
                   return vx::db::set_weekly_hours(tx, doctor_id, week);
                 });
                 VX_APP_CHECK(saved);
                 // Success carries no data and is answered as JSON null.
                 return nullptr;
               });
}

// `from` is read first, and if that fails `to` is not looked at.
void exceptions_list(App& app, Invocation& call) {
  auto from = read_arg<std::string>(call, "from");
  if (!from) return;
  auto to = read_arg<std::string>(call, "to");
  if (!to) return;
  answer_gated(app, std::move(call.reply),
               [from = std::move(*from), to = std::move(*to)](Gated& gated) -> std::expected<ordered_json, AppError> {
                 // Declared outside the block so the rows survive it, while `conn` is released at
                 // the closing brace and the reader is not held during encoding.
                 std::vector<vx::db::ScheduleException> found;
                 {
                   auto conn = gated.db.lock_reader();
                   auto listed = vx::db::list_schedule_exceptions(*conn, from, to);
                   VX_APP_CHECK(listed);
                   found = std::move(*listed);
                 }
                 ordered_json out = ordered_json::array();
                 for (const auto& e : found) out.push_back(exception_to_json(e));
                 return out;
               });
}

void exception_save(App& app, Invocation& call) {
  // The test after this read asks whether the read succeeded; what it holds is passed on to the
  // store unexamined.
  auto id = read_optional_arg<std::string>(call, "id");
  if (!id) return;
  auto input = read_record_arg(call, "input", exception_input_from_json);
  if (!input) return;
  answer_gated(app, std::move(call.reply),
               [id = std::move(*id), input = std::move(*input)](Gated& gated) -> std::expected<ordered_json, AppError> {
                 auto saved = vx::db::with_write_tx(gated.db, actor_of(gated), [&](vx::db::WriteTx& tx) {
                   return vx::db::save_schedule_exception(tx, id, input);
                 });
                 VX_APP_CHECK(saved);
                 // The reply is the value the store returned for the save, not a copy of the
                 // input.
                 return ordered_json(*saved);
               });
}

void exception_delete(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& gated) {
    // The table name is a literal here, so the caller chooses the row but not the table.
    return delete_live_row(gated.db, gated.user.id, "schedule_exceptions", id);
  });
}

}  // namespace

// The handlers have internal linkage, so this table is the way to them from outside: a new handler
// needs an entry here, under the name its callers use.
std::vector<CommandEntry> schedule_commands() {
  return {{"schedule_weekly", CommandMode::Async, schedule_weekly},
          {"schedule_set_weekly", CommandMode::Async, schedule_set_weekly},
          {"exceptions_list", CommandMode::Async, exceptions_list},
          {"exception_save", CommandMode::Async, exception_save},
          {"exception_delete", CommandMode::Async, exception_delete}};
}

}  // namespace vx::app
