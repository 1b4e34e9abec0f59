// The review and import of an analysed migration through the dispatcher: the
// pages of rows under each filter, the decisions and the summaries they
// answer, and the import with its progress, its answer and the end of the
// session, or its refusal keeping the session.

#include <gtest/gtest.h>

#include <thread>

#include "migrate_commands_fixture.hpp"
#include "vx/core/phone.hpp"

namespace vx::app::testing {
namespace {

using Json = nlohmann::json;

// A stored patient, a row without a name, a phone that does not normalise, a
// strong and a weak repeat of the first row, a row matching the stored
// patient by national id, and a blank row.
constexpr const char* kReviewSheet =
    "Name,Phone,National ID,File No.\n"
    "Mona Adel,01001234567,29001010123467,12\n"
    ",01112223333,,13\n"
    "Karim Nabil,12345,,14\n"
    "Mona A.,,29001010123467,\n"
    ",,,\n"
    "Laila Hassan,01001234567,,\n"
    "Rami Wael,,29001010155551,\n";

// Maps the four columns of the review sheet in their order there, with zero-based indexes:
// `headerRow` 0 is the line with the titles and `column` 3 is "File No.". `defaultAction` "skip"
// decides what happens to strong duplicates; plain rows are still created, which is why the
// decision test below starts with three creates.
Json sheet_mapping() {
  return {{"headerRow", 0},
          {"fields", Json::array({{{"field", "name"}, {"column", 0}},
                                  {{"field", "phone1"}, {"column", 1}},
                                  {{"field", "nationalId"}, {"column", 2}},
                                  {{"field", "fileNo"}, {"column", 3}}})},
          {"dateOrder", "dmy"},
          {"keepOldNumbers", false},
          {"defaultAction", "skip"},
          {"apptMinutes", 30}};
}

// Each test starts with the review sheet already analysed against a store holding one patient, so
// row numbers in the tests are those of the sheet: the titles are row 1, "Mona Adel" is row 2, the
// blank line is row 6 and "Rami Wael" is row 8.
class MigrateReviewCommands : public MigrateCommandsFixture {
 protected:
  void SetUp() override {
    MigrateCommandsFixture::SetUp();
    create_finished_clinic();
    // Has to be stored before the analysis, which compares the sheet with the patients it finds.
    // The national id equals the one in row 8 and makes that row a strong match, the one row here
    // that can be merged.
    insert("patients", {{"name_en", std::string("Rami Wael")},
                        {"national_id", std::string("29001010155551")},
                        {"file_number", std::int64_t{40}}});
    pick_and_analyze(kReviewSheet, sheet_mapping());
  }
  // Flattens one page into the sheet's row numbers followed by the total, so that one comparison
  // checks both. The total counts all rows under the filter, not just those on the page: offset 2
  // and limit 2 give {4, 5, 6}, where 6 is the total and not a row.
  std::vector<std::uint64_t> listed(const std::string& filter, std::uint32_t offset = 0, std::uint32_t limit = 50) {
    auto page = call("migrate_rows", {{"filter", filter}, {"offset", offset}, {"limit", limit}});
    EXPECT_TRUE(page.value) << page.raw;
    std::vector<std::uint64_t> rows;
    // A failed call gives an empty list, which differs from a page without rows: that one still
    // holds its total.
    if (!page.value) return rows;
    for (const auto& r : page.value->at("rows")) rows.push_back(r.at("row").get<std::uint64_t>());
    rows.push_back(page.value->at("total").get<std::uint64_t>());  // the total, last
    return rows;
  }
};

TEST_F(MigrateReviewCommands, PagesOfRowsByFilter) {
  struct Case {
    std::string filter;
    std::uint32_t offset, limit;
    // The last number is the total that `listed` appends, so {3, 1} means row 3 on the page and
    // one row in all.
    std::vector<std::uint64_t> rows_then_total;
  };
  // Row 6 is blank and appears under no filter, so six of the seven lines count. Row 3 is listed
  // under "warnings" too, although its one issue is an error. "problems" joins the errors,
  // warnings, duplicates and soft repeats, leaving out just row 2. An offset equal to the total
  // gives an empty page and no refusal, and a limit far above the row count, too large for a
  // signed 32-bit number, gives every row.
  const std::vector<Case> cases = {
      {"all", 0, 50, {2, 3, 4, 5, 7, 8, 6}},
      {"errors", 0, 50, {3, 1}},
      {"warnings", 0, 50, {3, 4, 2}},
      {"duplicates", 0, 50, {5, 8, 2}},
      {"soft", 0, 50, {7, 1}},
      {"problems", 0, 50, {3, 4, 5, 7, 8, 5}},
      {"ALL", 0, 50, {2, 3, 4, 5, 7, 8, 6}},
      {"all", 2, 2, {4, 5, 6}},
      {"all", 6, 50, {6}},
      {"all", 0, 4000000000u, {2, 3, 4, 5, 7, 8, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter + " " + std::to_string(c.offset) + " " + std::to_string(c.limit));
    EXPECT_EQ(listed(c.filter, c.offset, c.limit), c.rows_then_total);
  }
  // The whole text is compared once, since the table above reads just the row numbers. Without a
  // name the row is shown by its phone and old number, "01112223333 13", so that the user can
  // still recognise it.
  auto page = call("migrate_rows", {{"filter", "errors"}, {"offset", 0}, {"limit", 1}});
  EXPECT_EQ(page.raw, R"({"rows":[{"row":3,"name":"01112223333 13","issues":[{"code":"name_required","field":"name",)"
                      R"("error":true}],"dup":null,"action":"skip","phone":"01112223333","oldNumber":"13"}],"total":1})");
  // A negative offset is refused as a wrong argument with the code "bridge", where an offset past
  // the end is a valid question with an empty answer.
  EXPECT_EQ(call("migrate_rows", {{"filter", "all"}, {"offset", -1}, {"limit", 1}}).code, "bridge");
}

// The steps run on one session, and each summary includes the choices made before it, so their
// order matters. The three numbers add up to 6 at every step, because a decision moves a row from
// one action to another and never drops it.
TEST_F(MigrateReviewCommands, DecisionsAnswerTheSummary) {
  // Shortens a summary to "create/merge/skip", for example "3/0/3". A failed call gives an empty
  // string, which matches no expected value, so the step fails without reading a missing value.
  const auto summary_of = [](const CommandAnswer& a) {
    EXPECT_TRUE(a.value) << a.raw;
    return a.value ? std::to_string(a.value->at("create").get<int>()) + "/" +
                         std::to_string(a.value->at("merge").get<int>()) + "/" +
                         std::to_string(a.value->at("skip").get<int>())
                   : std::string();
  };
  struct Step {
    const char* what;
    Json call_args;
    // Chooses the command: true sends `migrate_set_default`, false sends `migrate_set_row`.
    bool default_action;
    std::string create_merge_skip;
  };
  // Start: rows 2, 4, 7 create; 3 (error), 5 (strong repeat), 8 (strong stored match) skip.
  const std::vector<Step> steps = {
      {"a row no row has", {{"row", 99}, {"action", "create"}}, false, "3/0/3"},
      {"merge without a stored patient stays skip", {{"row", 5}, {"action", "merge"}}, false, "3/0/3"},
      {"a choice for an error row", {{"row", 3}, {"action", "create"}}, false, "3/0/3"},
      {"merge into the stored patient", {{"row", 8}, {"action", "merge"}}, false, "3/1/2"},
      {"skip a plain row", {{"row", 2}, {"action", "skip"}}, false, "2/1/3"},
      {"merge by default: the in-file repeat stays skip, choices forgotten", {{"action", "merge"}}, true, "3/1/2"},
      {"create by default", {{"action", "create"}}, true, "5/0/1"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(summary_of(call(s.default_action ? "migrate_set_default" : "migrate_set_row", s.call_args)),
              s.create_merge_skip);
  }
  // Actions are matched with their exact case, unlike the filter, where "ALL" answers the same
  // rows as "all".
  EXPECT_EQ(call("migrate_set_default", {{"action", "Create"}}).raw,
            "invalid args `action` for command `migrate_set_default`: unknown variant `Create`, expected one of "
            "`create`, `skip`, `merge`");
}

TEST_F(MigrateReviewCommands, TheImportEndsTheSession) {
  ASSERT_TRUE(call("migrate_set_row", {{"row", 8}, {"action", "merge"}}).value);
  // The answers are dropped on purpose. Events left from the set-up and the decision would
  // otherwise appear in the exact lists compared below.
  changed_topics();
  progress_events();
  auto result = call("migrate_apply");
  ASSERT_TRUE(result.value) << result.raw;
  // Rows 2, 4 and 7 are created, row 8 is merged as decided above, and rows 3 and 5 are skipped.
  EXPECT_EQ(result.raw, R"({"created":3,"merged":1,"skipped":2,"appointments":0,"balances":0,"renumbered":0,"flagged":1})");
  std::vector<std::string> names, progress;
  // Reads events in the order they were sent and stops after 200 ms without a new one, so an event
  // too many is caught as well as a missing one.
  while (auto event = events_->next(std::chrono::milliseconds(200))) {
    names.push_back(event->name);
    if (event->name == "job-progress") progress.push_back(event->data);
  }
  // Six rows do not reach the first step of fifty, which leaves the report at the start and the
  // one at the end.
  EXPECT_EQ(progress, (std::vector<std::string>{R"({"done":0,"job":"migrate-apply","total":6})",
                                                R"({"done":6,"job":"migrate-apply","total":6})"}));
  // The change is announced after the last progress report, when the new patients can be read.
  EXPECT_EQ(names, (std::vector<std::string>{"job-progress", "job-progress", kDataChangedEvent}));
  // One stored patient and three created ones; the merge goes into the stored patient and adds no
  // row.
  EXPECT_EQ(q("SELECT count(*) FROM patients"), "4");
  // The audit entry keeps the file's name and the counts of the answer except `flagged`, and adds
  // whether old numbers were kept.
  EXPECT_EQ(q("SELECT new_value FROM audit_log WHERE tbl = 'import'"),
            R"({"appointments":0,"balances":0,"created":3,"file":"sheet.csv","keepOldNumbers":false,"merged":1,)"
            R"("renumbered":0,"skipped":2})");
  // A second import finds no session, so the same rows cannot be imported twice by repeating the
  // command.
  EXPECT_EQ(call("migrate_apply").raw, kNotAnalyzed);
  EXPECT_EQ(call("migrate_rows", {{"filter", "all"}, {"offset", 0}, {"limit", 5}}).raw, kNotAnalyzed);
}

TEST_F(MigrateReviewCommands, ARefusedImportKeepsTheSession) {
  // Makes another device the one that issues file numbers, which this import needs for its new
  // patients.
  apply_as_remote("UPDATE file_number_state SET issuer_device_id = 'another-device'");
  pick_and_analyze(kReviewSheet, sheet_mapping());
  ASSERT_TRUE(call("migrate_set_row", {{"row", 8}, {"action", "merge"}}).value);
  progress_events();
  EXPECT_EQ(call("migrate_apply").raw, R"({"code":"not_issuer","message":"validation failed: not_issuer"})");
  // The refusal comes before the first progress report, and the count below shows that nothing was
  // written.
  EXPECT_TRUE(progress_events().empty());
  EXPECT_EQ(q("SELECT count(*) FROM patients"), "1");
  // The last element is the total: the six analysed rows can still be listed, and the next line
  // shows that they still take decisions.
  EXPECT_EQ(listed("all").back(), 6u);
  ASSERT_TRUE(call("migrate_set_row", {{"row", 8}, {"action", "merge"}}).value);
}

// The numbering moving after the check (a takeover here, a hand-over to
// another computer) decides the next summary and the import without a new check.
TEST_F(MigrateReviewCommands, TheNumberingIsReadAsItStandsNow) {
  // Gives the `blocked` member as JSON text, which tells null, written `null`, from a reason,
  // written with its quotes. A failed call gives its raw answer, so the comparison fails and shows
  // why.
  const auto blocked = [&](const CommandAnswer& summary) {
    EXPECT_TRUE(summary.value) << summary.raw;
    return summary.value ? summary.value->at("blocked").dump() : summary.raw;
  };
  apply_as_remote("UPDATE file_number_state SET issuer_device_id = 'another-device'");
  pick_and_analyze(kReviewSheet, sheet_mapping());
  // Sent here for the summary it answers: the confirmation stays false, and nothing is analysed
  // again between the changes of the issuer.
  EXPECT_EQ(blocked(call("migrate_confirm_numbers", {{"confirmed", false}})), R"("not_issuer")");
  apply_as_remote("UPDATE file_number_state SET issuer_device_id = '" + db_->device_id() + "'");
  EXPECT_EQ(blocked(call("migrate_confirm_numbers", {{"confirmed", false}})), "null");
  apply_as_remote("UPDATE file_number_state SET issuer_device_id = 'another-device'");
  EXPECT_EQ(blocked(call("migrate_set_row", {{"row", 8}, {"action", "merge"}})), R"("not_issuer")");
  EXPECT_EQ(call("migrate_apply").raw, R"({"code":"not_issuer","message":"validation failed: not_issuer"})");
  apply_as_remote("UPDATE file_number_state SET issuer_device_id = '" + db_->device_id() + "'");
  // The refusal just above kept the session, so the same analysis can be imported once this device
  // issues the numbers again.
  auto result = call("migrate_apply");
  ASSERT_TRUE(result.value) << result.raw;
  EXPECT_EQ(result.value->at("created"), 3);
}

TEST_F(MigrateReviewCommands, ProgressEveryFiftyRowsSkippedOnesIncluded) {
  std::string csv = "Name\n";
  // Every third line is blank: 40 of the 120, for i = 0, 3, up to 117. The other 80 and "Last One"
  // make the 81 rows that the progress gives as its total.
  for (int i = 0; i < 120; ++i) csv += (i % 3 == 0 ? std::string() : "Patient " + std::to_string(i)) + "\n";
  csv += "Last One\n";
  pick_and_analyze(csv, {{"headerRow", 0},
                         {"fields", Json::array({{{"field", "name"}, {"column", 0}}})},
                         {"dateOrder", "dmy"},
                         {"keepOldNumbers", false},
                         {"defaultAction", "skip"},
                         {"apptMinutes", 30}});
  // Drops the reports of the analysis, so that the list below holds those of the import alone.
  progress_events();
  auto result = call("migrate_apply");
  ASSERT_TRUE(result.value) << result.raw;
  // A report at the start, one at 50 and one at the end; the next full step, 100, lies beyond the
  // 81 rows.
  EXPECT_EQ(progress_events(), (std::vector<std::string>{R"({"done":0,"job":"migrate-apply","total":81})",
                                                         R"({"done":50,"job":"migrate-apply","total":81})",
                                                         R"({"done":81,"job":"migrate-apply","total":81})"}));
}

}  // namespace
}  // namespace vx::app::testing

namespace vx::app::testing {
namespace {

// Derives from the common fixture directly, so the test starts without the review sheet and its
// stored patient and creates the clinic itself.
class MigrateApplyWaits : public MigrateCommandsFixture {};

class MigrateGuessedImport : public MigrateCommandsFixture {};

// A receptionist's sheet with the name in Arabic and in English imported as
// the wizard does with the guess alone: every Arabic name arrives, the rows
// with only an Arabic name too, and the review warns of no name column left
// out. Her second phone column is read, so a stored patient with the same
// name and landline is a duplicate, skipped by default.
TEST_F(MigrateGuessedImport, ABilingualSheetKeepsEveryArabicName) {
  create_finished_clinic();
  const std::string stored = insert("patients", {{"name_ar", std::string("منى إبراهيم")}, {"file_number", std::int64_t{2004}}});
  // The stored number is built with the program's own normaliser, so it has the form that the
  // sheet's "0223765432" is compared in.
  const auto landline = vx::core::normalize_phone("0223765432");
  ASSERT_TRUE(landline);
  insert("patient_phones", {{"patient_id", stored}, {"e164", landline->e164}, {"sort", std::int64_t{1}}});
  const std::string csv =
      "م,رقم الملف,اسم المريض,Name,الموبايل,تليفون تاني,تاريخ الميلاد,النوع,الحساب,ملاحظات\n"
      "1,1001,أحمد علي,Ahmed Ali,01001112233,,15/01/1990,ذكر,150,\n"
      "2,1002,منى إبراهيم,,01001234567,0223765432,,أنثى,,\n"
      "3,1003,كريم سمير,Karim Samir,01005556677,,,,,متابعة\n"
      "4,1004,سارة حسن,,01002223344,,,,,\n"
      "5,1005,,Laila Adel,01009998877,,,,,\n";
  auto picked = pick(file("reception.csv", csv).string());
  ASSERT_TRUE(picked.value) << picked.raw;
  // The guessed mapping goes back unchanged, as when the user accepts every suggestion.
  const Json guessed = picked.value->at("view").at("mapping");
  auto analysed = call("migrate_analyze", {{"mapping", guessed}});
  ASSERT_TRUE(analysed.value) << analysed.raw;
  // Rows 1, 3, 4 and 5 of the list are created; row 2 repeats the stored patient by Arabic name
  // and second phone. An English name is not needed, as row 4 shows, nor an Arabic one, as row 5
  // shows.
  EXPECT_EQ(analysed.value->at("create"), 4);
  EXPECT_EQ(analysed.value->at("duplicates"), 1);
  EXPECT_EQ(analysed.value->at("unmappedNames"), Json::array());
  auto result = call("migrate_apply");
  ASSERT_TRUE(result.value) << result.raw;
  EXPECT_EQ(result.value->at("created"), 4);
  std::vector<std::string> names;
  {
    // The reader is held just for this block, and the statement, declared after it, is destroyed
    // first.
    auto c = db_->lock_reader();
    // A missing name reads "-", so "- / Laila Adel" shows that the Arabic name is null and was not
    // filled from the English one. The patient stored beforehand is left out by id.
    auto st = c->prepare("SELECT coalesce(name_ar, '-') || ' / ' || coalesce(name_en, '-') FROM patients WHERE id != '" +
                         stored + "' ORDER BY file_number");
    ASSERT_TRUE(st);
    while (auto row = st->step()) {
      // A step can succeed without a row, which marks the end of the result; a failed step already
      // ends the loop in its condition.
      if (!*row) break;
      names.push_back(st->column_text(0));
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"أحمد علي / Ahmed Ali", "كريم سمير / Karim Samir", "سارة حسن / -",
                                             "- / Laila Adel"}));
}

// Commands sent while an import runs wait for it, then find its session gone.
TEST_F(MigrateApplyWaits, CancelAndRowsSentDuringTheImportWaitForIt) {
  create_finished_clinic();
  std::string csv = "Name\n";
  // Many rows keep the import running long enough for the two other commands to be sent while it
  // works.
  for (int i = 0; i < 5000; ++i) csv += "Patient " + std::to_string(i) + "\n";
  pick_and_analyze(csv, name_mapping());
  progress_events();
  // Each answer is written by one thread and read after that thread is joined, so they need no
  // lock.
  CommandAnswer applied, cancelled, rows;
  std::thread apply([&] { applied = call("migrate_apply"); });
  // Wait until the import has started writing, so that it holds the session.
  for (int tries = 0; tries < 2000; ++tries) {
    auto event = events_->next(std::chrono::milliseconds(10));
    if (event && event->name == "job-progress" && event->data.find("migrate-apply") != std::string::npos) break;
  }
  // The two commands may be served in either order. Cancelling answers null with or without a
  // session, and the listing finds none in both cases.
  std::thread cancel([&] { cancelled = call("import_cancel"); });
  std::thread list([&] { rows = call("migrate_rows", {{"filter", "all"}, {"offset", 0}, {"limit", 5}}); });
  apply.join();
  cancel.join();
  list.join();
  ASSERT_TRUE(applied.value) << applied.raw;
  // All rows arrived, so the cancel sent meanwhile did not cut the import short.
  EXPECT_EQ(applied.value->at("created"), 5000);
  // Sent while the import held the session, both acted only after it ended it.
  EXPECT_EQ(cancelled.raw, "null");
  EXPECT_EQ(rows.raw, kNotAnalyzed);
}

}  // namespace
}  // namespace vx::app::testing
