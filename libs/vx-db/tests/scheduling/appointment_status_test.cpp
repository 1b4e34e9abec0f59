/*
 * Covers change_appointment_status: which moves are allowed, what each one stamps, and what it
 * does to the queue and the visit. Tests place an appointment directly in a starting status, run
 * one or more changes, then read the appointment, its events and its visit back with SQL. A
 * refused change must leave the row, the events and the change notices untouched. The last test
 * pins the clock near midnight to check which day a visit is dated.
 */
#include "vx/db/scheduling/appointment_status.hpp"

#include <gtest/gtest.h>

#include "scheduling_fixture.hpp"
#include "vx/db/scheduling/appointment_history.hpp"
#include "vx/db/scheduling/appointment_visits.hpp"

namespace vx::db {
namespace {

using testing::kMinute;
using testing::kMonday10;
using testing::outcome;
using S = AppointmentStatus;

class AppointmentStatusTest : public testing::SchedulingFixture {
 protected:
  // Returns the result without checking it, as many cases expect a refusal.
  DbResult<void> change(const std::string& id, S target, std::optional<std::string> reason = std::nullopt) {
    return as_owner([&](WriteTx& tx) { return change_appointment_status(tx, id, target, reason); });
  }
  // Asks for the next rank without assigning it, so repeated calls alone do not move the queue.
  std::string rank() {
    auto r = as_owner([&](WriteTx& tx) { return next_queue_rank(tx.conn); });
    EXPECT_TRUE(r);
    return r ? *r : "";
  }
  // Inserts the rank as given, bypassing next_queue_rank, which allows malformed texts and rows
  // that have already left the queue.
  std::string waiting(const std::string& rank_text, const char* status = "arrived") {
    return add_appointment({{"kind", std::string("walk_in")}, {"status", std::string(status)},
                            {"walkin_name", std::string("W")}, {"queue_rank", rank_text}});
  }
  std::int64_t events(const std::string& id) {
    return qi("SELECT count(*) FROM appointment_status_events WHERE appointment_id = '" + id + "'");
  }
  // Packs the newest event into one string: move, reason, undone event, and 1 if its time equals
  // the appointment's updated_at. A plain arrival with a reason reads
  // "booked>arrived|reason|NULL|1".
  std::string last_event(const std::string& id) {
    return q("SELECT from_status || '>' || to_status || '|' || coalesce(reason, 'NULL') || '|' || "
             "coalesce(undoes_event_id, 'NULL') || '|' || (at = (SELECT updated_at FROM appointments WHERE id = '" +
             id + "')) FROM appointment_status_events WHERE appointment_id = '" + id + "' ORDER BY at DESC, id DESC");
  }
};

TEST_F(AppointmentStatusTest, EveryPairAgainstTheTransitionTable) {
  // The complete set of forward moves. Everything else must be refused, including a status to
  // itself and any step back, which is the job of undo.
  const std::set<std::pair<S, S>> allowed = {{S::Booked, S::Arrived},  {S::Booked, S::NoShow},
                                             {S::Booked, S::Cancelled}, {S::Arrived, S::InChair},
                                             {S::Arrived, S::Cancelled}, {S::InChair, S::Done}};
  for (S from : ALL_APPOINTMENT_STATUSES) {
    for (S to : ALL_APPOINTMENT_STATUSES) {
      const std::string pair = std::string(appointment_status_text(from)) + ">" + std::string(appointment_status_text(to));
      EXPECT_EQ(transition_allowed(from, to), allowed.contains({from, to})) << pair;
      // A fresh appointment for each pair, so no earlier change or event can influence the result.
      auto id = book("d", kMonday10, 30, {{"status", std::string(appointment_status_text(from))}});
      // The reason is passed for every pair, so a cancellation is never refused for lacking one
      // and only the transition rule decides.
      auto r = change(id, to, "reason");
      if (allowed.contains({from, to})) {
        EXPECT_EQ(outcome(r), "ok") << pair;
        EXPECT_EQ(col("appointments", id, "status"), appointment_status_text(to)) << pair;
        // NULL marks an ordinary change, not an undo; the final 1 shows that the event and the row
        // were stamped with the same time.
        EXPECT_EQ(last_event(id), pair + "|reason|NULL|1") << pair;
      } else {
        EXPECT_EQ(outcome(r), "invalid_transition") << pair;
        EXPECT_EQ(col("appointments", id, "status"), appointment_status_text(from)) << pair;
        EXPECT_EQ(events(id), 0) << pair;
      }
    }
  }
  EXPECT_EQ(outcome(change("no-such-appointment", S::Arrived)), "not found");
}

TEST_F(AppointmentStatusTest, ReasonsAreTrimmedAndACancelNeedsOne) {
  // Reasons are trimmed, and blanks, a no-break space included, count as none. The transition is
  // judged before the reason: cancelling a done appointment without one reports
  // invalid_transition, not the missing reason. For refused cases event_reason is unused, as there
  // is no event to read.
  struct Case {
    const char* what;
    const char* from;
    S to;
    std::optional<std::string> reason;
    std::string want;
    std::string cancel_reason;
    std::string event_reason;
  } cases[] = {
      {"cancel without reason", "booked", S::Cancelled, std::nullopt, "cancel_reason_required", "NULL", ""},
      {"cancel with blanks", "arrived", S::Cancelled, "   ", "cancel_reason_required", "NULL", ""},
      {"cancel with a no-break space only", "booked", S::Cancelled, "\u00A0", "cancel_reason_required", "NULL", ""},
      {"cancelling a done one without reason", "done", S::Cancelled, std::nullopt, "invalid_transition", "NULL", ""},
      {"a padded reason", "booked", S::Cancelled, "  too busy \n", "ok", "too busy", "too busy"},
      {"an arrival's reason", "booked", S::Arrived, " late ", "ok", "NULL", "late"},
      {"blanks for a no-show", "booked", S::NoShow, "  ", "ok", "NULL", "NULL"},
  };
  for (const auto& c : cases) {
    auto id = book("d", kMonday10, 30, {{"status", std::string(c.from)}, {"reason", std::string("visit reason")}});
    EXPECT_EQ(outcome(change(id, c.to, c.reason)), c.want) << c.what;
    EXPECT_EQ(col("appointments", id, "cancel_reason"), c.cancel_reason) << c.what;
    // The reason for the visit is a separate column that the reason for a change must never
    // overwrite.
    EXPECT_EQ(col("appointments", id, "reason"), "visit reason") << c.what;
    if (c.want == "ok") {
      // Reasons are kept on the event for other moves too, while cancel_reason is filled only by a
      // cancellation.
      EXPECT_EQ(q("SELECT coalesce(reason, 'NULL') FROM appointment_status_events WHERE appointment_id = '" + id + "'"),
                c.event_reason)
          << c.what;
    } else {
      EXPECT_EQ(events(id), 0) << c.what;
    }
  }
}

TEST_F(AppointmentStatusTest, EachMoveStampsItsOwnColumn) {
  // The odd stamp 5 is easy to recognise, so any rewrite of arrived_at would show.
  auto id = book("d", kMonday10, 30, {{"arrived_at", std::int64_t{5}}});
  ASSERT_EQ(outcome(change(id, S::NoShow)), "ok");
  const std::string now = col("appointments", id, "updated_at");
  // The stamp is the same instant as updated_at, not a second reading of the clock.
  EXPECT_EQ(col("appointments", id, "no_show_at"), now);
  EXPECT_EQ(col("appointments", id, "arrived_at"), "5") << "earlier stamps stay";

  auto booked = book("d", kMonday10);
  ASSERT_EQ(outcome(change(booked, S::Arrived)), "ok");
  ASSERT_EQ(outcome(change(booked, S::InChair)), "ok");
  ASSERT_EQ(outcome(change(booked, S::Done)), "ok");
  AppointmentRow r = load(booked);
  EXPECT_EQ(r.start_at, kMonday10) << "a booked appointment keeps its slot";
  EXPECT_EQ(r.end_at, kMonday10 + 30 * kMinute);
  EXPECT_TRUE(r.arrived_at && r.in_chair_at && r.done_at);
  EXPECT_EQ(r.queue_rank, "0000000001") << "the rank stays after leaving the queue";

  auto walk_in = waiting("0000000001");
  // A length other than the usual 30 minutes shows that the end is computed from the row's own
  // duration.
  apply_as_remote("UPDATE appointments SET duration_min = 45 WHERE id = '" + walk_in + "'");
  ASSERT_EQ(outcome(change(walk_in, S::InChair)), "ok");
  r = load(walk_in);
  ASSERT_TRUE(r.start_at);
  // A walk-in has no slot, so its start becomes the moment it is seated and its end follows from
  // the duration, here 45 minutes later.
  EXPECT_EQ(r.start_at, r.in_chair_at);
  EXPECT_EQ(*r.end_at, *r.start_at + 45 * kMinute);
  auto no_duration = waiting("0000000001");
  apply_as_remote("UPDATE appointments SET duration_min = NULL WHERE id = '" + no_duration + "'");
  ASSERT_EQ(outcome(change(no_duration, S::InChair)), "ok");
  // A missing duration counts as zero, which gives an end equal to the start rather than an empty
  // one.
  EXPECT_EQ(load(no_duration).end_at, load(no_duration).start_at);
}

TEST_F(AppointmentStatusTest, TheNextRankFollowsTheGreatestWaitingOne) {
  EXPECT_EQ(rank(), "0000000001") << "nobody waiting";
  // These two ranks are higher than any used next, so counting rows that are no longer waiting
  // would be noticed.
  waiting("0000000099", "in_chair");
  waiting("0000000098", "done");
  EXPECT_EQ(rank(), "0000000001") << "rows in the chair or done do not count";
  waiting("0000000007");
  auto top = waiting("0000000012");
  // The greatest waiting rank is 12, so the next is 13; gaps such as 8 to 11 are not filled.
  EXPECT_EQ(rank(), "0000000013");
  auto arrival = book("d", kMonday10);
  ASSERT_EQ(outcome(change(arrival, S::Arrived)), "ok");
  EXPECT_EQ(col("appointments", arrival, "queue_rank"), "0000000013");
  // Takes rank 13 out of the queue again, leaving 7 and 12 as the base for the cases below.
  write([&](WriteTx& tx) { return soft_delete_row(tx, "appointments", arrival); });

  // Each text joins 7 and 12 in the queue. The greatest is chosen by text order and only then read
  // as a number, with 1 as the fallback. "0000000012x" sorts last but is no number, so the result
  // is 1. "9999999999" grows to eleven digits, so ten is a minimum width. The largest unsigned
  // 64-bit value has no successor and gives 1, while one less still counts up.
  struct Case {
    const char* greatest;
    const char* want;
  } cases[] = {
      {"abc", "0000000001"}, {"+0000000020", "0000000013"},  // "+" sorts before the digits
      {"9999999999", "10000000000"}, {"0000000012x", "0000000001"}, {"18446744073709551615", "0000000001"},
      {"18446744073709551614", "18446744073709551615"}, {"99999999999999999999", "0000000001"},
  };
  for (const auto& c : cases) {
    auto id = waiting(c.greatest);
    EXPECT_EQ(rank(), c.want) << c.greatest;
    write([&](WriteTx& tx) { return soft_delete_row(tx, "appointments", id); });
  }
  // The row that held 12 now holds "+20". A plus sign sorts before digits, so 7 is the greatest
  // text and 8 follows, although 20 is the larger number.
  apply_as_remote("UPDATE appointments SET queue_rank = '+20' WHERE id = '" + top + "'");
  EXPECT_EQ(rank(), "0000000008") << "'0000000007' is the greatest text";
  // With that row alone in the queue its text is the greatest, and 20 leads to 21.
  apply_as_remote("UPDATE appointments SET deleted_at = 1 WHERE id <> '" + top + "'");
  EXPECT_EQ(rank(), "0000000021") << "a leading plus sign is read";
  // A lone sign, a negative number, a leading space and an empty text cannot be read as a rank, so
  // numbering starts again at 1.
  for (const char* bad : {"+", "-3", " 7", ""}) {
    apply_as_remote("UPDATE appointments SET queue_rank = '" + std::string(bad) + "' WHERE id = '" + top + "'");
    EXPECT_EQ(rank(), "0000000001") << "'" << bad << "'";
  }
}

TEST_F(AppointmentStatusTest, TheChairOpensTheVisitAndDoneClosesIt) {
  // A visit is opened only for an appointment with a patient file, hence the real patient here.
  auto patient = add_patient();
  auto id = book("d", kMonday10, 30,
                 {{"status", std::string("arrived")}, {"patient_id", patient}, {"chair_id", std::string("c1")},
                  {"reason", std::string("  toothache \t")}});
  notes_.clear();
  ASSERT_EQ(outcome(change(id, S::InChair)), "ok");
  // Event, appointment and visit are announced together, as the result of one transaction.
  EXPECT_EQ(notes().back(), (std::vector<std::string>{"appointment_status_events", "appointments", "visits"}));
  const std::string visit = "(SELECT id FROM visits WHERE appointment_id = '" + id + "')";
  EXPECT_EQ(qi("SELECT count(*) FROM visits"), 1);
  // The visit takes patient, doctor and chair from the appointment, and the trimmed reason as
  // chief complaint. Its start must equal in_chair_at; the subquery has no filter because the test
  // has just one appointment.
  EXPECT_EQ(q("SELECT patient_id || '|' || doctor_id || '|' || chair_id || '|' || chief_complaint || '|' || status || "
              "'|' || (started_at = (SELECT in_chair_at FROM appointments)) || '|' || coalesce(ended_at, 'NULL') "
              "FROM visits"),
            patient + "|d|c1|toothache|open|1|NULL");
  const std::string today = q("SELECT visit_date FROM visits");
  auto r = as_owner([&](WriteTx& tx) -> DbResult<std::string> { return clinic_today_from_ctx(tx); });
  // The visit's date must agree with what the database layer itself calls today in the clinic's
  // zone.
  EXPECT_EQ(today, *r);

  ASSERT_EQ(outcome(change(id, S::Done)), "ok");
  // The visit ends at the same instant the appointment is done.
  EXPECT_EQ(q("SELECT status || '|' || (ended_at = (SELECT done_at FROM appointments)) FROM visits"), "closed|1");
  notes_.clear();
  EXPECT_EQ(outcome(change(id, S::Done)), "invalid_transition");
  EXPECT_TRUE(notes().empty()) << "a failed change announces nothing";
}

TEST_F(AppointmentStatusTest, AFileInTheTrashKeepsItsPlaceButNotTheChair) {
  auto patient = add_patient();
  // Two appointments of one patient: one still waits, the other is carried through to done, so
  // both ways into the chair can be tried once the file is deleted.
  auto waiting_one = book("d", kMonday10, 30, {{"status", std::string("arrived")}, {"patient_id", patient}});
  auto seated = book("d", kMonday10 + 60 * kMinute, 30, {{"status", std::string("arrived")}, {"patient_id", patient}});
  ASSERT_EQ(outcome(change(seated, S::InChair)), "ok");
  ASSERT_EQ(outcome(change(seated, S::Done)), "ok");
  auto walk_in = waiting("0000000009");
  write([&](WriteTx& tx) { return soft_delete_row(tx, "patients", patient); });
  EXPECT_TRUE(load(waiting_one).patient_trashed);
  EXPECT_FALSE(load(walk_in).patient_trashed) << "no file, nothing in the trash";

  // Cleared after the file is deleted, so that the empty list checked below speaks only for the
  // two refused attempts.
  notes_.clear();
  EXPECT_EQ(outcome(change(waiting_one, S::InChair)), "patient_in_trash");
  EXPECT_EQ(col("appointments", waiting_one, "status"), "arrived");
  EXPECT_EQ(outcome(as_owner([&](WriteTx& tx) { return undo_status_change(tx, seated); })), "patient_in_trash")
      << "taking back done would seat him again";
  // The refused undo must not have reopened the closed visit either.
  EXPECT_EQ(qi("SELECT count(*) FROM visits WHERE status = 'open'"), 0);
  EXPECT_TRUE(notes().empty());
  // What does not seat him stays open to reception.
  EXPECT_EQ(outcome(change(waiting_one, S::Cancelled, "file in the trash")), "ok");

  write([&](WriteTx& tx) { return restore_row(tx, "patients", patient); });
  EXPECT_FALSE(load(seated).patient_trashed);
  // The very undo refused before now succeeds and reopens the visit, so the refusal depended on
  // the deleted file alone.
  EXPECT_EQ(outcome(as_owner([&](WriteTx& tx) { return undo_status_change(tx, seated); })), "ok");
  EXPECT_EQ(qi("SELECT count(*) FROM visits WHERE status = 'open'"), 1);
}

TEST_F(AppointmentStatusTest, WithoutAFileThereIsNoVisit) {
  auto id = waiting("0000000001");
  notes_.clear();
  ASSERT_EQ(outcome(change(id, S::InChair)), "ok");
  EXPECT_EQ(notes().back(), (std::vector<std::string>{"appointment_status_events", "appointments"}));
  // A visit belongs to a patient, so a walk-in without a file is seated and finished without one,
  // and neither step fails for the lack of it.
  EXPECT_EQ(qi("SELECT count(*) FROM visits"), 0);
  ASSERT_EQ(outcome(change(id, S::Done)), "ok");
  EXPECT_EQ(qi("SELECT count(*) FROM visits"), 0);
}

TEST_F(AppointmentStatusTest, DoneWritesNothingToAVisitClosedByHand) {
  auto patient = add_patient();
  auto id = book("d", kMonday10, 30, {{"status", std::string("arrived")}, {"patient_id", patient}});
  ASSERT_EQ(outcome(change(id, S::InChair)), "ok");
  const std::string visit = q("SELECT id FROM visits");
  write([&](WriteTx& tx) -> DbResult<void> {
    // Closes the visit outside the status change, with an end time of 7 that no real clock would
    // give.
    auto u = update_row(tx, "visits", visit, {{"status", std::string("closed")}, {"ended_at", std::int64_t{7}}});
    if (!u) return std::unexpected(u.error());
    return {};
  });
  notes_.clear();
  ASSERT_EQ(outcome(change(id, S::Done)), "ok");
  // Without visits in the list, the change is shown to have skipped the visit altogether, not
  // rewritten it with the same values.
  EXPECT_EQ(notes().back(), (std::vector<std::string>{"appointment_status_events", "appointments"}));
  EXPECT_EQ(col("visits", visit, "ended_at"), "7");
}

// A transaction at 2024-04-25T22:30Z: already the 26th in Cairo (01:30 local).
using LateEveningStatusTest = testing::SchedulingAtFixture<1714084200000>;

TEST_F(LateEveningStatusTest, TheVisitIsDatedTheClinicsDay) {
  // With no zone stored, the clinic's day must still be worked out in Cairo time.
  drop_setting("timezone");
  auto patient = add_patient();
  auto id = book("d", kMonday10, 30, {{"status", std::string("arrived")}, {"patient_id", patient}});
  // Returns the transaction's own time along with the change, so the checks below can confirm that
  // it ran in the intended minutes.
  auto r = as_owner([&](WriteTx& tx) -> DbResult<std::int64_t> {
    if (auto c = change_appointment_status(tx, id, S::InChair, std::nullopt); !c) return std::unexpected(c.error());
    return tx.now_ms;
  });
  ASSERT_TRUE(r);
  EXPECT_GE(*r, 1714084200000);
  // Twenty minutes of slack keeps the time before 01:50 in Cairo, well inside the 26th.
  EXPECT_LT(*r, 1714084200000 + 20 * kMinute);
  // The UTC date at that moment is still the 25th, so a date taken from UTC would fail here.
  EXPECT_EQ(q("SELECT visit_date FROM visits"), "2024-04-26");
}

}  // namespace
}  // namespace vx::db
