// The migration's problem report through the dispatcher, read back with the
// workbook reader; where it is saved (the extension fix-up and the refusal to
// replace a file nobody chose); and a save that fails leaving the old file.

#include <gtest/gtest.h>

#include <algorithm>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "commands/shared/save_target.hpp"
#include "migrate_commands_fixture.hpp"
#include "vx/dataio/dates.hpp"
#include "vx/test_support/temp_dir.hpp"
#include "vx/xlsx/workbook_reader.hpp"

namespace vx::app::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Each data row has one purpose. Row 2 is complete, row 3 has no name (an error), row 4 has a
// phone that does not read (a warning), and row 5 repeats the national id of row 2 (a duplicate).
// The fourth column has no title, which the report shows as `#4`.
constexpr const char* kSheet =
    "Name,Phone,National ID,\n"
    "Mona Adel,01001234567,29001010123467,x\n"
    ",01112223333,,\n"
    "Karim,12345,,\n"
    "Mona A.,,29001010123467,\n";

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Extends the migration fixture with the report command. A test first calls analyse(), then
// report() with the path the dialog is to return, and reads the saved workbook with read_back().
class MigrateReportCommands : public MigrateCommandsFixture {
 protected:
  // The base table stays in, because picking and analysing go through the same dispatcher before a
  // report can be made.
  std::vector<CommandEntry> commands() override {
    auto table = MigrateCommandsFixture::commands();
    for (const CommandEntry& e : migrate_report_commands()) table.push_back(e);
    return table;
  }
  void analyse() {
    // headerRow counts from 0, so the first line holds the titles. The fourth column is left
    // unmapped on purpose and must still have its place in the report. The optional ids are simply
    // left out.
    pick_and_analyze(kSheet, {{"headerRow", 0},
                              {"fields", Json::array({{{"field", "name"}, {"column", 0}},
                                                      {{"field", "phone1"}, {"column", 1}},
                                                      {{"field", "nationalId"}, {"column", 2}}})},
                              {"dateOrder", "dmy"},
                              {"keepOldNumbers", false},
                              {"defaultAction", "skip"},
                              {"apptMinutes", 30}});
  }
  // The dialog's answer has to be scripted before the call, since the command asks for the path
  // while it runs. A null stands for a cancelled dialog.
  CommandAnswer report(const Json& chosen, Json labels = Json::object(), bool rtl = false) {
    dialogs_.script(Json::array({chosen}));
    return call("migrate_report", {{"labels", std::move(labels)}, {"rtl", rtl}, {"title", "Save the report"}});
  }
  // The saved sheet's cells as texts, one line per row, cells joined by "|".
  static std::string read_back(const fs::path& p) {
    // A workbook that cannot be read is recorded as a failure and gives an empty text, so the
    // caller's comparison fails too and no missing book is used.
    auto book = vx::xlsx::read_workbook(p);
    EXPECT_TRUE(book);
    if (!book) return "";
    EXPECT_EQ(book->sheets.size(), 1u);
    std::string out = book->sheets[0].name + "\n";
    for (const auto& row : book->sheets[0].rows) {
      // The separator goes before each cell but the first. Rows are printed at their own length,
      // so one whose last columns are empty ends early: row 3 stops after its phone.
      for (std::size_t c = 0; c < row.size(); ++c) out += (c ? "|" : "") + vx::dataio::cell_to_text(row[c]);
      out += "\n";
    }
    return out;
  }
};

TEST_F(MigrateReportCommands, ListsTheRowsWithProblemsInTheGivenWords) {
  create_finished_clinic();
  analyse();
  struct Case {
    const char* what;
    Json labels;
    std::string sheet;
  };
  // Row 2 has no problem and is never listed. Without labels the built-in words and the bare issue
  // codes are used, and the action column stays blank. An empty label counts as absent for a
  // heading or an issue, but for an action an empty label or none leaves the cell empty, so just
  // row 4, to be created, shows "New".
  const std::vector<Case> cases = {
      {"no labels",
       Json::object(),
       "Import report\n"
       "Row|Status|Problems|Action|Name|Phone|National ID|#4\n"
       "3|Error|name_required|||01112223333\n"
       "4|Warning|invalid_phone||Karim|12345\n"
       "5|Duplicate|Same as row 2||Mona A.||29001010123467\n"},
      {"labels, empty ones giving way except for actions",
       {{"import.report.sheet", "تقرير"}, {"import.report.status", ""}, {"import.issue.invalid_phone", "Bad phone"},
        {"import.issue.name_required", ""}, {"import.act.create", "New"}, {"import.act.skip", ""},
        {"import.report.sameAsRow", "Like row"}},
       "تقرير\n"
       "Row|Status|Problems|Action|Name|Phone|National ID|#4\n"
       "3|Error|name_required|||01112223333\n"
       "4|Warning|Bad phone|New|Karim|12345\n"
       "5|Duplicate|Like row 2||Mona A.||29001010123467\n"},
  };
  // Both cases save to the same path, so the second also shows that a report replaces an existing
  // file whose full name was chosen.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = folder_.root() / "report.xlsx";
    auto a = report(target.string(), c.labels);
    EXPECT_EQ(a.raw, "true");
    EXPECT_EQ(read_back(target), c.sheet);
  }
  const auto requests = dialogs_.requests();
  const std::string suggested = requests.back().at("defaultName").get<std::string>();
  // rfind with position 0 can match only at the start, so 0 means that the name begins with this
  // prefix.
  EXPECT_EQ(suggested.rfind("import-report-", 0), 0u) << suggested;
  // The rest of the name depends on the time of the run, so only its length is compared with a
  // sample of the same shape.
  EXPECT_EQ(suggested.size(), std::string("import-report-20260101-000000.xlsx").size()) << suggested;
  EXPECT_EQ(requests.back().at("routine"), "ask_save_path");
  // A cancelled dialog is no error: the command answers false.
  EXPECT_EQ(report(nullptr).raw, "false");
}

TEST_F(MigrateReportCommands, WhereTheReportIsSaved) {
  create_finished_clinic();
  analyse();
  // An empty `written` marks the refused case, where the old bytes must still be there. Such a
  // case must set `existing`, because it is dereferenced then.
  struct Case {
    const char* what;
    std::string chosen;
    std::optional<std::string> existing;  // the bytes at report.xlsx before
    std::string answer;
    std::string written;                  // the file that holds the report after
  };
  // The extension is replaced, not appended: report.csv becomes report.xlsx, while report.XLSX is
  // kept as typed. The last two cases differ only in the name chosen. Picking report.xlsx itself
  // allows it to be replaced, but picking "report" leads to a file the dialog never named, so an
  // existing one is refused.
  const std::vector<Case> cases = {
      {"no extension", "report", std::nullopt, "true", "report.xlsx"},
      {"xlsx in capitals", "report.XLSX", std::nullopt, "true", "report.XLSX"},
      {"another extension", "report.csv", std::nullopt, "true", "report.xlsx"},
      {"an existing file chosen as such", "report.xlsx", "old bytes", "true", "report.xlsx"},
      {"an existing file nobody chose", "report", "old bytes",
       R"({"code":"file_exists","message":"validation failed: file_exists"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The case's index names its folder, out-0, out-1 and so on, which keeps the file count below
    // to one case. The subtraction works only because `c` is a reference into the vector; a copy
    // would have an unrelated address.
    const fs::path dir = folder_.root() / ("out-" + std::to_string(&c - cases.data()));
    fs::create_directories(dir);
    if (c.existing) std::ofstream(dir / "report.xlsx", std::ios::binary) << *c.existing;
    EXPECT_EQ(report((dir / c.chosen).string()).raw, c.answer);
    if (c.written.empty()) {
      EXPECT_EQ(file_text(dir / "report.xlsx"), *c.existing);
    } else {
      EXPECT_NE(read_back(dir / c.written).find("Import report"), std::string::npos);
    }
    std::size_t files = 0;
    // Adds 1 for each regular file. Exactly one means that neither a temporary sibling nor a
    // second file under the unadjusted name was left.
    for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
  }

  // A FIFO or a folder at the name, or a folder that is not there: the
  // report's own code, and what stood there is left as it was.
  const fs::path odd = folder_.root() / "odd";
  fs::create_directories(odd / "folder.xlsx");
  ASSERT_EQ(::mkfifo((odd / "pipe.xlsx").c_str(), 0600), 0);
  // Opening a FIFO for writing normally blocks until someone reads it, and nobody does here, so a
  // save that just opened the path would hang the test.
  for (const fs::path& chosen : {odd / "pipe.xlsx", odd / "folder.xlsx", odd / "absent" / "report.xlsx"}) {
    EXPECT_EQ(report(chosen.string()).code, "report_failed") << chosen;
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(odd)) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted first. The list also shows
  // that the missing folder `absent` was not created.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"folder.xlsx", "pipe.xlsx"}));
  // symlink_status looks at the entry itself and does not follow a link, so a link put in the
  // pipe's place would not pass.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(odd / "pipe.xlsx")));
  EXPECT_TRUE(fs::is_empty(odd / "folder.xlsx"));
}

TEST_F(MigrateReportCommands, WithoutAMigrationTheDialogIsShownAndNothingWritten) {
  create_finished_clinic();
  const fs::path target = folder_.root() / "none.xlsx";
  EXPECT_EQ(report(target.string()).raw, kNotAnalyzed);
  EXPECT_FALSE(fs::exists(target));
  // The one request shows that the path is asked for before the missing analysis is reported.
  EXPECT_EQ(dialogs_.requests().size(), 1u);
}

TEST_F(MigrateReportCommands, RightToLeftAsAsked) {
  create_finished_clinic();
  analyse();
  for (const bool rtl : {true, false}) {
    const fs::path target = folder_.root() / (rtl ? "rtl.xlsx" : "ltr.xlsx");
    ASSERT_EQ(report(target.string(), Json::object(), rtl).raw, "true");
    // The reader keeps no sheet direction: the flag is checked on the model handed to the writer.
    std::lock_guard lock(state_->import_session_mutex);
    // The pointer leads into the shared session, so it is used only while the lock is held. The
    // lock ends with each round, before the next report() call, which would otherwise run with the
    // mutex still taken.
    const auto* session = migration_in(state_->import_session);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(build_migration_report(*session, {}, rtl).sheets.front().right_to_left, rtl);
  }
}

// A save that runs out of room leaves the file that stood there, and no sibling.
TEST(SavedFile, AFailedWriteLeavesTheOldFile) {
  vx::test_support::TempDir dir("vx-saved-file");
  const fs::path target = dir.path() / "report.xlsx";
  std::ofstream(target, std::ios::binary) << "old bytes";
  // The file size limit applies to a whole process, so it is set in a child and the test run
  // itself stays unlimited.
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // 1024 bytes is far below the 65536 to be written. With SIGXFSZ ignored, a write past the
    // limit fails with an error and does not kill the child.
    const rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The child reports through its exit status: 0 for saved, 3 for a failure with the code
    // `internal`, 4 for another code. _exit runs no destructors, so the child does not remove the
    // temporary folder the parent still has to look at.
    auto w = write_saved_file(target, std::string(64 * 1024, 'x'), "report_failed", {});
    ::_exit(w ? 0 : (app_error_code(w.error()) == "internal" ? 3 : 4));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal has no exit status to read, so this is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  // The old bytes are intact and no second file remains, so the failed write neither touched the
  // target nor left its partial output behind.
  EXPECT_EQ(file_text(target), "old bytes");
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace vx::app::testing
