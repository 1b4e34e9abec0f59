// An appointment's status through the dispatcher: the moves the machine
// allows and what each stamps, the queue rank of an arrival, the visit kept
// in step, undo one change at a time, and the detail with its history.

#include <gtest/gtest.h>

#include "appointment_fixture.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Appointments are moved with set_status and taken back with undo, then checked in three places:
// the row's columns, the event log and the topics announced as changed. A refused command must
// leave them untouched. Pending topics are drained before a step whose announcement is checked, or
// earlier writes would be counted with it. Some tests write rows directly to make the row and its
// log disagree, or to stand for changes made by no user.
class AppointmentStatusTest : public AppointmentFixture {
 protected:
  void SetUp() override {
    AppointmentFixture::SetUp();
    doctor_ = doctor();
    full_week(doctor_);
    mona_ = patient("Mona", {"01001234567"});
    // Takes the topics announced by the setup writes, so that a test starts with none pending.
    changed_topics(100ms);
  }

  // The reason is padded with spaces so that later checks on "toothache" also show it was trimmed
  // on booking.
  std::string booked(std::uint32_t minute = 600) {
    return book(booking_input(doctor_, kMonday, minute, 30, {{"patientId", mona_}, {"reason", " toothache "}}));
  }

  Json detail(const std::string& id) {
    auto a = call("appointment_get", {{"id", id}});
    EXPECT_TRUE(a.value) << a.raw;
    return a.value.value_or(Json());
  }

  // Gives the status the appointment went back to, or the error code when refused, so one string
  // comparison covers both outcomes.
  std::string undo(const std::string& id) {
    auto a = call("appointment_undo_status", {{"id", id}});
    return a.value ? a.value->get<std::string>() : a.code;
  }

  std::string doctor_, mona_;
};

TEST_F(AppointmentStatusTest, TheMachineAllowsOnlyItsMoves) {
  struct Case {
    std::vector<const char*> before;  // moves made first, from booked
    const char* target;
    Json reason;
    // With an error code set, the case also expects no new event and no announced change.
    std::string code;  // "" succeeds
    // The column as read afterwards; "<null>" is how the query helper prints SQL NULL.
    std::string cancel_reason;
  };
  // Staying in the same status is not a move, the chair comes only after arrival, and a seated
  // patient can no longer be cancelled even with a reason. A missing, empty or blank reason is
  // refused alike, and a good one is stored trimmed.
  const std::vector<Case> cases = {
      {{}, "booked", nullptr, "invalid_transition", "<null>"},
      {{"arrived"}, "arrived", nullptr, "invalid_transition", "<null>"},
      {{}, "in_chair", nullptr, "invalid_transition", "<null>"},
      {{}, "done", nullptr, "invalid_transition", "<null>"},
      {{"arrived", "in_chair"}, "cancelled", "late", "invalid_transition", "<null>"},
      {{"no_show"}, "arrived", nullptr, "invalid_transition", "<null>"},
      {{}, "cancelled", nullptr, "cancel_reason_required", "<null>"},
      {{}, "cancelled", "", "cancel_reason_required", "<null>"},
      {{}, "cancelled", " \t ", "cancel_reason_required", "<null>"},
      {{}, "cancelled", "  patient travelled  ", "", "patient travelled"},
      {{"arrived"}, "cancelled", "left", "", "left"},
      {{}, "no_show", nullptr, "", "<null>"},
      {{"arrived", "in_chair"}, "done", nullptr, "", "<null>"},
  };
  std::uint32_t minute = 540;
  for (const auto& c : cases) {
    // The minute is raised before use, so the 13 cases start at 570, 600 and so on up to 930.
    // Being 30 minutes long, the bookings never overlap for the one doctor.
    const std::string id = booked(minute += 30);
    for (const char* s : c.before) ASSERT_TRUE(set_status(id, s).value) << s;
    changed_topics(100ms);
    // Counted before the attempt because the case's preparatory moves have already logged events
    // of their own.
    const std::string events = q("SELECT count(*) FROM appointment_status_events WHERE appointment_id = '" + id + "'");
    auto a = set_status(id, c.target, c.reason);
    if (!c.code.empty()) {
      EXPECT_EQ(a.code, c.code) << c.target << " " << c.reason;
      EXPECT_EQ(q("SELECT count(*) FROM appointment_status_events WHERE appointment_id = '" + id + "'"), events);
      EXPECT_TRUE(changed_topics(50ms).empty());
    } else {
      EXPECT_EQ(a.raw, "null") << c.target;
      EXPECT_EQ(col(id, "status"), c.target);
      // The stamp column is named after the status, as in no_show_at, so a new target in the table
      // needs a column of that form.
      EXPECT_NE(col(id, std::string(c.target) + "_at"), "<null>");
    }
    // Checked for refusals too: a refused cancellation must not leave its reason behind.
    EXPECT_EQ(col(id, "cancel_reason"), c.cancel_reason) << c.target;
  }
  // The log carries the trimmed reason, for an arrival too; the booking's own reason stays.
  const std::string id = booked(1200);
  ASSERT_TRUE(set_status(id, "arrived", "  early ").value);
  EXPECT_EQ(q("SELECT reason FROM appointment_status_events WHERE appointment_id = '" + id + "'"), "early");
  EXPECT_EQ(col(id, "reason"), "toothache");
  // The loop's ids are gone by now, so the row is found by a reason that only one case uses.
  const std::string gone = q("SELECT id FROM appointments WHERE cancel_reason = 'patient travelled'");
  EXPECT_EQ(q("SELECT reason FROM appointment_status_events WHERE appointment_id = '" + gone + "'"),
            "patient travelled");
}

TEST_F(AppointmentStatusTest, ArrivalsTakeTheNextRankOfAnyDay) {
  const std::string first = booked(600);
  ASSERT_TRUE(set_status(first, "arrived").value);
  // Ranks are text padded to ten digits, which makes text order the same as number order:
  // "0000000010" sorts after "0000000009".
  EXPECT_EQ(col(first, "queue_rank"), "0000000001");
  // Written straight to the row so that the first patient no longer waits when the next one
  // arrives.
  update("appointments", first, {{"status", std::string("done")}});
  // Still waiting from an earlier day, at rank 7.
  insert("appointments", {{"kind", std::string("walk_in")},
                          {"status", std::string("arrived")},
                          {"walkin_name", std::string("Yesterday")},
                          {"duration_min", std::int64_t{30}},
                          {"arrived_at", cairo_ms("2027-02-28", 600)},
                          {"queue_rank", std::string("0000000007")}});
  const std::string next = booked(660);
  ASSERT_TRUE(set_status(next, "arrived").value);
  // The highest rank is 7, left from the day before, so the next is 8. Numbering afresh for the
  // day would put the newcomer ahead of someone still waiting.
  EXPECT_EQ(col(next, "queue_rank"), "0000000008");
  EXPECT_EQ(col(next, "arrived_at"), std::to_string(clock_.wall->load()));
}

TEST_F(AppointmentStatusTest, SeatingOpensTheVisitAndUndoingTakesItBack) {
  // A waiting walk-in seated gets its slot from now.
  const std::string waiting = walk_in({{"walkinName", "Guest"}, {"durationMin", 45}});
  // Ten minutes pass between arrival and seating, so a start taken from the arrival time would not
  // match.
  clock_.set_wall_ms(clock_.wall->load() + 600'000);
  const std::int64_t now = clock_.wall->load();
  changed_topics(100ms);
  ASSERT_TRUE(set_status(waiting, "in_chair").value);
  EXPECT_EQ(col(waiting, "start_at"), std::to_string(now));
  // The end is the seating time plus the walk-in's own 45 minutes, 2,700,000 ms.
  EXPECT_EQ(col(waiting, "end_at"), std::to_string(now + 45 * 60'000));
  EXPECT_EQ(next_topics(), R"(["appointment_status_events","appointments"])");  // no file, no visit
  EXPECT_EQ(undo(waiting), "arrived");
  // The slot came from the seating, so undoing the seating has to clear both ends again.
  EXPECT_EQ(col(waiting, "start_at"), "<null>");
  EXPECT_EQ(col(waiting, "end_at"), "<null>");

  // A patient's booking: the visit opens with her complaint, and an empty one goes with the undo.
  const std::string id = booked(600);
  ASSERT_TRUE(set_status(id, "arrived").value);
  changed_topics(100ms);
  // Arrived cannot skip the chair, and the refusal announces nothing.
  EXPECT_EQ(set_status(id, "done").code, "invalid_transition");
  EXPECT_TRUE(changed_topics(50ms).empty());
  ASSERT_TRUE(set_status(id, "in_chair").value);
  EXPECT_EQ(next_topics(), R"(["appointment_status_events","appointments","visits"])");
  // A booking already has its slot and keeps it when seated; only a walk-in without one is given
  // the current time.
  EXPECT_EQ(col(id, "start_at"), std::to_string(cairo_ms(kMonday, 600)));
  const std::string visit = q("SELECT id FROM visits WHERE appointment_id = '" + id + "' AND deleted_at IS NULL");
  EXPECT_EQ(q("SELECT chief_complaint FROM visits WHERE id = '" + visit + "'"), "toothache");
  EXPECT_EQ(undo(id), "arrived");
  // The visit is deleted softly: its row can still be read by id, now with deleted_at set.
  EXPECT_NE(q("SELECT deleted_at FROM visits WHERE id = '" + visit + "'"), "<null>");

  // Seated again with a note written: the undo keeps the visit, open.
  ASSERT_TRUE(set_status(id, "in_chair").value);
  // Looked up again because the earlier visit was deleted by the undo, so its id cannot be relied
  // on here.
  const std::string kept = q("SELECT id FROM visits WHERE appointment_id = '" + id + "' AND deleted_at IS NULL");
  // One note is enough to make the visit count as used, and an undo must not discard what was
  // written.
  insert("clinical_notes", {{"visit_id", kept}, {"patient_id", mona_}, {"body", std::string("pulpitis")}});
  EXPECT_EQ(undo(id), "arrived");
  EXPECT_EQ(q("SELECT status FROM visits WHERE id = '" + kept + "' AND deleted_at IS NULL"), "open");
}

TEST_F(AppointmentStatusTest, UndoWalksBackOneChangeAtATime) {
  const std::string id = booked();
  EXPECT_EQ(undo(id), "nothing_to_undo");
  ASSERT_TRUE(set_status(id, "arrived").value);
  ASSERT_TRUE(set_status(id, "cancelled", " rain ").value);
  changed_topics(100ms);
  // Undoing the cancellation returns to arrived, not to booked, and clears the cancel time and
  // reason with it.
  EXPECT_EQ(undo(id), "arrived");
  EXPECT_EQ(next_topics(), R"(["appointment_status_events","appointments"])");
  EXPECT_EQ(col(id, "cancelled_at"), "<null>");
  EXPECT_EQ(col(id, "cancel_reason"), "<null>");
  // The second undo goes further back to booked. It does not treat the first undo as a change to
  // be reversed, which would have cancelled the appointment again.
  EXPECT_EQ(undo(id), "booked");
  EXPECT_EQ(col(id, "arrived_at"), "<null>");
  EXPECT_EQ(col(id, "queue_rank"), "<null>");
  changed_topics(100ms);
  EXPECT_EQ(undo(id), "nothing_to_undo");
  EXPECT_EQ(col(id, "status"), "booked");
  // Two moves and two undos: an undo adds an event of its own and removes none. The refused undo
  // added nothing.
  EXPECT_EQ(q("SELECT count(*) FROM appointment_status_events WHERE appointment_id = '" + id + "'"), "4");
  EXPECT_TRUE(changed_topics(50ms).empty());

  // Changed by other means since the last logged change: nothing to undo.
  ASSERT_TRUE(set_status(id, "arrived").value);
  // The log still ends in arrived while the row says no_show. Undoing from there would overwrite a
  // status the log knows nothing about.
  update("appointments", id, {{"status", std::string("no_show")}});
  EXPECT_EQ(undo(id), "nothing_to_undo");
  EXPECT_EQ(detail(id)["undo"], nullptr);
}

TEST_F(AppointmentStatusTest, DetailShowsTheHistoryAndWhatAnUndoTakesBack) {
  const std::string id = booked();
  EXPECT_EQ(call("appointment_get", {{"id", "nobody"}}).code, "not_found");
  Json fresh = detail(id);
  // Member order is read from the raw text with ordered_json, because the plain Json type sorts
  // its keys.
  EXPECT_EQ(member_names(nlohmann::ordered_json::parse(call("appointment_get", {{"id", id}}).raw)),
            (std::vector<std::string>{"appointment", "history", "undo"}));
  EXPECT_EQ(fresh["appointment"]["id"], id);
  EXPECT_EQ(fresh["history"], Json::array());
  EXPECT_EQ(fresh["undo"], nullptr);

  ASSERT_TRUE(set_status(id, "arrived").value);
  Json arrived = detail(id);
  ASSERT_EQ(arrived["history"].size(), 1u);
  // Kept as a copy, to be compared with the undo offered again after a later move has come and
  // gone.
  const Json change = arrived["history"][0];
  const std::string raw = call("appointment_get", {{"id", id}}).raw;
  EXPECT_EQ(member_names(nlohmann::ordered_json::parse(raw)["history"][0]),
            (std::vector<std::string>{"id", "from", "to", "at", "reason", "undoes", "byUser"}));
  EXPECT_EQ(change["from"], "booked");
  EXPECT_EQ(change["to"], "arrived");
  EXPECT_EQ(change["reason"], nullptr);
  EXPECT_EQ(change["undoes"], nullptr);
  EXPECT_EQ(change["byUser"], owner_id_);
  EXPECT_EQ(arrived["undo"], change);
  // Null members are written out rather than left off, and byUser is a quoted string here.
  EXPECT_NE(raw.find(R"("reason":null,"undoes":null,"byUser":")"), std::string::npos) << raw;

  ASSERT_TRUE(set_status(id, "in_chair").value);
  EXPECT_EQ(undo(id), "arrived");
  Json back = detail(id);
  // Arrival, seating and the undo of the seating. The third entry names the second through
  // "undoes".
  ASSERT_EQ(back["history"].size(), 3u);
  EXPECT_EQ(back["history"][2]["undoes"], back["history"][1]["id"]);
  // The seating and its undo cancel out, so the arrival is once more the change that an undo would
  // take back.
  EXPECT_EQ(back["undo"], change);
  EXPECT_EQ(undo(id), "booked");
  EXPECT_EQ(detail(id)["undo"], nullptr);

  // A walk-in starts arrived with no history; a row written by no user has byUser null.
  const std::string waiting = walk_in();
  EXPECT_EQ(detail(waiting)["history"], Json::array());
  EXPECT_EQ(detail(waiting)["undo"], nullptr);
  // Row and event are both set to in_chair because an undo is offered only when the last event
  // matches the row.
  update("appointments", waiting, {{"status", std::string("in_chair")}});
  insert("appointment_status_events", {{"appointment_id", waiting}, {"from_status", std::string("arrived")},
                                       {"to_status", std::string("in_chair")}, {"at", std::int64_t{5}}});
  Json system = detail(waiting);
  EXPECT_EQ(system["undo"]["byUser"], nullptr);
  EXPECT_EQ(system["undo"]["from"], "arrived");
  soft_delete("appointments", waiting);
  // A deleted appointment answers like an unknown id.
  EXPECT_EQ(call("appointment_get", {{"id", waiting}}).code, "not_found");
}

}  // namespace
}  // namespace vx::app
