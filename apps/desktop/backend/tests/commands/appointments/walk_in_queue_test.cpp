// Walk-ins and the waiting queue through the dispatcher: registering one with
// its default length and rank, today's queue on the clinic's calendar, the
// all-or-nothing reorder, and linking and assigning an appointment.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "appointment_fixture.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Each test seeds rows in the fixture's store, sends commands by name, then checks the answers,
// the stored columns and the change notices. waiting_row writes rows directly, for days and ranks
// the commands would not give, while queue_ids and link go through the commands. Notices collect
// between steps, so changed_topics drains them before a step whose own notice, or silence, is
// checked. Days and arrival times hang on clock_, which the tests move by hand.
class WalkInQueueTest : public AppointmentFixture {
 protected:
  // A row still waiting, written as no command can.
  std::string waiting_row(std::int64_t arrived_at, const std::string& rank, const char* status = "arrived") {
    // Ranks are ten-digit text padded with zeros, so that text order matches number order; the
    // caller passes the rank in that form, or other text to test that case.
    return insert("appointments", {{"kind", std::string("walk_in")},
                                   {"status", std::string(status)},
                                   {"walkin_name", std::string("Row ") + rank},
                                   {"duration_min", std::int64_t{30}},
                                   {"arrived_at", arrived_at},
                                   {"queue_rank", rank}});
  }

  std::vector<std::string> queue_ids() {
    auto a = call("queue_list");
    EXPECT_TRUE(a.value) << a.raw;
    std::vector<std::string> ids;
    if (a.value)
      for (const auto& row : *a.value) ids.push_back(row["id"]);
    return ids;
  }

  CommandAnswer link(const std::string& id, const std::string& patient_id) {
    return call("appointment_link_patient", {{"id", id}, {"patientId", patient_id}});
  }
};

TEST_F(WalkInQueueTest, WalkInsTakeTheDefaultLengthAndTheNextRank) {
  const std::string first = walk_in();
  EXPECT_EQ(next_topics(), R"(["appointments"])");
  EXPECT_EQ(col(first, "duration_min"), "30");
  EXPECT_EQ(col(first, "queue_rank"), "0000000001");
  EXPECT_EQ(col(first, "kind"), "walk_in");
  EXPECT_EQ(col(first, "status"), "arrived");
  EXPECT_EQ(col(first, "arrived_at"), std::to_string(clock_.wall->load()));
  EXPECT_EQ(col(first, "start_at"), "<null>");
  EXPECT_EQ(q("SELECT count(*) FROM appointment_status_events"), "0");

  auto settings = call("settings_get");
  ASSERT_TRUE(settings.value) << settings.raw;
  Json changed = settings.value->at("settings");
  changed["defaultDurationMin"] = 45;
  auto saved = call("settings_save", {{"settings", changed}});
  ASSERT_TRUE(saved.value) << saved.raw << " " << changed;
  // Rank 41 still waiting from an earlier day counts.
  waiting_row(cairo_ms("2027-02-20", 600), "0000000041");
  // 41 is the highest waiting rank, so the next is 42, not 2. The spaces around name and doctor id
  // are trimmed, a blank reason is stored as null, and the doctor id is taken without a matching
  // doctor.
  const std::string second = walk_in({{"walkinName", " Adel "}, {"doctorId", " no-such-doctor "}, {"reason", "  "}});
  EXPECT_EQ(col(second, "duration_min"), "45");
  EXPECT_EQ(col(second, "queue_rank"), "0000000042");
  EXPECT_EQ(col(second, "walkin_name"), "Adel");
  EXPECT_EQ(col(second, "doctor_id"), "no-such-doctor");
  EXPECT_EQ(col(second, "reason"), "<null>");

  const std::string mona = patient("Mona");
  // The local 01001234567 is stored as +201001234567, the leading 0 giving way to +20. 480 minutes
  // is the longest length taken, as 481 is refused below.
  const std::string both = walk_in({{"patientId", mona}, {"walkinName", "Mona"}, {"walkinPhone", "01001234567"}, {"durationMin", 480}});
  EXPECT_EQ(col(both, "patient_id"), mona);
  EXPECT_EQ(col(both, "walkin_phone"), "+201001234567");
  EXPECT_EQ(col(both, "duration_min"), "480");
  changed_topics(100ms);
  struct Case {
    Json input;
    const char* code;
  } refused[] = {
      {{{"walkinName", "A"}, {"durationMin", 4}}, "invalid_duration"},
      {{{"walkinName", "A"}, {"durationMin", 481}}, "invalid_duration"},
      {{{"walkinName", "   "}}, "patient_or_walkin_required"},
      {{{"walkinPhone", "01001234567"}}, "patient_or_walkin_required"},
      {{{"patientId", mona}, {"walkinPhone", "12"}}, "invalid_phone"},
      {{{"patientId", "nobody"}}, "not_found"},
  };
  // The refusals must add no row and send no notice. A name of blanks counts as none, and a phone
  // alone does not stand for a person.
  const std::string count = q("SELECT count(*) FROM appointments");
  for (const auto& c : refused) EXPECT_EQ(call("walkin_add", {{"input", c.input}}).code, c.code) << c.input;
  EXPECT_EQ(q("SELECT count(*) FROM appointments"), count);
  EXPECT_TRUE(changed_topics(50ms).empty());
  // A rank that is no number starts the count again.
  waiting_row(cairo_ms("2027-02-20", 600), "next");
  // Rank 42 is already in the store, so a plain count would go past it; the rank "next" brings it
  // back to 1.
  EXPECT_EQ(col(walk_in(), "queue_rank"), "0000000001");
}

TEST_F(WalkInQueueTest, TheQueueIsTodaysOnTheClinicsCalendar) {
  EXPECT_EQ(call("queue_list").raw, "[]");
  // Minute 1439 is 23:59, which falls outside the next day's queue, while minute 0 below falls
  // inside it.
  const std::string late = waiting_row(cairo_ms("2027-02-28", 1439), "0000000001");
  const std::string midnight = waiting_row(cairo_ms(kMonday, 0), "0000000003");
  // Its rank is the lowest, yet it comes last, since seated rows follow those still waiting.
  const std::string seated = waiting_row(cairo_ms(kMonday, 10), "0000000000", "in_chair");
  const std::string tie = waiting_row(cairo_ms(kMonday, 20), "0000000003");
  const std::string unranked = insert("appointments", {{"kind", std::string("walk_in")}, {"status", std::string("arrived")},
                                                       {"duration_min", std::int64_t{30}}, {"arrived_at", cairo_ms(kMonday, 30)}});
  const std::string newest = walk_in();
  // Unranked comes first, then rank 3 twice in order of arrival, then the new walk-in with rank 4,
  // then the seated row.
  const std::vector<std::string> expected = {unranked, midnight, tie, newest, seated};
  EXPECT_EQ(queue_ids(), expected);
  (void)late;

  // The computer's own zone plays no part.
  const char* old = std::getenv("TZ");
  // The text is copied because setenv may invalidate the pointer getenv gave.
  const std::string saved = old ? old : "";
  ::setenv("TZ", "Pacific/Kiritimati", 1);
  ::tzset();
  // That zone is UTC+14, twelve hours ahead of Cairo on this date, so a day cut on it would start
  // and end at other instants.
  EXPECT_EQ(queue_ids(), expected);
  // TZ belongs to the whole process, so it is put back, or removed if it was not set, for the
  // tests that follow.
  old ? ::setenv("TZ", saved.c_str(), 1) : ::unsetenv("TZ");
  ::tzset();
  // Nor does the store's clock offset: today is the state's wall clock.
  db_->set_clock_offset_ms(-86'400'000);
  EXPECT_EQ(queue_ids(), expected);
  db_->set_clock_offset_ms(0);
  clock_.set_wall_ms(cairo_ms("2027-03-02", 540));
  EXPECT_EQ(queue_ids(), std::vector<std::string>{});
}

TEST_F(WalkInQueueTest, ReorderIsAllOrNothingAndWritesOnlyChangedRanks) {
  // The initialisers run left to right, so a, b and c get ranks 1, 2 and 3.
  const std::string a = walk_in(), b = walk_in(), c = walk_in();
  const std::string gone = walk_in();
  soft_delete("appointments", gone);
  changed_topics(100ms);
  const std::string a_updated = col(a, "updated_at");
  for (const std::string& bad : {gone, std::string("nobody")}) {
    // The bad id stands last, so c would already have moved to rank 1 if partial work were kept;
    // it stays at 3.
    EXPECT_EQ(call("queue_reorder", {{"ids", {c, b, bad}}}).code, "not_found");
    EXPECT_EQ(col(c, "queue_rank"), "0000000003");
    EXPECT_EQ(col(b, "queue_rank"), "0000000002");
  }
  EXPECT_TRUE(changed_topics(50ms).empty());
  auto empty = call("queue_reorder", {{"ids", Json::array()}});
  EXPECT_EQ(empty.raw, "null");
  EXPECT_TRUE(changed_topics(50ms).empty());

  clock_.set_wall_ms(clock_.wall->load() + 60'000);
  // Ranks follow the places in the list: a stays at 1, c goes from 3 to 2 and b from 2 to 3.
  ASSERT_TRUE(call("queue_reorder", {{"ids", {a, c, b}}}).value);
  EXPECT_EQ(next_topics(), R"(["appointments"])");
  EXPECT_EQ(col(a, "queue_rank"), "0000000001");
  EXPECT_EQ(col(a, "updated_at"), a_updated);  // already at its rank
  EXPECT_EQ(col(c, "queue_rank"), "0000000002");
  EXPECT_EQ(col(b, "queue_rank"), "0000000003");
  EXPECT_EQ(queue_ids(), (std::vector<std::string>{a, c, b}));
  // A done appointment is ranked like the others; one already ranked alike writes nothing.
  ASSERT_TRUE(set_status(a, "in_chair").value);
  ASSERT_TRUE(set_status(a, "done").value);
  changed_topics(100ms);
  // Ranks are counted within the sent list alone, so b goes from 3 to 1.
  ASSERT_TRUE(call("queue_reorder", {{"ids", {b}}}).value);
  EXPECT_EQ(col(b, "queue_rank"), "0000000001");
  changed_topics(100ms);
  ASSERT_TRUE(call("queue_reorder", {{"ids", {b}}}).value);
  EXPECT_TRUE(changed_topics(50ms).empty());
}

TEST_F(WalkInQueueTest, LinkingGivesTheFileOnce) {
  const std::string mona = patient("Mona", {"01001234567"});
  const std::string omar = patient("Omar");
  const std::string guest = walk_in({{"walkinName", "Mona S"}, {"walkinPhone", "01001234567"}});
  changed_topics(100ms);
  ASSERT_TRUE(link(guest, mona).value);
  EXPECT_EQ(next_topics(), R"(["appointments"])");
  EXPECT_EQ(col(guest, "patient_id"), mona);
  // Linking keeps the name and phone given at registration beside the file.
  EXPECT_EQ(col(guest, "walkin_name"), "Mona S");
  EXPECT_EQ(col(guest, "walkin_phone"), "+201001234567");
  // The guest has arrived but is not seated, so no visit opens.
  EXPECT_EQ(q("SELECT count(*) FROM visits"), "0");
  // The same patient again: nothing written; another: refused.
  const std::string updated = col(guest, "updated_at");
  EXPECT_EQ(link(guest, mona).raw, "null");
  EXPECT_TRUE(changed_topics(50ms).empty());
  EXPECT_EQ(col(guest, "updated_at"), updated);
  EXPECT_EQ(link(guest, omar).code, "already_linked");
  EXPECT_EQ(col(guest, "patient_id"), mona);
  // Merged: refused even for the patient it already has.
  update("patients", mona, {{"merged_into_id", omar}});
  // The merge check comes before the same-patient shortcut, which would have answered null.
  EXPECT_EQ(link(guest, mona).code, "patient_merged");
  EXPECT_EQ(link("nobody", omar).code, "not_found");
  const std::string deleted = patient("Deleted");
  soft_delete("patients", deleted);
  const std::string other = walk_in();
  EXPECT_EQ(link(other, deleted).code, "not_found");
  EXPECT_EQ(link(other, "nobody").code, "not_found");

  // Seated without a file: linking opens the visit.
  ASSERT_TRUE(set_status(other, "in_chair").value);
  changed_topics(100ms);
  ASSERT_TRUE(link(other, omar).value);
  EXPECT_EQ(next_topics(), R"(["appointments","visits"])");
  EXPECT_EQ(q("SELECT patient_id || ' ' || status FROM visits WHERE appointment_id = '" + other + "'"), omar + " open");
  // Closed ones link too; a deleted one does not.
  const std::string cancelled = walk_in();
  ASSERT_TRUE(set_status(cancelled, "cancelled", "left").value);
  EXPECT_TRUE(link(cancelled, omar).value);
  const std::string removed = walk_in();
  soft_delete("appointments", removed);
  EXPECT_EQ(link(removed, omar).code, "not_found");
}

TEST_F(WalkInQueueTest, AssigningSetsDoctorAndChairTogetherAsSent) {
  const std::string id = walk_in({{"walkinName", "A"}, {"doctorId", "d1"}});
  auto assign = [&](Json args) {
    args["id"] = id;
    return call("appointment_assign", args);
  };
  ASSERT_TRUE(assign({{"doctorId", " d2 "}, {"chairId", "c1"}}).value);
  // Unlike walkin_add, this command stores the doctor id with its spaces.
  EXPECT_EQ(col(id, "doctor_id"), " d2 ");
  EXPECT_EQ(col(id, "chair_id"), "c1");
  // A chair left out is cleared, not kept: c1 becomes null, because both fields are replaced
  // together.
  ASSERT_TRUE(assign({{"doctorId", "d3"}}).value);
  EXPECT_EQ(col(id, "doctor_id"), "d3");
  EXPECT_EQ(col(id, "chair_id"), "<null>");
  changed_topics(100ms);
  const std::string updated = col(id, "updated_at");
  clock_.set_wall_ms(clock_.wall->load() + 60'000);
  // An explicit null equals the stored chair, so nothing differs and updated_at stays, though the
  // clock has moved.
  ASSERT_TRUE(assign({{"doctorId", "d3"}, {"chairId", nullptr}}).value);
  EXPECT_EQ(col(id, "updated_at"), updated);
  ASSERT_TRUE(assign(Json::object()).value);
  EXPECT_EQ(col(id, "doctor_id"), "<null>");
  EXPECT_EQ(assign({{"doctorId", 5}}).code, "bridge");
  ASSERT_TRUE(set_status(id, "cancelled", "x").value);
  EXPECT_EQ(assign(Json::object()).code, "appointment_closed");
  EXPECT_EQ(call("appointment_assign", {{"id", "nobody"}}).code, "not_found");
}

}  // namespace
}  // namespace vx::app
