// Booking, editing, checking and moving appointments through the dispatcher:
// the argument refusals that run nothing, the stored columns of each booking
// rule, the conflict lists of the checks and the whole-placement move.

#include <gtest/gtest.h>

#include <future>
#include <map>

#include "appointment_fixture.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using Columns = std::map<std::string, std::string>;

// Each test starts with two doctors who have a full week of hours, one chair in branch-1 and no
// appointments. Tests use the second doctor when only the chair or the patient should clash, since
// the first doctor's own bookings would otherwise be reported.
class AppointmentBookingTest : public AppointmentFixture {
 protected:
  void SetUp() override {
    AppointmentFixture::SetUp();
    doctor_ = doctor("Dr Hany");
    full_week(doctor_);
    other_ = doctor("Dr Salma");
    full_week(other_);
    chair_ = insert("chairs", {{"name_en", std::string("Chair 1")}, {"branch_id", std::string("branch-1")}});
    // Throws away the change announcements caused by the inserts above, so that a test's later
    // topic checks see only what its own commands announce.
    changed_topics(100ms);
  }

  // Values come back as text, with "<null>" for a null column, so a whole row can be compared with
  // one map equality.
  Columns columns(const std::string& id, const std::vector<std::string>& names) {
    Columns out;
    for (const auto& name : names) out[name] = col(id, name);
    return out;
  }

  // Text rather than a number, because col() and q() return stored values as text.
  std::string ms(std::uint32_t minute, const std::string& date = kMonday) { return std::to_string(cairo_ms(date, minute)); }

  std::string doctor_, other_, chair_;
};

// Every body here fails while the command's arguments are decoded, so the answer is the code
// "bridge" and not one of the booking rule codes.
TEST_F(AppointmentBookingTest, MalformedArgumentsAreRefusedBeforeAnythingRuns) {
  // The one existing row gives the update, reschedule and status cases a real id, so their refusal
  // cannot be put down to an unknown appointment.
  const std::string id = book(booking_input(doctor_, kMonday, 600));
  changed_topics(100ms);
  // The fields come without their outer braces, so a case can append another key, including a
  // second doctorId or notes.
  const std::string slot = R"("date":"2027-03-01","startMin":600,"durationMin":30,"doctorId":"d")";
  struct Case {
    const char* command;
    std::string body;
    const char* key;
    const char* names;  // a text the refusal carries, or ""
  };
  // Numbers must be written as integers in range: 30.0 is refused although its value is whole, as
  // are -5 and 4294967296, which is 2^32. A key given twice in an object is refused too, even
  // inside otherwise complete input.
  const std::vector<Case> cases = {
      {"appointment_create", R"({"input":{)" + slot + "}}", "acceptWarnings", ""},
      {"appointment_create", R"({"input":{)" + slot + R"(},"acceptWarnings":"true"})", "acceptWarnings", ""},
      {"appointment_create", R"({"input":{"date":"2027-03-01","startMin":30.0,"durationMin":30},"acceptWarnings":true})",
       "input", "startMin"},
      {"appointment_create", R"({"input":{"date":"2027-03-01","startMin":-5,"durationMin":30},"acceptWarnings":true})",
       "input", "startMin"},
      {"appointment_create",
       R"({"input":{"date":"2027-03-01","startMin":4294967296,"durationMin":30},"acceptWarnings":true})", "input",
       "startMin"},
      {"appointment_create", R"({"input":"x","acceptWarnings":true})", "input", "struct AppointmentInput"},
      {"appointment_create", R"({"input":{"startMin":600,"durationMin":30},"acceptWarnings":true})", "input", "date"},
      {"appointment_create", R"({"input":{)" + slot + R"(,"doctorId":"e"},"acceptWarnings":true})", "input", ""},
      {"appointment_update", R"({"id":")" + id + R"(","input":{)" + slot + R"(,"notes":"a","notes":"b"},"acceptWarnings":true})",
       "input", ""},
      {"appointment_reschedule",
       R"({"id":")" + id + R"(","change":{"date":"2027-03-01","startMin":600,"startMin":660,"durationMin":30},"acceptWarnings":true})",
       "change", ""},
      {"appointment_reschedule", R"({"id":")" + id + R"(","change":5,"acceptWarnings":true})", "change", "struct Reschedule"},
      {"walkin_add", R"({"input":{"walkinName":"A","walkinName":"B"}})", "input", ""},
      {"walkin_add", R"({"input":{"walkinName":"A","durationMin":30.5}})", "input", "durationMin"},
      {"walkin_add", R"({"input":[1]})", "input", "struct WalkInInput"},
      {"appointment_check", R"({"input":{)" + slot + R"(},"excludeId":5})", "excludeId", ""},
      {"appointment_set_status", R"({"id":")" + id + R"(","status":"seated"})", "status",
       "`booked`, `arrived`, `in_chair`, `done`, `no_show`, `cancelled`"},
      {"queue_reorder", R"({"ids":[1]})", "ids", ""},
  };
  for (const auto& c : cases) {
    // The raw body goes along with the parsed one because parsing into Json keeps a single entry
    // for a repeated key; only the text still shows the duplicate.
    auto a = call(c.command, Json::parse(c.body), c.body);
    EXPECT_EQ(a.code, "bridge") << c.body;
    EXPECT_NE(a.message.find(c.key), std::string::npos) << a.message;
    EXPECT_NE(a.message.find(c.command), std::string::npos) << a.message;
    // An empty names text is found at position 0, so this check passes by itself for cases that
    // expect no particular wording.
    EXPECT_NE(a.message.find(c.names), std::string::npos) << a.message;
  }
  // The count is still the single booking made at the start, and that booking itself recorded no
  // status event.
  EXPECT_EQ(q("SELECT count(*) FROM appointments"), "1");
  EXPECT_EQ(q("SELECT count(*) FROM appointment_status_events"), "0");
  // The refused update and reschedule named this row, so its start must still be minute 600.
  EXPECT_EQ(col(id, "start_at"), ms(600));
  EXPECT_TRUE(changed_topics(100ms).empty());
  // A duration that decodes is the booking rules' to refuse.
  EXPECT_EQ(call("walkin_add", {{"input", {{"walkinName", "A"}, {"durationMin", 0}}}}).code, "invalid_duration");
}

// The cases run in order against one database, and what a case books stays in place for the later
// ones. A new case therefore needs a slot that is free by then, or it will answer doctor_busy,
// chair_busy or a warning instead of what it is meant to show.
TEST_F(AppointmentBookingTest, BookingRulesAndTheColumnsTheyStore) {
  const std::string mona = patient("Mona", {"01001234567"});
  // In the way: the doctor 10:00-10:30, the chair 10:00-10:30 with a doctor
  // of no hours, Mona 11:00-11:30 with the other doctor.
  book(booking_input(doctor_, kMonday, 600));
  // The chair has to be taken under a different doctor; otherwise the "chair busy" case could not
  // be told apart from a doctor clash.
  book(booking_input("dr-elsewhere", kMonday, 600, 30, {{"chairId", chair_}}));
  book(booking_input(other_, kMonday, 660, 30, {{"patientId", mona}}));
  changed_topics(100ms);

  const std::vector<std::string> names = {"kind",      "status",    "patient_id", "walkin_name", "walkin_phone",
                                          "doctor_id", "chair_id",  "branch_id",  "start_at",    "end_at",
                                          "duration_min"};
  // Expected row for a plain 30-minute guest booking with the first doctor. start_at and end_at
  // are not among the defaults, so a booking case has to supply both, or the map comparison fails
  // on the missing keys.
  auto stored = [&](Columns changed) {
    Columns c = {{"kind", "booked"},      {"status", "booked"},  {"patient_id", "<null>"}, {"walkin_name", "Guest"},
                 {"walkin_phone", "<null>"}, {"doctor_id", doctor_}, {"chair_id", "<null>"}, {"branch_id", "<null>"},
                 {"duration_min", "30"}};
    for (auto& [k, v] : changed) c[k] = v;
    return c;
  };
  struct Case {
    const char* name;
    Json input;
    bool accept;
    std::string code;  // "" books
    Columns columns;   // of the booked row
  };
  // With accept set to true, overlaps of the patient and times outside hours go through, while a
  // busy doctor or chair still refuses. When both are busy the doctor is reported. Limits are
  // tried from both sides: minute 1439 books and 1440 does not; 480 minutes book, while 4 and 481
  // do not. The "chair busy" case runs 615 to 645, which overlaps the chair's 600 to 630 but ends
  // before the other doctor's 660.
  const std::vector<Case> cases = {
      {"patient overlap accepted", booking_input(doctor_, kMonday, 660, 30, {{"patientId", mona}, {"walkinName", nullptr}}),
       true, "", stored({{"patient_id", mona}, {"walkin_name", "<null>"}, {"start_at", ms(660)}, {"end_at", ms(690)}})},
      {"outside hours not accepted", booking_input(doctor_, kMonday, 480), false, "booking_warnings", {}},
      {"doctor and chair busy", booking_input(doctor_, kMonday, 600, 30, {{"chairId", chair_}}), true, "doctor_busy", {}},
      {"chair busy", booking_input(other_, kMonday, 615, 30, {{"chairId", chair_}}), true, "chair_busy", {}},
      {"ends the next day", booking_input(doctor_, kMonday, 1439), true, "",
       stored({{"start_at", ms(1439)}, {"end_at", std::to_string(cairo_ms(kMonday, 1439) + 30 * 60000)}})},
      {"minute 1440", booking_input(doctor_, kMonday, 1440), true, "invalid_time", {}},
      {"4 minutes", booking_input(doctor_, kMonday, 720, 4), true, "invalid_duration", {}},
      {"481 minutes", booking_input(doctor_, kMonday, 720, 481), true, "invalid_duration", {}},
      {"480 minutes", booking_input(other_, kMonday, 720, 480), true, "",
       stored({{"doctor_id", other_}, {"start_at", ms(720)}, {"end_at", ms(1200)}, {"duration_min", "480"}})},
      {"doctor null", booking_input(doctor_, kMonday, 900, 30, {{"doctorId", nullptr}}), true, "doctor_required", {}},
      {"doctor blank", booking_input(doctor_, kMonday, 900, 30, {{"doctorId", " \t"}}), true, "doctor_required", {}},
      {"not a date", booking_input(doctor_, "2027-02-30", 900), true, "invalid_date", {}},
      {"bad phone", booking_input(doctor_, kMonday, 900, 30, {{"walkinPhone", "12"}}), true, "invalid_phone", {}},
      {"nobody", booking_input(doctor_, kMonday, 900, 30, {{"walkinName", "  "}}), true, "patient_or_walkin_required", {}},
      {"unknown patient", booking_input(doctor_, kMonday, 900, 30, {{"patientId", "nobody"}}), true, "not_found", {}},
      {"phone of spaces", booking_input(doctor_, kMonday, 840, 30, {{"walkinPhone", "   "}}), true, "",
       stored({{"start_at", ms(840)}, {"end_at", ms(870)}})},
      {"patient with a name and phone",
       booking_input(doctor_, kMonday, 900, 30,
                     {{"patientId", " " + mona + " "}, {"walkinName", " Mona "}, {"walkinPhone", "0100 123 4567"}}),
       true, "",
       stored({{"patient_id", mona}, {"walkin_name", "Mona"}, {"walkin_phone", "+201001234567"}, {"start_at", ms(900)},
               {"end_at", ms(930)}})},
      {"unknown chair, extra key ignored",
       booking_input(doctor_, kMonday, 960, 30, {{"chairId", "no-such-chair"}, {"branchId", "x"}}), true, "",
       stored({{"chair_id", "no-such-chair"}, {"start_at", ms(960)}, {"end_at", ms(990)}})},
      {"known chair's branch", booking_input(doctor_, kMonday, 540, 30, {{"chairId", " " + chair_}}), true, "",
       stored({{"chair_id", chair_}, {"branch_id", "branch-1"}, {"start_at", ms(540)}, {"end_at", ms(570)}})},
      {"in the spring-forward gap", booking_input(doctor_, "2024-04-26", 30), true, "",
       stored({{"start_at", ms(30, "2024-04-26")}, {"end_at", std::to_string(cairo_ms("2024-04-26", 30) + 1'800'000)}})},
  };
  for (const auto& c : cases) {
    // Taken per case, since earlier cases add rows.
    const std::string before = q("SELECT count(*) FROM appointments");
    auto a = call("appointment_create", {{"input", c.input}, {"acceptWarnings", c.accept}});
    // A refusal must leave no trace: same row count and no announcement.
    if (!c.code.empty()) {
      EXPECT_EQ(a.code, c.code) << c.name << " " << a.raw;
      EXPECT_EQ(q("SELECT count(*) FROM appointments"), before) << c.name;
      EXPECT_TRUE(changed_topics().empty()) << c.name;
      continue;
    }
    // A successful create answers with the new row's id as a string, which the column comparison
    // then uses to read the row back.
    ASSERT_TRUE(a.value && a.value->is_string()) << c.name << " " << a.raw;
    EXPECT_EQ(columns(*a.value, names), c.columns) << c.name;
    // Reading the announcement here also clears it, so the next refusal case can expect an empty
    // list.
    EXPECT_EQ(next_topics(), R"(["appointments"])") << c.name;
  }
  // The gap's 00:30 is placed at the offset before the change: 01:30 on the wall clock after it.
  const std::string gap = q("SELECT id FROM appointments WHERE start_at = " + ms(30, "2024-04-26"));
  // Clocks in Cairo jump from 00:00 to 01:00 on this date, so minute 30 does not exist. Stored as
  // an instant and turned back into wall time, 30 becomes 30 + 60 = 90, still on the same date.
  auto listed = call("calendar_get", {{"from", "2024-04-26"}, {"to", "2024-04-26"}});
  ASSERT_TRUE(listed.value) << listed.raw;
  ASSERT_EQ(listed.value->at("appointments").size(), 1u);
  EXPECT_EQ(listed.value->at("appointments")[0]["id"], gap);
  EXPECT_EQ(listed.value->at("appointments")[0]["startMin"], 90);
  EXPECT_EQ(listed.value->at("appointments")[0]["date"], "2024-04-26");
}

// The free-slot check and the insert have to act as one step. If two calls could both see the slot
// free before either wrote its row, more than one booking would succeed.
TEST_F(AppointmentBookingTest, TenBookingsOfOneSlotAtOnceGiveOneAppointment) {
  std::vector<std::future<CommandAnswer>> calls;
  for (int i = 0; i < 10; ++i) {
    // std::launch::async forces real threads; the default policy may defer each call until get(),
    // which would run them one after another and prove nothing.
    calls.push_back(std::async(std::launch::async, [&] {
      return call("appointment_create", {{"input", booking_input(doctor_, kMonday, 600)}, {"acceptWarnings", true}});
    }));
  }
  int booked = 0, busy = 0;
  for (auto& f : calls) {
    // get() waits for the call to finish, so the row count below is read after all ten have
    // answered.
    auto a = f.get();
    if (a.value) ++booked;
    if (a.code == "doctor_busy") ++busy;
  }
  // One and nine add up to the ten calls, which rules out any other error code. Accepting warnings
  // does not help the nine, because a busy doctor is not a warning.
  EXPECT_EQ(booked, 1);
  EXPECT_EQ(busy, 9);
  EXPECT_EQ(q("SELECT count(*) FROM appointments"), "1");
}

// An edit applies the form's fields but leaves the row's branch and follow-up link alone, and a
// waiting walk-in's missing start, kind and status as well.
TEST_F(AppointmentBookingTest, EditsKeepWhatTheFormDoesNotOwn) {
  // Within this test the name hides the update(table, id, values) helper, which writes columns
  // directly; here it goes through the command.
  auto update = [&](const std::string& id, const Json& input, bool accept) {
    return call("appointment_update", {{"id", id}, {"input", input}, {"acceptWarnings", accept}});
  };
  // A slot outside the doctor's hours: even a notes-only edit needs the warnings accepted.
  const std::string early = book(booking_input(doctor_, kMonday, 420));
  changed_topics(100ms);
  // The padded text shows that notes are trimmed before they are stored.
  const Json notes = booking_input(doctor_, kMonday, 420, 30, {{"notes", " call first "}});
  // Same slot, same doctor, only notes differ, and it is still refused without acceptance; the
  // column and the topics below confirm that nothing was written.
  EXPECT_EQ(update(early, notes, false).code, "booking_warnings");
  EXPECT_EQ(col(early, "notes"), "<null>");
  EXPECT_TRUE(changed_topics(50ms).empty());
  EXPECT_TRUE(update(early, notes, true).value);
  EXPECT_EQ(col(early, "notes"), "call first");
  EXPECT_EQ(next_topics(), R"(["appointments"])");

  // Longer over its own slot, another chair, a follow-up link: branch and link stay.
  const std::string booked = book(booking_input(doctor_, kMonday, 600, 30, {{"chairId", chair_}, {"followUpOf", "prev"}}));
  // A different branch on the second chair makes a copied branch visible: if the edit took the new
  // chair's branch, the row would read branch-2.
  const std::string moved_chair = insert("chairs", {{"name_en", std::string("Chair 2")}, {"branch_id", std::string("branch-2")}});
  // The new 600 to 660 overlaps the row's own stored 600 to 630. It passes without accepted
  // warnings, so an appointment is not held to be in its own way.
  EXPECT_TRUE(update(booked, booking_input(doctor_, kMonday, 600, 60, {{"chairId", moved_chair}, {"followUpOf", "other"}}), false)
                  .value);
  EXPECT_EQ(col(booked, "chair_id"), moved_chair);
  EXPECT_EQ(col(booked, "branch_id"), "branch-1");
  EXPECT_EQ(col(booked, "follow_up_of"), "prev");
  // The end is derived again from the new duration: 600 + 60 = 660.
  EXPECT_EQ(col(booked, "end_at"), ms(660));
  // Onto a doctor busy then: refused, accepted warnings or not.
  book(booking_input(other_, kMonday, 630));
  // The other doctor is taken from 630 to 660, which overlaps the second half of the requested 600
  // to 660.
  EXPECT_EQ(update(booked, booking_input(other_, kMonday, 600, 60), true).code, "doctor_busy");

  // Closed: refused before the input is looked at.
  const std::string cancelled = book(booking_input(doctor_, kMonday, 720));
  ASSERT_TRUE(set_status(cancelled, "cancelled", "moved away").value);
  // The doctor, date, minute and duration are all invalid here. Getting appointment_closed instead
  // of one of their codes shows that the status is tested first.
  EXPECT_EQ(update(cancelled, booking_input("", "not a date", 5000, 0), true).code, "appointment_closed");

  // A waiting walk-in keeps no start; its duration is taken.
  const std::string waiting = walk_in();
  // The date and minute would be refused for a scheduled booking, but this row has no start, so
  // they are ignored and only the 45 minutes are stored.
  EXPECT_TRUE(update(waiting, booking_input(doctor_, "whenever", 5000, 45), false).value);
  EXPECT_EQ(col(waiting, "start_at"), "<null>");
  EXPECT_EQ(col(waiting, "duration_min"), "45");
  EXPECT_EQ(col(waiting, "kind"), "walk_in");
  EXPECT_EQ(col(waiting, "status"), "arrived");
}

// Checks answer with two lists, blocking and warnings, and report conflicts as data rather than as
// an error code. Mostly the raw text is compared, which pins the order of the keys too.
TEST_F(AppointmentBookingTest, ChecksListWhatStandsInTheWay) {
  // By default excludeId is sent as null, meaning nothing is excluded. The check inside is an
  // EXPECT because gtest's ASSERT macros return without a value and would not compile in a lambda
  // that returns the answer.
  auto check = [&](const Json& input, Json exclude = nullptr) {
    auto a = call("appointment_check", {{"input", input}, {"excludeId", std::move(exclude)}});
    EXPECT_TRUE(a.value) << a.raw;
    return a;
  };
  EXPECT_EQ(check(booking_input(doctor_, kMonday, 600)).raw, R"({"blocking":[],"warnings":[]})");

  // Two appointments in the way: the doctor's and the chair's, each its own `with`.
  const std::string mine = book(booking_input(doctor_, kMonday, 600, 30, {{"walkinName", "Adel"}}));
  // The chair is held by the other doctor, so the request below meets two separate rows, and each
  // conflict has to name its own.
  const std::string chairs = book(booking_input(other_, kMonday, 600, 30, {{"chairId", chair_}, {"walkinName", "Basma"}}));
  auto both = check(booking_input(doctor_, kMonday, 600, 30, {{"chairId", chair_}}));
  const Json expected = {
      {"blocking",
       {{{"kind", "doctorBusy"},
         {"with", {{"appointmentId", mine}, {"startAt", cairo_ms(kMonday, 600)}, {"endAt", cairo_ms(kMonday, 630)}, {"who", "Adel"}}}},
        {{"kind", "chairBusy"},
         {"with", {{"appointmentId", chairs}, {"startAt", cairo_ms(kMonday, 600)}, {"endAt", cairo_ms(kMonday, 630)}, {"who", "Basma"}}}}}},
      {"warnings", Json::array()}};
  EXPECT_EQ(*both.value, expected);
  // Json equality ignores key order, so the order is checked on the text: position 0 means the
  // reply begins with exactly this.
  EXPECT_EQ(both.raw.find(R"({"blocking":[{"kind":"doctorBusy","with":{"appointmentId":)"), 0u) << both.raw;
  // Its own slot, excluded; touching slots.
  EXPECT_EQ(check(booking_input(doctor_, kMonday, 600), mine).raw, R"({"blocking":[],"warnings":[]})");
  // Slots include their start but not their end: the booking covers 600 to 630, so one starting at
  // 630 and one from 570 to 600 both fit around it.
  EXPECT_EQ(check(booking_input(doctor_, kMonday, 630)).raw, R"({"blocking":[],"warnings":[]})");
  EXPECT_EQ(check(booking_input(doctor_, kMonday, 570)).raw, R"({"blocking":[],"warnings":[]})");

  // Cancelled and no-show never conflict; done does.
  const std::string a = book(booking_input(doctor_, kMonday, 720));
  const std::string b = book(booking_input(doctor_, kMonday, 780));
  const std::string c = book(booking_input(doctor_, kMonday, 840));
  ASSERT_TRUE(set_status(a, "cancelled", "ill").value);
  ASSERT_TRUE(set_status(b, "no_show").value);
  // Taken through each status in turn, with the assertion naming the step that failed.
  for (const char* s : {"arrived", "in_chair", "done"}) ASSERT_TRUE(set_status(c, s).value) << s;
  EXPECT_TRUE(check(booking_input(doctor_, kMonday, 720)).value->at("blocking").empty());
  EXPECT_TRUE(check(booking_input(doctor_, kMonday, 780)).value->at("blocking").empty());
  EXPECT_EQ(check(booking_input(doctor_, kMonday, 840)).value->at("blocking")[0]["kind"], "doctorBusy");

  // A slot must fit in one interval; touching intervals are one.
  const std::string split = doctor("Dr Split");
  weekly(split, {{1, 540, 720}, {1, 780, 1020}});
  // The slot runs from 690 to 750. It begins inside the first interval but passes its end at 720,
  // and the second starts only at 780.
  EXPECT_EQ(check(booking_input(split, kMonday, 690, 60)).raw, R"({"blocking":[],"warnings":[{"kind":"outsideHours"}]})");
  weekly(split, {{1, 540, 720}, {1, 720, 900}});
  // With the second interval starting at 720, the two act as 540 to 900, which holds 690 to 750.
  EXPECT_EQ(check(booking_input(split, kMonday, 690, 60)).raw, R"({"blocking":[],"warnings":[]})");
  // Ending exactly at closing time is allowed: 870 + 30 = 900.
  EXPECT_EQ(check(booking_input(split, kMonday, 870, 30)).raw, R"({"blocking":[],"warnings":[]})");

  // Ids are untrimmed: an empty doctor is none, spaces are a doctor without hours.
  EXPECT_EQ(check(booking_input("", kMonday, 60)).raw, R"({"blocking":[],"warnings":[]})");
  EXPECT_EQ(check(booking_input("  ", kMonday, 60)).raw, R"({"blocking":[],"warnings":[{"kind":"doctorOff"}]})");
  // An empty excludeId is still an id, and excludes nothing here.
  EXPECT_EQ(check(booking_input(doctor_, kMonday, 600), "").value->at("blocking")[0]["with"]["appointmentId"], mine);

  // The three fallbacks of `who`.
  const std::string only_en = insert("patients", {{"name_en", std::string("Only English")}});
  const std::string empty_ar = insert("patients", {{"name_en", std::string("Hidden")}});
  // Sets the Arabic name to an empty string, which differs from a missing one: it counts as
  // present, and the English name is not used in its place.
  apply_as_remote("UPDATE patients SET name_ar = '' WHERE id = '" + empty_ar + "'");
  const std::string third = doctor("Dr Third");
  full_week(third);
  // Rows are inserted directly because the create command refuses a booking with neither patient
  // nor walk-in name, which is the third situation needed here.
  auto row = [&](std::optional<std::string> patient, std::uint32_t minute) {
    vx::db::ColumnValues v = {{"kind", std::string("booked")}, {"status", std::string("booked")},
                              {"doctor_id", third}, {"start_at", cairo_ms(kMonday, minute)},
                              {"end_at", cairo_ms(kMonday, minute + 30)}, {"duration_min", std::int64_t{30}}};
    if (patient) v.emplace_back("patient_id", *patient);
    return insert("appointments", v);
  };
  row(only_en, 600);
  row(empty_ar, 660);
  row(std::nullopt, 720);
  // Each slot holds one row, so the first blocking entry is the one under test. Minute 600 falls
  // back to the English name, 660 shows the empty Arabic name, and 720 has nobody to name.
  for (auto [minute, who] : {std::pair{600u, "Only English"}, std::pair{660u, ""}, std::pair{720u, ""}}) {
    auto found = check(booking_input(third, kMonday, minute));
    EXPECT_EQ(found.value->at("blocking")[0]["with"]["who"], who) << minute;
  }

  // Validation fails the check instead of answering it.
  EXPECT_EQ(call("appointment_check", {{"input", booking_input(doctor_, kMonday, 1440)}}).code, "invalid_time");
  // Here excludeId is left out altogether, and the call still gets as far as validating the input.
  EXPECT_EQ(call("appointment_check", {{"input", booking_input(doctor_, kMonday, 600, 481)}}).code, "invalid_duration");
}

// A move check looks up the appointment by id and tests the proposed placement without writing it.
TEST_F(AppointmentBookingTest, MoveChecksTakeTheChangeAsSent) {
  const std::string id = book(booking_input(doctor_, kMonday, 600, 30, {{"chairId", chair_}}));
  auto check_move = [&](const std::string& target, Json change) {
    return call("appointment_check_move", {{"id", target}, {"change", std::move(change)}});
  };
  // Sixty minutes from 600 covers the row's own 600 to 630, so the empty answers below show that
  // the row being moved is left out without an excludeId.
  const Json slot = {{"date", kMonday}, {"startMin", 600}, {"durationMin", 60}};
  Json same = slot;
  same["doctorId"] = doctor_;
  same["chairId"] = chair_;
  EXPECT_EQ(check_move(id, same).raw, R"({"blocking":[],"warnings":[]})");
  Json empty_doctor = slot;
  // An empty doctor counts here as a doctor without hours, whereas appointment_check treats the
  // same value as no doctor. Leaving the key out, as below, gives no warning at all.
  empty_doctor["doctorId"] = "";
  EXPECT_EQ(check_move(id, empty_doctor).raw, R"({"blocking":[],"warnings":[{"kind":"doctorOff"}]})");
  EXPECT_EQ(check_move(id, slot).raw, R"({"blocking":[],"warnings":[]})");
  // A closed appointment is checked like any other.
  ASSERT_TRUE(set_status(id, "cancelled", "x").value);
  // Only the presence of an answer matters: the move command itself refuses a cancelled
  // appointment, but the check does not.
  EXPECT_TRUE(check_move(id, same).value);
  soft_delete("appointments", id);
  // Once soft deleted, the row is no longer found, even though it could be checked while
  // cancelled.
  EXPECT_EQ(check_move(id, same).code, "not_found");
}

// A move replaces date, time, duration, doctor and chair together, so a chair left out is cleared
// and not kept. Status, arrival time, queue rank, reminder mark and branch survive it.
TEST_F(AppointmentBookingTest, MovesAreTheWholePlacement) {
  auto move = [&](const std::string& id, Json change, bool accept = false) {
    return call("appointment_reschedule", {{"id", id}, {"change", std::move(change)}, {"acceptWarnings", accept}});
  };
  // A null chair leaves the key out, while a null doctor is sent as an explicit null. The case
  // with no doctor key at all is therefore built by hand further down.
  auto change = [&](std::uint32_t start, std::uint32_t duration, Json doctor_id, Json chair_id = nullptr) {
    Json c = {{"date", kMonday}, {"startMin", start}, {"durationMin", duration}, {"doctorId", std::move(doctor_id)}};
    if (!chair_id.is_null()) c["chairId"] = std::move(chair_id);
    return c;
  };
  const std::string id = book(booking_input(doctor_, kMonday, 600, 30, {{"chairId", chair_}}));
  // An arbitrary marker value, set directly so that the move can be shown to leave the column
  // alone.
  update("appointments", id, {{"reminder_sent_at", std::int64_t{42}}});
  ASSERT_TRUE(set_status(id, "arrived").value);
  // Kept to compare after the move, since the exact time of arrival is not known in advance.
  const std::string arrived_at = col(id, "arrived_at");
  changed_topics(100ms);

  // Longer in place, with the doctor's id padded; no chair given: it loses its chair.
  auto longer = move(id, change(600, 60, " " + doctor_ + " "));
  ASSERT_TRUE(longer.value) << longer.raw;
  // Success carries no data: the reply is JSON null, which still counts as a present value in the
  // assertion above.
  EXPECT_EQ(longer.raw, "null");
  // Comparing with a one-element list shows that the move announces its change once, not once per
  // changed column.
  EXPECT_EQ(changed_topics(1s), std::vector<std::string>{R"(["appointments"])"});
  EXPECT_EQ(col(id, "doctor_id"), doctor_);
  EXPECT_EQ(col(id, "chair_id"), "<null>");
  EXPECT_EQ(col(id, "end_at"), ms(660));
  EXPECT_EQ(col(id, "status"), "arrived");
  EXPECT_EQ(col(id, "arrived_at"), arrived_at);
  EXPECT_EQ(col(id, "queue_rank"), "0000000001");
  EXPECT_EQ(col(id, "reminder_sent_at"), "42");
  EXPECT_EQ(col(id, "branch_id"), "branch-1");
  // Spaces for a chair are none; another branch's chair leaves the branch.
  const std::string far = insert("chairs", {{"name_en", std::string("Far")}, {"branch_id", std::string("branch-9")}});
  // The chair belongs to branch-9, yet the appointment stays in the branch it was booked in.
  ASSERT_TRUE(move(id, change(600, 60, doctor_, far)).value);
  EXPECT_EQ(col(id, "chair_id"), far);
  EXPECT_EQ(col(id, "branch_id"), "branch-1");
  ASSERT_TRUE(move(id, change(600, 60, doctor_, "   ")).value);
  EXPECT_EQ(col(id, "chair_id"), "<null>");
  const std::string idle = doctor("Dr Idle");
  // Clears what the moves and the new doctor announced, so the empty-topics check after the
  // refusals means something.
  changed_topics(100ms);

  // One reading covers all the refused moves below: if any of them had written the row, the time
  // compared after them could differ.
  const std::string before = col(id, "updated_at");
  // Null, only spaces and a missing key all count as no doctor, and accepting warnings does not
  // get past that.
  for (Json doctor_id : {Json(nullptr), Json("  ")}) {
    EXPECT_EQ(move(id, change(600, 60, doctor_id), true).code, "doctor_required");
  }
  Json no_doctor = {{"date", kMonday}, {"startMin", 600}, {"durationMin", 60}};
  EXPECT_EQ(move(id, no_doctor, true).code, "doctor_required");
  // A doctor with no hours that day: a warning, then accepted.
  EXPECT_EQ(move(id, change(600, 60, idle)).code, "booking_warnings");
  EXPECT_EQ(col(id, "updated_at"), before);
  EXPECT_TRUE(changed_topics(50ms).empty());
  EXPECT_TRUE(move(id, change(600, 60, idle), true).value);
  EXPECT_EQ(col(id, "doctor_id"), idle);
  // 23:59 for 30 minutes passes validation but fits no interval.
  EXPECT_EQ(move(id, change(1439, 30, doctor_)).code, "booking_warnings");
  EXPECT_TRUE(move(id, change(1439, 30, doctor_), true).value);
  // The end is 30 minutes, or 1,800,000 ms, after the start instant and so falls on the next day.
  EXPECT_EQ(col(id, "end_at"), std::to_string(cairo_ms(kMonday, 1439) + 1'800'000));
  // The doctor busy at the new time.
  book(booking_input(other_, kMonday, 720));
  // The move would run from 700 to 730 and the other doctor is taken from 720, so ten minutes of
  // overlap are enough to refuse it.
  EXPECT_EQ(move(id, change(700, 30, other_), true).code, "doctor_busy");

  const std::string waiting = walk_in();
  // A waiting walk-in has no start to move, so even a valid placement is refused.
  EXPECT_EQ(move(waiting, change(600, 30, doctor_), true).code, "not_scheduled");
  ASSERT_TRUE(set_status(id, "cancelled", "gone").value);
  // Minute 5000 is out of range, but the closed status is reported first, as with edits.
  EXPECT_EQ(move(id, change(5000, 30, doctor_), true).code, "appointment_closed");
}

}  // namespace
}  // namespace vx::app
