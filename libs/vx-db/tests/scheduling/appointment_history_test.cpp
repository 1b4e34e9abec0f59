/*
 * Checks how a status change is taken back. Undo deletes no history: it appends an event pointing
 * at the one it reverses, and undo_candidate replays the list to find what is still standing. The
 * first test covers that replay on plain values; the rest run real changes and undos against the
 * database, where stamps, queue rank and the visit have to follow the status back.
 */
#include "vx/db/scheduling/appointment_history.hpp"

#include <gtest/gtest.h>

#include "appointment_history_fixture.hpp"
#include "vx/db/scheduling/appointment_status.hpp"
#include "vx/db/scheduling/appointment_visits.hpp"

namespace vx::db {
namespace {

using testing::kMonday10;
using testing::outcome;
using S = AppointmentStatus;

// Time, reason and user stay empty because the replay depends only on the order of events and on
// undoes.
StatusEvent ev(const char* id, S from, S to, std::optional<std::string> undoes = std::nullopt) {
  return StatusEvent{id, from, to, 0, std::nullopt, std::move(undoes), std::nullopt};
}

class AppointmentHistoryTest : public testing::AppointmentHistoryFixture {};

TEST(UndoCandidate, AStackWalkOverTheHistory) {
  using V = std::vector<StatusEvent>;
  // A change is pushed and an undo pops it, but only if it names the top entry. For e1, e2, u2 the
  // undo removes e2 and leaves e1 as the next candidate. In e1, e2, u1 the undo names e1 while e2
  // is on top, so nothing is popped and e2 remains.
  struct Case {
    const char* what;
    V history;
    std::optional<std::string> want;
  } cases[] = {
      {"empty", {}, std::nullopt},
      {"the newest change", {ev("e1", S::Booked, S::Arrived), ev("e2", S::Arrived, S::InChair)}, "e2"},
      {"after one undo",
       {ev("e1", S::Booked, S::Arrived), ev("e2", S::Arrived, S::InChair), ev("u2", S::InChair, S::Arrived, "e2")},
       "e1"},
      {"after both undone",
       {ev("e1", S::Booked, S::Arrived), ev("u1", S::Arrived, S::Booked, "e1")}, std::nullopt},
      {"an undo of another than the top is ignored",
       {ev("e1", S::Booked, S::Arrived), ev("e2", S::Arrived, S::InChair), ev("u1", S::Arrived, S::Booked, "e1")},
       "e2"},
      {"an undo on an empty stack is ignored",
       {ev("u0", S::Arrived, S::Booked, "e0"), ev("e1", S::Booked, S::Arrived)}, "e1"},
  };
  for (const auto& c : cases) {
    auto got = undo_candidate(c.history);
    // Compares ids only, with an empty optional standing for nothing left to undo.
    EXPECT_EQ(got ? std::optional<std::string>(got->id) : std::nullopt, c.want) << c.what;
  }
}

TEST_F(AppointmentHistoryTest, UndoWalksBackOneChangeAtATime) {
  auto id = book("d", kMonday10);
  change(id, S::Arrived);
  change(id, S::InChair);
  auto h = history(id);
  ASSERT_EQ(h.size(), 2u);
  // Kept as strings since h is reloaded after the undo.
  const std::string e1 = h[0].id, e2 = h[1].id;

  notes_.clear();
  ASSERT_EQ(undo(id), S::Arrived);
  // The visit table is not announced: this appointment has no patient file and so no visit to
  // touch.
  EXPECT_EQ(notes().back(), (std::vector<std::string>{"appointment_status_events", "appointments"}));
  AppointmentRow r = load(id);
  EXPECT_EQ(r.status, S::Arrived);
  EXPECT_FALSE(r.in_chair_at);
  EXPECT_EQ(r.start_at, kMonday10) << "a booked appointment keeps its slot";
  // Only the move into the chair is reversed, so the place in the queue gained on arrival survives
  // until the arrival itself is undone.
  EXPECT_EQ(r.queue_rank, "0000000001");
  h = history(id);
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[2].from, S::InChair);
  EXPECT_EQ(h[2].to, S::Arrived);
  // The undo event runs in the opposite direction and names the event it reverses, which is what
  // lets the next undo skip past it.
  EXPECT_EQ(h[2].undoes, e2);
  EXPECT_FALSE(h[2].reason);
  EXPECT_EQ(h[2].by_user, std::string(testing::kOwnerId));

  ASSERT_EQ(undo(id), S::Booked);
  r = load(id);
  EXPECT_EQ(r.status, S::Booked);
  EXPECT_FALSE(r.arrived_at || r.queue_rank);
  // The second undo targets e1, not the undo event that is newest in the list.
  EXPECT_EQ(history(id).back().undoes, e1);
  notes_.clear();
  EXPECT_EQ(outcome(undo(id)), "nothing_to_undo");
  EXPECT_TRUE(notes().empty());
  // Two changes plus two undo events; the refused attempt adds none.
  EXPECT_EQ(history(id).size(), 4u);
  EXPECT_EQ(outcome(undo("nothing")), "not found");
}

TEST_F(AppointmentHistoryTest, UndoClearsWhatTheChangeStamped) {
  // Cancelling is possible from both states, and undo must return to the one recorded in the
  // event, not to a fixed status.
  for (const char* from : {"booked", "arrived"}) {
    auto id = book("d", kMonday10, 30, {{"status", std::string(from)}});
    change(id, S::Cancelled, "  ill ");
    EXPECT_EQ(load(id).cancel_reason, "ill");
    ASSERT_EQ(undo(id), *parse_appointment_status(from));
    AppointmentRow r = load(id);
    EXPECT_FALSE(r.cancelled_at || r.cancel_reason) << from;
  }
  auto no_show = book("d", kMonday10);
  change(no_show, S::NoShow);
  ASSERT_EQ(undo(no_show), S::Booked);
  EXPECT_FALSE(load(no_show).no_show_at);

  auto walk_in = add_appointment({{"kind", std::string("walk_in")}, {"status", std::string("arrived")},
                                  {"walkin_name", std::string("W")}, {"queue_rank", std::string("0000000001")}});
  EXPECT_EQ(outcome(undo(walk_in)), "nothing_to_undo") << "created waiting, no history";
  // Seating a walk-in gives it a start and an end, since it had no slot. Undo must clear both,
  // whereas a booked appointment keeps its own times.
  change(walk_in, S::InChair);
  ASSERT_TRUE(load(walk_in).start_at);
  ASSERT_EQ(undo(walk_in), S::Arrived);
  AppointmentRow r = load(walk_in);
  EXPECT_FALSE(r.start_at || r.end_at || r.in_chair_at);
  EXPECT_EQ(r.queue_rank, "0000000001");
}

TEST_F(AppointmentHistoryTest, UndoingTheChairRemovesOnlyAnEmptyVisit) {
  struct Case {
    const char* what;
    // What is done to the visit while the patient is in the chair; kept tells whether the visit
    // must survive the undo. Records that cancel out, such as a procedure with its voiding entry,
    // or that were deleted, count as no work.
    std::function<void(const std::string& visit)> work;
    bool kept;
  } cases[] = {
      {"nothing recorded", [](const std::string&) {}, false},
      {"a clinical note", [this](const std::string& v) { insert("clinical_notes", {{"visit_id", v}, {"body", std::string("n")}}); }, true},
      {"an image", [this](const std::string& v) { insert("clinical_images", {{"visit_id", v}, {"kind", std::string("photo")}}); }, true},
      {"a procedure", [this](const std::string& v) { insert("performed_procedures", {{"visit_id", v}}); }, true},
      {"a procedure and its voiding entry", [this](const std::string& v) {
         auto p = insert("performed_procedures", {{"visit_id", v}});
         insert("performed_procedures", {{"visit_id", v}, {"voids_id", p}});
       }, false},
      {"a deleted note", [this](const std::string& v) {
         auto n = insert("clinical_notes", {{"visit_id", v}, {"body", std::string("n")}});
         write([&](WriteTx& tx) { return soft_delete_row(tx, "clinical_notes", n); });
       }, false},
  };
  for (const auto& c : cases) {
    auto id = with_patient("arrived");
    change(id, S::InChair);
    const std::string visit = visit_of(id);
    ASSERT_NE(visit, "NOROW") << c.what;
    c.work(visit);
    ASSERT_EQ(undo(id), S::Arrived) << c.what;
    // A kept visit must still have the same id, not merely be some visit of the appointment.
    EXPECT_EQ(visit_of(id), c.kept ? visit : "NOROW") << c.what;
  }
}

TEST_F(AppointmentHistoryTest, TheVisitFollowsTheAppointmentBackIntoTheChair) {
  auto id = with_patient("arrived");
  change(id, S::InChair);
  const std::string visit = visit_of(id);
  // The note makes the visit survive the undo, which the rest of the test depends on.
  insert("clinical_notes", {{"visit_id", visit}, {"body", std::string("n")}});
  ASSERT_EQ(undo(id), S::Arrived);
  write([&](WriteTx& tx) -> DbResult<void> {
    auto u = update_row(tx, "visits", visit, {{"status", std::string("closed")}, {"ended_at", std::int64_t{1}}});
    if (!u) return std::unexpected(u.error());
    return {};
  });
  // Doctor and chair change while the patient waits, so seating him again must bring the old visit
  // up to date.
  apply_as_remote("UPDATE appointments SET doctor_id = 'd2', chair_id = NULL WHERE id = '" + id + "'");
  change(id, S::InChair);
  // The surviving visit is reused: opened again, its end cleared, and doctor and chair taken from
  // the appointment, including the now empty chair.
  EXPECT_EQ(qi("SELECT count(*) FROM visits"), 1);
  EXPECT_EQ(q("SELECT status || '|' || coalesce(ended_at, 'NULL') || '|' || doctor_id || '|' || "
              "coalesce(chair_id, 'NULL') FROM visits"),
            "open|NULL|d2|NULL");

  change(id, S::Done);
  EXPECT_EQ(q("SELECT status FROM visits"), "closed");
  notes_.clear();
  ASSERT_EQ(undo(id), S::InChair);
  // Undoing done also reopens the visit, so visits joins the announced tables.
  EXPECT_EQ(notes().back(), (std::vector<std::string>{"appointment_status_events", "appointments", "visits"}));
  EXPECT_FALSE(load(id).done_at);
  EXPECT_EQ(q("SELECT status || '|' || coalesce(ended_at, 'NULL') FROM visits"), "open|NULL");
  // After the undo, done is an ordinary allowed move again.
  change(id, S::Done);
  EXPECT_EQ(load(id).status, S::Done);
}

TEST_F(AppointmentHistoryTest, AHistoryWordOutsideTheSixFailsUndoAndDetail) {
  auto id = book("d", kMonday10);
  change(id, S::Arrived);
  // Inserted directly, as change_appointment_status could not write such a word.
  insert("appointment_status_events", {{"appointment_id", id},
                                       {"from_status", std::string("arrived")},
                                       {"to_status", std::string("postponed")},
                                       {"at", std::int64_t{1}}});
  // One unreadable entry stops the whole operation; it is not skipped in favour of the older valid
  // change, and the appointment keeps its status.
  EXPECT_EQ(outcome(undo(id)), "invalid_status");
  EXPECT_EQ(outcome(get_appointment_detail(*db_, id)), "invalid_status");
  EXPECT_EQ(load(id).status, S::Arrived);
}

}  // namespace
}  // namespace vx::db
