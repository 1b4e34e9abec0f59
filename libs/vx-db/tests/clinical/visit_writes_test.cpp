/*
 * Runs the visit write functions inside write transactions and checks the stored rows, the outcome
 * text and the tables reported as touched. The fixture puts a hand-set clock on 9 March 2024 and
 * the process time zone in New York, so a date taken from the wrong zone shows up. An open visit
 * dated today blocks another for the same patient, so the tests add a fresh patient wherever they
 * need a second visit that day.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "clinical_fixture.hpp"
#include "vx/db/clinical/visits.hpp"

namespace vx::db::testing {
namespace {

// 2024-03-09 12:00 UTC; Cairo is UTC+2 that day, so its midnight is 22:00 UTC.
inline constexpr std::int64_t kMarch9Noon = 1709985600000;
// At this instant 10 March begins in Cairo, while New York is at 17:00 on 9 March and UTC is at
// 22:00 on 9 March. A date taken from either of those would be a day behind.
inline constexpr std::int64_t kCairoMidnight = 1710021600000;  // 2024-03-09 22:00:00.000 UTC

// Visits written by hand in March 2024, with the computer in New York: the
// clinic's own zone must decide every date.
class VisitWritesTest : public ClinicalFixture {
 protected:
  // The difference is measured against the real clock at the moment of the call, so real time plus
  // this offset lands on noon of 9 March whenever the tests run.
  std::int64_t clinic_clock_offset_ms() const override {
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    return kMarch9Noon - real;
  }

  // The zone is set before the base SetUp so that its work already runs under New York time; tzset
  // makes the C library take up the changed variable.
  void SetUp() override {
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    ClinicalFixture::SetUp();
    // From here on the hand-set clock alone gives the time.
    db_->set_clock_offset_ms(0);
    set_now(kMarch9Noon + kHour);
    patient_ = add_patient();
  }

  // Runs `work` and gives its outcome with the tables it touched.
  template <class F>
  std::pair<std::string, std::vector<std::string>> run(F&& work) {
    // The list sits outside the lambda because the transaction is out of reach once the result is
    // back. It is filled before the error check, so a refused write also reports what it had
    // touched.
    std::vector<std::string> touched;
    auto r = as(owner(), [&](WriteTx& tx) -> DbResult<void> {
      auto w = work(tx);
      touched = touched_tables_to_vec(tx);
      if (!w) return std::unexpected(w.error());
      return {};
    });
    return {outcome(r), touched};
  }

  DbResult<std::string> open(const std::string& patient, VisitInput input = {}) {
    return as(owner(), [&](WriteTx& tx) { return open_visit(tx, patient, input); });
  }

  // Comparing this count before and after a call shows whether the call was recorded, which its
  // outcome does not tell.
  std::int64_t audits(const std::string& id) {
    return qi("SELECT count(*) FROM audit_log WHERE tbl = 'visits' AND row_id = '" + id + "'");
  }

  std::string patient_;
};

TEST_F(VisitWritesTest, TheClinicZoneDatesTheVisitAroundMidnight) {
  struct Case {
    std::int64_t at;
    const char* date;
  } cases[] = {{kCairoMidnight - 1, "2024-03-09"}, {kCairoMidnight, "2024-03-10"}};
  for (const auto& c : cases) {
    set_now(c.at);
    auto id = open(add_patient());
    ASSERT_TRUE(id) << db_error_display(id.error());
    EXPECT_EQ(col("visits", *id, "visit_date"), c.date) << c.at;
    EXPECT_EQ(col("visits", *id, "started_at"), std::to_string(c.at));
    EXPECT_EQ(col("visits", *id, "status"), "open");
    EXPECT_EQ(col("visits", *id, "ended_at"), "NULL");
    EXPECT_EQ(col("visits", *id, "appointment_id") + col("visits", *id, "chair_id") + col("visits", *id, "branch_id"),
              "NULLNULLNULL");
  }
}

// A visit blocks when it is open, dated with the clinic's today and not deleted. The first three
// cases each break one of these conditions and succeed; the last meets them all. The clock stands
// at 15:00 Cairo time on 9 March, so 2024-03-09 is today.
TEST_F(VisitWritesTest, OnlyTodaysOpenVisitBlocksAnother) {
  struct Case {
    const char* label;
    const char* date;
    const char* status;
    bool deleted;
    const char* code;
  } cases[] = {
      {"yesterday open", "2024-03-08", "open", false, "ok"},
      {"today closed", "2024-03-09", "closed", false, "ok"},
      {"today open, deleted", "2024-03-09", "open", true, "ok"},
      {"today open", "2024-03-09", "open", false, "visit_already_open"},
  };
  for (const auto& c : cases) {
    const std::string patient = add_patient();
    // The earlier visit is inserted as a bare row, since open_visit takes the date from the clock
    // and starts a visit as open.
    const std::string earlier =
        insert("visits", {{"patient_id", patient}, {"visit_date", std::string(c.date)}, {"status", std::string(c.status)}});
    if (c.deleted) write([&](WriteTx& tx) { return soft_delete_row(tx, "visits", earlier); });
    EXPECT_EQ(outcome(open(patient)), c.code) << c.label;
  }
  EXPECT_EQ(outcome(open("no-such-patient")), "not found");
  EXPECT_EQ(outcome(open(add_patient({.deleted = true}))), "patient_in_trash");
  EXPECT_EQ(outcome(open(add_patient({.merged_into = patient_}))), "patient_merged");
}

// One visit is left open and the other closed before both patients are deleted. Reading and
// closing still work then, while opening and reopening are refused until the patient is restored.
TEST_F(VisitWritesTest, AFileInTheTrashKeepsItsVisitsOnlyToBeRead) {
  auto open_one = open(patient_);
  auto closed_one = open(add_patient());
  ASSERT_TRUE(open_one && closed_one);
  const std::string other = col("visits", *closed_one, "patient_id");
  ASSERT_EQ(run([&](WriteTx& tx) { return set_visit_status(tx, *closed_one, VisitStatus::Closed); }).first, "ok");
  for (const std::string& id : {patient_, other}) write([&](WriteTx& tx) { return soft_delete_row(tx, "patients", id); });

  {
    auto c = db_->lock_reader();
    auto read = visit_get_row(*c, *open_one);
    ASSERT_TRUE(read) << db_error_display(read.error());
    EXPECT_TRUE(read->patient_trashed);
  }
  EXPECT_EQ(outcome(open(patient_)), "patient_in_trash");
  const auto reopened = run([&](WriteTx& tx) { return set_visit_status(tx, *closed_one, VisitStatus::Open); });
  EXPECT_EQ(reopened.first, "patient_in_trash");
  // A refusal must come before any row is changed, so no table is reported.
  EXPECT_TRUE(reopened.second.empty());
  EXPECT_EQ(col("visits", *closed_one, "status"), "closed");
  // The visit left open may still be closed: that records nothing new.
  EXPECT_EQ(run([&](WriteTx& tx) { return set_visit_status(tx, *open_one, VisitStatus::Closed); }).first, "ok");

  write([&](WriteTx& tx) { return restore_row(tx, "patients", other); });
  EXPECT_EQ(run([&](WriteTx& tx) { return set_visit_status(tx, *closed_one, VisitStatus::Open); }).first, "ok");
}

TEST_F(VisitWritesTest, BlankInputsAreStoredAsNull) {
  // U+3000 is the ideographic space, so the blank test has to know Unicode spaces and not just
  // space and tab. The columns then hold NULL, not an empty string.
  auto id = open(patient_, {std::string(" \t "), std::string("\u3000")});
  ASSERT_TRUE(id) << db_error_display(id.error());
  EXPECT_EQ(col("visits", *id, "doctor_id"), "NULL");
  EXPECT_EQ(col("visits", *id, "chief_complaint"), "NULL");
  auto kept = open(add_patient(), {std::string(" doc-1 "), std::string(" Pain ")});
  ASSERT_TRUE(kept);
  EXPECT_EQ(col("visits", *kept, "doctor_id"), "doc-1");
  EXPECT_EQ(col("visits", *kept, "chief_complaint"), "Pain");
}

TEST_F(VisitWritesTest, StatusMovesKeepTheOpeningAndSameStatusTouchesNothing) {
  auto id = open(patient_);
  ASSERT_TRUE(id);
  const std::string started = col("visits", *id, "started_at");
  const std::string hlc = col("visits", *id, "hlc");
  const std::int64_t before = audits(*id);
  const auto same = run([&](WriteTx& tx) { return set_visit_status(tx, *id, VisitStatus::Open); });
  EXPECT_EQ(same.first, "ok");
  EXPECT_TRUE(same.second.empty());
  EXPECT_EQ(col("visits", *id, "hlc"), hlc);
  EXPECT_EQ(audits(*id), before);

  // The steps act on one visit, so each starts from what the last one left. Closing at +2 hours
  // stores that time, closing again at +3 keeps the +2 time, reopening at +14 clears it, and
  // closing at +15 stores the new time. Noon UTC plus 14 hours is 04:00 on 10 March in Cairo.
  struct Step {
    VisitStatus status;
    std::int64_t at;
    const char* stored_status;
    const char* ended;  // "now" for the step's time
  } steps[] = {{VisitStatus::Closed, kMarch9Noon + 2 * kHour, "closed", "now"},
               {VisitStatus::Closed, kMarch9Noon + 3 * kHour, "closed", "earlier"},
               {VisitStatus::Open, kMarch9Noon + 14 * kHour, "open", "NULL"},
               {VisitStatus::Closed, kMarch9Noon + 15 * kHour, "closed", "now"}};
  std::string last_end;
  for (const auto& s : steps) {
    set_now(s.at);
    const auto r = run([&](WriteTx& tx) { return set_visit_status(tx, *id, s.status); });
    EXPECT_EQ(r.first, "ok");
    EXPECT_EQ(col("visits", *id, "status"), s.stored_status);
    const std::string ended = col("visits", *id, "ended_at");
    if (std::string(s.ended) == "now") { EXPECT_EQ(ended, std::to_string(s.at)); }
    else if (std::string(s.ended) == "earlier") EXPECT_EQ(ended, last_end);
    else EXPECT_EQ(ended, "NULL");
    EXPECT_EQ(r.second, (std::string(s.ended) == "earlier" ? std::vector<std::string>{}
                                                           : std::vector<std::string>{"visits"}));
    last_end = ended;
    // Reopened the next clinic day, the visit keeps its opening.
    EXPECT_EQ(col("visits", *id, "started_at"), started);
    EXPECT_EQ(col("visits", *id, "visit_date"), "2024-03-09");
  }
}

// Unlike a repeated status, an update reports visits as touched even when nothing differs. " Pain"
// trims to the stored text, so the audit count and the hlc stay as they were.
TEST_F(VisitWritesTest, UpdatesPassBothColumnsEveryTime) {
  auto id = open(patient_, {std::string("doc-1"), std::string("Pain")});
  ASSERT_TRUE(id);
  ASSERT_EQ(run([&](WriteTx& tx) { return set_visit_status(tx, *id, VisitStatus::Closed); }).first, "ok");
  const std::int64_t before = audits(*id);
  const std::string hlc = col("visits", *id, "hlc");
  set_now(now() + 1);
  const auto same = run([&](WriteTx& tx) { return update_visit(tx, *id, {std::string("doc-1"), std::string(" Pain")}); });
  EXPECT_EQ(same.first, "ok");
  EXPECT_EQ(same.second, std::vector<std::string>{"visits"});
  EXPECT_EQ(audits(*id), before);
  EXPECT_EQ(col("visits", *id, "hlc"), hlc);

  // A closed visit is edited all the same; absent inputs clear both columns.
  EXPECT_EQ(run([&](WriteTx& tx) { return update_visit(tx, *id, {}); }).first, "ok");
  EXPECT_EQ(col("visits", *id, "doctor_id"), "NULL");
  EXPECT_EQ(col("visits", *id, "chief_complaint"), "NULL");
  EXPECT_GT(audits(*id), before);
}

TEST_F(VisitWritesTest, DeletionIsRefusedOnlyByLiveRecordsAndStandingWork) {
  struct Case {
    const char* label;
    const char* records;  // n: live note, d: deleted note, i: live image, x: deleted image, p: work, v: voided work
    const char* code;
  } cases[] = {
      {"empty", "", "ok"},
      {"voided work only", "v", "ok"},
      {"deleted note and image", "dx", "ok"},
      {"one live note", "n", "visit_has_records"},
      {"one live image", "i", "visit_has_records"},
      {"standing work", "p", "visit_has_records"},
      {"voided and standing work", "vp", "visit_has_records"},
  };
  for (const auto& c : cases) {
    const std::string patient = add_patient();
    auto visit = open(patient);
    ASSERT_TRUE(visit);
    // Each letter adds records of one kind. For "vp" that is a procedure, the row voiding it and
    // one more procedure, and the last alone is enough to refuse the deletion.
    for (const char* r = c.records; *r; ++r) {
      const ColumnValues work = {{"visit_id", *visit}, {"procedure_id", std::string("p")}};
      switch (*r) {
        case 'n':
        case 'd': {
          const std::string note =
              insert("clinical_notes", {{"patient_id", patient}, {"visit_id", *visit}, {"body", std::string("b")}});
          if (*r == 'd') write([&](WriteTx& tx) { return soft_delete_row(tx, "clinical_notes", note); });
          break;
        }
        case 'i':
        case 'x': {
          const std::string image =
              insert("clinical_images", {{"patient_id", patient}, {"visit_id", *visit}, {"kind", std::string("xray")}});
          if (*r == 'x') write([&](WriteTx& tx) { return soft_delete_row(tx, "clinical_images", image); });
          break;
        }
        case 'p': insert("performed_procedures", work); break;
        case 'v': {
          const std::string done = insert("performed_procedures", work);
          // A void is a second row, not a deletion: it repeats the columns of the work and points
          // at it through voids_id. Neither row of the pair may count as standing work.
          auto voiding = work;
          voiding.emplace_back("voids_id", done);
          insert("performed_procedures", voiding);
          break;
        }
      }
    }
    const auto r = run([&](WriteTx& tx) { return delete_visit(tx, *visit); });
    EXPECT_EQ(r.first, c.code) << c.label;
    // Both sides are true for a refusal and false for a success, so a refused visit must still be
    // live and an accepted one must carry its deletion time.
    EXPECT_EQ(col("visits", *visit, "deleted_at") == "NULL", std::string(c.code) != "ok") << c.label;
  }
}

TEST_F(VisitWritesTest, ADeletedVisitIsNotFoundEverywhere) {
  auto id = open(patient_);
  ASSERT_TRUE(id);
  ASSERT_EQ(run([&](WriteTx& tx) { return delete_visit(tx, *id); }).first, "ok");
  EXPECT_EQ(run([&](WriteTx& tx) { return set_visit_status(tx, *id, VisitStatus::Closed); }).first, "not found");
  // The visit was open when deleted, so this asks for the status it already has. The answer is
  // still "not found", so the search for a live visit comes ahead of the same-status shortcut.
  EXPECT_EQ(run([&](WriteTx& tx) { return set_visit_status(tx, *id, VisitStatus::Open); }).first, "not found");
  EXPECT_EQ(run([&](WriteTx& tx) { return update_visit(tx, *id, {}); }).first, "not found");
  EXPECT_EQ(run([&](WriteTx& tx) { return delete_visit(tx, *id); }).first, "not found");
}

}  // namespace
}  // namespace vx::db::testing
