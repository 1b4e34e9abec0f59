/*
 * Seeds a store with a small fixed set of rows, exports it to a workbook that is read back, and
 * runs the re-import analysis on that workbook. A test takes a book from exported(), edits its
 * cells or rows, hands it to analyze() and looks up one sheet's counts with summary(). The rows
 * from SetUp() are the baseline that the expected counts and row numbers build on, so a row added
 * there shifts many of them. The progress calls of the latest analyze() stay in progress_, also
 * when the run ends in an error.
 */
#pragma once
// A small clinic for the re-import tests (patients with phones and a category,
// a merged file, doctors, chairs, catalogue entries, an appointment) and the
// analysis of a workbook with its progress calls recorded.

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "patients/patient_fixture.hpp"
#include "vx/dataio/reimport.hpp"
#include "export_fixture.hpp"

namespace vx::dataio::testing {

// The exchange's fixtures stand on the store's.
using namespace vx::db::testing;

class ReimportFixture : public PatientFixture {
 protected:
  // Progress paced by rows alone, so that no test hangs on the machine's speed.
  static constexpr ProgressPace kRowPaceOnly{.rows = 10'000, .ms = std::numeric_limits<std::int64_t>::max()};

  // Rows go in before the rows that name them: the category before patient 1, patient 2 before the
  // merge of patient 3, and the doctor and the chair before the appointment.
  void SetUp() override {
    PatientFixture::SetUp();
    // A fatal assertion in the base only returns from the base's own SetUp, so the failure has to
    // be asked for here before anything is inserted.
    if (HasFatalFailure()) return;
    auto r = as_owner([&](WriteTx& tx) -> DbResult<void> {
      if (auto a = insert_row(tx, "patient_categories", "cat-vip", {{"name_en", text("VIP")}}); !a) return a;
      if (auto a = insert_row(tx, "doctors", "doc-1",
                              {{"name_ar", text("د. علي")}, {"color", text("#1A2B3C")}, {"sort", integer(1)}});
          !a)
        return a;
      if (auto a = insert_row(tx, "doctors", "doc-2", {{"name_en", text("Dr Mona")}, {"sort", integer(2)}}); !a)
        return a;
      if (auto a = insert_row(tx, "chairs", "chair-1", {{"name_en", text("Chair 1")}, {"sort", integer(1)}}); !a)
        return a;
      if (auto a = insert_row(tx, "procedures_catalog", "proc-1",
                              {{"code", text("D1110")},
                               {"name_en", text("Scaling")},
                               {"default_duration_min", integer(30)},
                               {"default_price_pt", integer(25050)},
                               {"scope", text("mouth")}});
          !a)
        return a;
      return {};
    });
    ASSERT_TRUE(r) << db_error_display(r.error());
    // Patient 1 has nearly every text filled, including a note that begins with an apostrophe and
    // a minus, which has to come back from the workbook as the same text.
    add_patient(patient_id(1),
                {{"file_number", integer(1)},
                 {"name_ar", text("سارة عادل")},
                 {"name_en", text("Sara Adel")},
                 {"gender", text("f")},
                 {"date_of_birth", text("1990-05-01")},
                 {"category_id", text("cat-vip")},
                 {"notes", text("'-5 mm")}},
                {"+201012345678", "+201198765432"});
    add_patient(patient_id(2), {{"file_number", integer(2)}, {"name_en", text("Omar")}}, {"+20225551234"});
    add_patient(patient_id(3), {{"file_number", integer(3)}, {"name_en", text("Omar twin")}});
    set_merged(patient_id(3), patient_id(2));
    // The end is 1,800,000 ms after the start, which agrees with the 30 minutes in duration_min.
    auto a = as_owner([&](WriteTx& tx) {
      return insert_row(tx, "appointments", "appt-1",
                        {{"patient_id", text(patient_id(1))},
                         {"doctor_id", text("doc-1")},
                         {"chair_id", text("chair-1")},
                         {"start_at", integer(1'767'261'600'000)},
                         {"end_at", integer(1'767'263'400'000)},
                         {"duration_min", integer(30)},
                         {"status", text("booked")},
                         {"kind", text("booked")},
                         {"reason", text("Check-up")}});
    });
    ASSERT_TRUE(a) << db_error_display(a.error());
  }

  vx::xlsx::ReadWorkbook exported(const Labels& labels = {}, bool rtl = false) {
    return written_and_read(export_workbook(*db_, labels, rtl));
  }

  // Clears the recorded calls first, so progress_ describes this run alone. With 10,000 rows as
  // the pace, a sheet of a few thousand rows makes no calls within itself.
  DbResult<ReimportAnalysis> analyze(const vx::xlsx::ReadWorkbook& book, const ReimportCancel& cancel = {},
                                     const ReadLockHook& hook = {}) {
    progress_.clear();
    return analyze_reimport(
        *db_, book.sheets, book.file_name, [&](std::uint32_t d, std::uint32_t t) { progress_.emplace_back(d, t); },
        cancel, vx::platform::system_clock(), hook, kRowPaceOnly);
  }

  // Null means that the analysis left the sheet out, which some tests expect. The pointer goes
  // into the analysis passed in and lasts no longer than it.
  const ReimportSheetSummary* summary(const ReimportAnalysis& a, std::string_view key) {
    for (const auto& s : a.sheets)
      if (s.key == key) return &s;
    return nullptr;
  }

  std::vector<std::pair<std::uint32_t, std::uint32_t>> progress_;
};

}  // namespace vx::dataio::testing
