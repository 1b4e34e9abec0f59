// The first migration commands through the dispatcher, with scripted
// dialogs and workbooks the tests write: ending an import, picking a file,
// choosing the sheet, analysing with a mapping and its progress events, and
// confirming far-off kept numbers.

#include <gtest/gtest.h>

#include "migrate_commands_fixture.hpp"

namespace vx::app::testing {
namespace {

namespace fs = std::filesystem;
namespace out = vx::xlsx::output;
using Json = nlohmann::json;

// Adds nothing to the fixture; each test creates the clinic and picks the file it needs.
class MigrateSessionCommands : public MigrateCommandsFixture {};

// Cancelling twice with nothing open answers null both times, so the caller need not know whether
// a migration exists. It also needs no signed-in user: after the logout it still answers, and the
// session is gone at the end.
TEST_F(MigrateSessionCommands, CancelAnswersNullAnywayAndEndsTheMigration) {
  create_finished_clinic();
  EXPECT_EQ(call("import_cancel").raw, "null");
  EXPECT_EQ(call("import_cancel").raw, "null");
  ASSERT_TRUE(pick(workbook("a.xlsx", {{"Patients", 3}}).string()).value);
  EXPECT_EQ(call("auth_logout").code, "");
  // The counter is compared with its value just before the call, because the earlier cancels may
  // have raised it already.
  const auto before = state_->import_cancel_requests.load();
  EXPECT_EQ(call("import_cancel").raw, "null");  // signed out
  EXPECT_EQ(state_->import_cancel_requests.load(), before + 1);
  // The session is shared with the commands and is read under its mutex. The lock is taken after
  // the last command has answered, so no call has to wait for it.
  std::lock_guard lock(state_->import_session_mutex);
  EXPECT_EQ(state_->import_session, nullptr);
}

// The answer is the same before the first pick and after a cancel. A picked file that is not yet
// analysed is a different state: there `migrate_confirm_numbers` answers a summary with 0 rows, as
// a later test shows.
TEST_F(MigrateSessionCommands, WithoutAMigrationTheCommandsAnswerNotAnalyzed) {
  create_finished_clinic();
  EXPECT_EQ(call("migrate_select_sheet", {{"sheet", 0}}).raw, kNotAnalyzed);
  EXPECT_EQ(call("migrate_analyze", {{"mapping", name_mapping()}}).raw, kNotAnalyzed);
  EXPECT_EQ(call("migrate_confirm_numbers", {{"confirmed", true}}).raw, kNotAnalyzed);
  ASSERT_TRUE(pick(workbook("a.xlsx", {{"Patients", 3}}).string()).value);
  EXPECT_EQ(call("import_cancel").raw, "null");
  EXPECT_EQ(call("migrate_select_sheet", {{"sheet", 0}}).raw, kNotAnalyzed);
}

TEST_F(MigrateSessionCommands, APickListsEverySheet) {
  create_finished_clinic();
  // The last argument adds the hidden sheet "_meta", which is listed too and marked as hidden.
  auto a = pick(workbook("book.xlsx", {{"Patients", 3}, {"More", 1}}, true).string());
  ASSERT_TRUE(a.value) << a.raw;
  // The two row counts differ by the header: "Patients" has 4 rows in the list of sheets and 3 in
  // the view, which counts the data under the titles. The view opens on the first sheet and
  // already carries a guessed mapping.
  EXPECT_EQ(a.raw,
            R"({"source":{"fileName":"book.xlsx","sheets":[{"index":0,"name":"Patients","rows":4,"hidden":false},)"
            R"({"index":1,"name":"More","rows":2,"hidden":false},{"index":2,"name":"_meta","rows":2,"hidden":true}]},)"
            R"("view":{"sheet":0,"headers":["Name","Phone"],"sample":[["Patient 0","01001000000"],["Patient 1","01001000001"],)"
            R"(["Patient 2","01001000002"]],"rows":3,"mapping":{"headerRow":0,"fields":[{"field":"name","column":0},)"
            R"({"field":"phone1","column":1}],"dateOrder":"dmy","keepOldNumbers":false,"defaultAction":"skip",)"
            R"("doctorId":null,"chairId":null,"apptMinutes":30}}})");
}

TEST_F(MigrateSessionCommands, APickThatFailsOrIsCancelledKeepsTheSession) {
  create_finished_clinic();
  ASSERT_TRUE(pick(workbook("first.xlsx", {{"Patients", 3}}).string()).value);
  ASSERT_TRUE(call("migrate_analyze", {{"mapping", name_mapping()}}).value);
  ASSERT_TRUE(call("migrate_confirm_numbers", {{"confirmed", true}}).value);

  // Stands for a dialog closed without a choice: null is the answer and no error is raised.
  EXPECT_EQ(pick(nullptr).raw, "null");
  // Builds just enough of an encrypted workbook to be recognised. The length 8 keeps the
  // terminating zero of the array out of the file.
  std::string encrypted(512, '\0');
  const char ole[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  encrypted.replace(0, 8, ole, 8);
  const std::string name = "EncryptedPackage";
  // Writes one letter in every second byte from offset 100 and leaves the zero between them, which
  // is the name in UTF-16LE. The 16 letters end at offset 130, well inside the 512 bytes.
  for (std::size_t i = 0; i < name.size(); ++i) encrypted[100 + 2 * i] = name[i];
  EXPECT_EQ(pick(file("locked.xlsx", encrypted).string()).raw,
            R"({"code":"xl_password_protected","message":"xl_password_protected"})");
  EXPECT_EQ(pick(file("empty.csv", "").string()).raw, R"({"code":"xl_empty_file","message":"xl_empty_file"})");
  // Three rows are still analysed after a cancelled dialog, a locked file and an empty one: a pick
  // replaces the session when it succeeds and not before.
  auto summary = call("migrate_confirm_numbers", {{"confirmed", true}});
  ASSERT_TRUE(summary.value);
  EXPECT_EQ(summary.value->at("rows"), 3);

  // A new pick replaces the migration, analysis and all.
  auto csv = pick(file("list.csv", "Name,Phone\nMona,0100\n").string());
  ASSERT_TRUE(csv.value) << csv.raw;
  EXPECT_EQ(csv.value->at("source").at("sheets").size(), 1u);
  // Zero rows and no error: the new file has a session, but nothing in it has been analysed.
  EXPECT_EQ(call("migrate_confirm_numbers", {{"confirmed", false}}).value->at("rows"), 0);
  const auto requests = dialogs_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().dump(),
            R"({"routine":"ask_open_path","title":"Choose a file","defaultName":null,)"
            R"("filters":[{"name":"جداول Excel / CSV","extensions":["xlsx","csv","tsv","txt","xls","ods"]}]})");
}

TEST_F(MigrateSessionCommands, ChoosingASheetDiscardsTheAnalysis) {
  create_finished_clinic();
  ASSERT_TRUE(pick(workbook("a.xlsx", {{"One", 3}, {"Two", 5}}).string()).value);
  ASSERT_TRUE(call("migrate_analyze", {{"mapping", name_mapping()}}).value);
  // The workbook has the sheets 0 and 1. An index past them is refused before anything changes, so
  // the analysis survives, as the next line shows.
  EXPECT_EQ(call("migrate_select_sheet", {{"sheet", 2}}).raw, R"({"code":"not_found","message":"not found"})");
  EXPECT_EQ(call("migrate_confirm_numbers", {{"confirmed", false}}).value->at("rows"), 3);  // still analysed

  // Row 40 lies below the end of the sheet, which has 5 data rows and its titles. That is accepted
  // and gives a view with blank headers, no rows and no mapped fields.
  auto past = call("migrate_select_sheet", {{"sheet", 1}, {"headerRow", 40}});
  ASSERT_TRUE(past.value) << past.raw;
  EXPECT_EQ(past.raw, R"({"sheet":1,"headers":["",""],"sample":[],"rows":0,"mapping":{"headerRow":40,"fields":[],)"
                      R"("dateOrder":"dmy","keepOldNumbers":false,"defaultAction":"skip","doctorId":null,)"
                      R"("chairId":null,"apptMinutes":30}})");
  EXPECT_EQ(call("migrate_confirm_numbers", {{"confirmed", false}}).value->at("rows"), 0);
  // A null header row asks for the guess again and brings back the 5 rows.
  auto guessed = call("migrate_select_sheet", {{"sheet", 1}, {"headerRow", nullptr}});
  ASSERT_TRUE(guessed.value);
  EXPECT_EQ(guessed.value->at("rows"), 5);
  EXPECT_EQ(call("migrate_select_sheet", {{"sheet", -1}}).code, "bridge");
}

TEST_F(MigrateSessionCommands, AnalysisReportsItsProgressAndKeepsItsSummary) {
  create_finished_clinic();
  ASSERT_TRUE(pick(workbook("a.xlsx", {{"Patients", 250}}).string()).value);
  // Empties the queue before the exact list of reports is compared.
  progress_events();
  auto a = call("migrate_analyze", {{"mapping", name_mapping()}});
  ASSERT_TRUE(a.value) << a.raw;
  EXPECT_EQ(a.value->at("create"), 250);
  // The analysis reports at the start, after every 100 rows and at the end, so 250 rows give 0,
  // 100, 200 and 250.
  EXPECT_EQ(progress_events(),
            (std::vector<std::string>{R"({"done":0,"job":"migrate-analyze","total":250})",
                                      R"({"done":100,"job":"migrate-analyze","total":250})",
                                      R"({"done":200,"job":"migrate-analyze","total":250})",
                                      R"({"done":250,"job":"migrate-analyze","total":250})"}));

  Json phone_only = name_mapping();
  phone_only["fields"] = Json::array({{{"field", "phone1"}, {"column", 1}}});
  // The mapping is checked before the work starts: no progress is sent and the earlier analysis of
  // 250 rows stays.
  EXPECT_EQ(call("migrate_analyze", {{"mapping", phone_only}}).raw,
            R"({"code":"import_needs_name_column","message":"validation failed: import_needs_name_column"})");
  EXPECT_TRUE(progress_events().empty());
  // Also sets the confirmation that the last analysis of this test has to clear.
  EXPECT_EQ(call("migrate_confirm_numbers", {{"confirmed", true}}).value->at("rows"), 250);

  // A member given twice inside the mapping is refused on the raw text.
  const std::string twice =
      R"({"mapping":{"headerRow":0,"headerRow":1,"fields":[{"field":"name","column":0}],"dateOrder":"dmy",)"
      R"("keepOldNumbers":false,"defaultAction":"skip","apptMinutes":30}})";
  // The parsed value can hold a single `headerRow`, so the repeat would be lost in it. The raw
  // text is passed along to let the command's arguments be checked as they were written.
  auto refused = call("migrate_analyze", Json::parse(twice), twice);
  EXPECT_EQ(refused.code, "bridge");
  EXPECT_NE(refused.message.find("mapping"), std::string::npos) << refused.message;

  // Analysing again clears the confirmation.
  auto again = call("migrate_analyze", {{"mapping", name_mapping()}});
  ASSERT_TRUE(again.value);
  EXPECT_EQ(again.value->at("numbersConfirmed"), false);
}

TEST_F(MigrateSessionCommands, TheGateComesFirst) {
  create_finished_clinic();
  ASSERT_TRUE(pick(workbook("a.xlsx", {{"Patients", 3}}).string()).value);
  ASSERT_EQ(call("auth_lock").code, "");
  EXPECT_EQ(call("migrate_select_sheet", {{"sheet", 0}}).code, "locked");
  EXPECT_EQ(call("migrate_pick", {{"title", "t"}}).code, "locked");
  // The one request is from the pick before the lock.
  EXPECT_EQ(dialogs_.requests().size(), 1u);  // no dialog while locked
}

}  // namespace
}  // namespace vx::app::testing
