/*
 * Checks the queue of patients who come without a booking: adding one, linking it to a patient's
 * file, and putting the queue in a new order. A walk-in gets the next rank when added;
 * reorder_queue later rewrites the ranks from the position in the given list. Linking sets the
 * patient and, if the walk-in is already in the chair, opens the visit too. Many tests clear
 * notes_ before a call and then look at notes(), which shows the tables a commit announced or that
 * nothing was announced.
 */
#include "vx/db/scheduling/walk_ins.hpp"

#include <gtest/gtest.h>

#include "scheduling_fixture.hpp"
#include "vx/db/scheduling/appointment_status.hpp"

namespace vx::db {
namespace {

using testing::kMonday10;
using testing::outcome;

class WalkInsTest : public testing::SchedulingFixture {
 protected:
  // The default of 25 differs from the fixture's usual 30 minutes, so a duration of 25 can come
  // only from this argument.
  DbResult<std::string> add(const WalkInInput& in, std::uint32_t default_duration = 25) {
    return as_owner([&](WriteTx& tx) { return add_walk_in(tx, in, default_duration); });
  }
  // The smallest input that is accepted: a name and nothing else.
  WalkInInput named(const char* name) {
    WalkInInput in;
    in.walkin_name = name;
    return in;
  }
  DbResult<void> link(const std::string& appointment, const std::string& patient) {
    return as_owner([&](WriteTx& tx) { return link_walk_in_to_patient(tx, appointment, patient); });
  }
  // The ranks of `ids`, joined by spaces, and the touched tables of the call.
  std::pair<std::string, std::vector<std::string>> reorder(const std::vector<std::string>& order) {
    // Filled inside the transaction and returned next to the outcome, which lets a test tell "ok
    // with a write" from "ok with nothing to write".
    std::vector<std::string> touched;
    auto r = as_owner([&](WriteTx& tx) -> DbResult<void> {
      auto done = reorder_queue(tx, order);
      touched = touched_tables_to_vec(tx);
      return done;
    });
    return {outcome(r), touched};
  }
  // Ranks come in the order of the ids passed in, not in queue order. With ids A, B, C, the result
  // "1 3 2" (zeros left out) means that the queue runs A, C, B.
  std::string ranks(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) out += (out.empty() ? "" : " ") + col("appointments", id, "queue_rank");
    return out;
  }
};

TEST_F(WalkInsTest, AWalkInWaitsAtTheEndOfTheQueue) {
  // Most texts here have blanks around them: they are to be trimmed, and a reason of blanks alone
  // is to be stored as no reason.
  WalkInInput in = named("  Samir ");
  in.doctor_id = " d ";
  in.reason = "  ";
  in.notes = " first visit ";
  in.procedure_id = "proc";
  // Clears what was recorded so far, so that the last note below belongs to this add.
  notes_.clear();
  auto first = add(in);
  ASSERT_TRUE(first) << db_error_display(first.error());
  EXPECT_EQ(notes().back(), std::vector<std::string>{"appointments"});
  AppointmentRow r = load(*first);
  EXPECT_EQ(r.kind, AppointmentKind::WalkIn);
  EXPECT_EQ(r.status, AppointmentStatus::Arrived);
  EXPECT_EQ(r.walkin_name, "Samir");
  EXPECT_EQ(r.doctor_id, "d");
  EXPECT_FALSE(r.reason);
  EXPECT_EQ(r.notes, "first visit");
  EXPECT_EQ(r.procedure_id, "proc");
  EXPECT_EQ(r.duration_min, 25u) << "the clinic's default";
  // Ranks are text padded with zeros to ten digits, so that sorting them as text gives the numeric
  // order. Without the padding "10" would sort before "2".
  EXPECT_EQ(r.queue_rank, "0000000001");
  // A walk-in waits for a turn, so it has no time slot and no chair yet.
  EXPECT_FALSE(r.start_at || r.end_at || r.chair_id);
  // Arrival is the moment of adding, taken from the same instant as the row's creation.
  EXPECT_EQ(col("appointments", *first, "arrived_at"), col("appointments", *first, "created_at"));
  EXPECT_EQ(col("appointments", *first, "branch_id"), "NULL");
  EXPECT_EQ(load(*add(named("Huda"))).queue_rank, "0000000002");
}

TEST_F(WalkInsTest, TheSubjectCheckInItsOrder) {
  auto patient = add_patient();
  // Merged into the live patient above. Such a file must not get new appointments and has an error
  // of its own, whereas a deleted patient is reported like an unknown one.
  auto merged = add_patient({.merged_into = patient});
  auto deleted = add_patient({.deleted = true});
  // The phone is checked first, even when a patient is given or the name is missing. After that
  // there must be a patient or a name; a phone alone is not enough. A phone of blanks counts as
  // none, but a lone "+" is a bad phone. Valid numbers are stored in international form, so
  // 010-0123-4567 becomes +201001234567.
  struct Case {
    const char* what;
    std::optional<std::string> patient_id, name, phone;
    std::string want;
    std::string stored;  // patient_id|walkin_name|walkin_phone
  } cases[] = {
      {"a name alone", std::nullopt, "Samir", std::nullopt, "ok", "NULL|Samir|NULL"},
      {"a phone alone", std::nullopt, std::nullopt, "01001234567", "patient_or_walkin_required", ""},
      {"a name of blanks", std::nullopt, " \u3000 ", "01001234567", "patient_or_walkin_required", ""},
      {"phone of blanks", std::nullopt, "Samir", "   ", "ok", "NULL|Samir|NULL"},
      {"a lone plus", std::nullopt, "Samir", "+", "invalid_phone", ""},
      {"a bad phone with a patient", patient, std::nullopt, "12", "invalid_phone", ""},
      {"a bad phone before a missing name", std::nullopt, std::nullopt, "abc", "invalid_phone", ""},
      {"a national mobile", std::nullopt, "Samir", " 010-0123-4567 ", "ok", "NULL|Samir|+201001234567"},
      {"a patient with name and phone", " " + patient + " ", "Samir", "01001234567", "ok",
       patient + "|Samir|+201001234567"},
      {"a merged patient", merged, "Samir", std::nullopt, "patient_merged", ""},
      {"a deleted patient", deleted, "Samir", std::nullopt, "not found", ""},
      {"no such patient", "nobody", std::nullopt, std::nullopt, "not found", ""},
  };
  for (const auto& c : cases) {
    WalkInInput in;
    in.patient_id = c.patient_id;
    in.walkin_name = c.name;
    in.walkin_phone = c.phone;
    // Counted anew for each case, because the accepted cases add rows as the loop goes on.
    const auto before = qi("SELECT count(*) FROM appointments");
    auto r = add(in);
    EXPECT_EQ(outcome(r), c.want) << c.what;
    if (r) {
      EXPECT_EQ(q("SELECT coalesce(patient_id, 'NULL') || '|' || coalesce(walkin_name, 'NULL') || '|' || "
                  "coalesce(walkin_phone, 'NULL') FROM appointments WHERE id = '" + *r + "'"),
                c.stored)
          << c.what;
    } else {
      // A refused walk-in must leave no row behind.
      EXPECT_EQ(qi("SELECT count(*) FROM appointments"), before) << c.what;
    }
  }
}

TEST_F(WalkInsTest, TheDurationIsChecked) {
  // Both ends of the range 5 to 480 are accepted, with 4 and 481 just outside. A given 0 is an
  // error and does not mean "use the default", and the clinic's default has to pass the same
  // check.
  struct Case {
    std::optional<std::uint32_t> given;
    std::uint32_t default_duration;
    std::string want;
  } cases[] = {{4, 30, "invalid_duration"}, {481, 30, "invalid_duration"}, {5, 30, "ok"},  {480, 30, "ok"},
               {0, 30, "invalid_duration"}, {std::nullopt, 0, "invalid_duration"}, {std::nullopt, 45, "ok"}};
  for (const auto& c : cases) {
    WalkInInput in = named("Samir");
    in.duration_min = c.given;
    auto r = add(in, c.default_duration);
    EXPECT_EQ(outcome(r), c.want) << c.given.value_or(c.default_duration);
    if (r) {
      EXPECT_EQ(load(*r).duration_min, c.given.value_or(c.default_duration));
    }
  }
}

TEST_F(WalkInsTest, LinkingGivesAWalkInItsFileOnce) {
  auto patient = add_patient();
  auto other = add_patient();
  auto merged = add_patient({.merged_into = patient});
  auto id = *add(named("Samir"));
  // The three refused links leave the walk-in as it was, which the successful link after them
  // depends on.
  EXPECT_EQ(outcome(link("nothing", patient)), "not found");
  EXPECT_EQ(outcome(link(id, merged)), "patient_merged");
  EXPECT_EQ(outcome(link(id, "nobody")), "not found");
  notes_.clear();
  ASSERT_EQ(outcome(link(id, patient)), "ok");
  EXPECT_EQ(notes().back(), std::vector<std::string>{"appointments"});
  EXPECT_EQ(load(id).patient->id, patient);
  EXPECT_EQ(load(id).walkin_name, "Samir") << "the walk-in's name stays";
  EXPECT_EQ(load(id).status, AppointmentStatus::Arrived);
  notes_.clear();
  // The row's hlc is compared as well as the notes, so a write that leaves the values equal would
  // still be noticed.
  const auto hlc = col("appointments", id, "hlc");
  EXPECT_EQ(outcome(link(id, patient)), "ok");
  EXPECT_TRUE(notes().empty()) << "the same patient again writes nothing";
  EXPECT_EQ(col("appointments", id, "hlc"), hlc);
  // Once linked, a walk-in cannot be moved to another patient by linking again. Repeating the same
  // patient is accepted, which makes a repeated request harmless.
  EXPECT_EQ(outcome(link(id, other)), "already_linked");
  EXPECT_EQ(qi("SELECT count(*) FROM visits"), 0) << "no visit while waiting";
}

TEST_F(WalkInsTest, LinkingAWalkInInTheChairOpensItsVisit) {
  auto patient = add_patient();
  auto id = *add(named("Samir"));
  // Seating a walk-in who has no file is allowed, but no visit is opened then, as the count below
  // shows.
  ASSERT_EQ(outcome(as_owner([&](WriteTx& tx) {
              return change_appointment_status(tx, id, AppointmentStatus::InChair, std::nullopt);
            })),
            "ok");
  EXPECT_EQ(qi("SELECT count(*) FROM visits"), 0);
  notes_.clear();
  ASSERT_EQ(outcome(link(id, patient)), "ok");
  // Both tables are changed in the one transaction, so the link and its visit are stored together
  // or not at all.
  EXPECT_EQ(notes().back(), (std::vector<std::string>{"appointments", "visits"}));
  EXPECT_EQ(q("SELECT patient_id || '|' || status FROM visits WHERE appointment_id = '" + id + "'"), patient + "|open");
}

TEST_F(WalkInsTest, ReorderingWritesOnlyTheRanksThatChange) {
  // Added in the order A, B, C, so they have the ranks 1, 2 and 3. Passing q3 itself therefore
  // asks for the ranks already stored.
  std::vector<std::string> q3;
  for (const char* n : {"A", "B", "C"}) q3.push_back(*add(named(n)));
  // Not a walk-in and without a place in the queue; used at the end to show what reordering does
  // to any appointment.
  auto booked = book("d", kMonday10);
  notes_.clear();
  EXPECT_EQ(reorder({}), (std::pair<std::string, std::vector<std::string>>{"ok", {}}));
  EXPECT_EQ(reorder(q3), (std::pair<std::string, std::vector<std::string>>{"ok", {}}));
  EXPECT_TRUE(notes().empty()) << "nothing changed, nobody told";

  const std::string before = ranks(q3);
  // The unknown id is third on purpose: the two ids before it would already have new ranks, 1 and
  // 2, which the failure has to undo.
  EXPECT_EQ(reorder({q3[2], q3[0], "no-such-id", q3[1]}).first, "not found");
  EXPECT_EQ(ranks(q3), before) << "rolled back";
  write([&](WriteTx& tx) { return soft_delete_row(tx, "appointments", q3[1]); });
  EXPECT_EQ(reorder({q3[1]}).first, "not found") << "a deleted appointment";
  // Restored so that all three can be ranked again below.
  write([&](WriteTx& tx) { return restore_row(tx, "appointments", q3[1]); });

  notes_.clear();
  // Positions count from 1: A gets 1, C gets 2 and B gets 3. A already has rank 1, so just B and C
  // need writing.
  EXPECT_EQ(reorder({q3[0], q3[2], q3[1]}).second, std::vector<std::string>{"appointments"});
  EXPECT_EQ(ranks(q3), "0000000001 0000000003 0000000002");
  EXPECT_EQ(notes().size(), 1u);
  // B is at positions 1 and 4, and the later one wins. A has 2 and C has 3, and rank 1 is left
  // unused, as gaps do no harm to the order.
  reorder({q3[1], q3[0], q3[2], q3[1]});
  EXPECT_EQ(ranks(q3), "0000000002 0000000004 0000000003") << "an id given twice keeps its later position";
  reorder({booked});
  EXPECT_EQ(col("appointments", booked, "queue_rank"), "0000000001") << "no check of status";
  // The highest rank by now is 4, so 5 puts the newcomer behind everyone in the queue.
  EXPECT_EQ(load(*add(named("D"))).queue_rank, "0000000005");
}

}  // namespace
}  // namespace vx::db
