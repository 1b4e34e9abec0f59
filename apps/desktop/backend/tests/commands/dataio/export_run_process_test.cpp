// export_run over the real program: the gate before the dialog, a cancel,
// the extension fix-up and the file that nobody chose, the written workbook,
// its progress events and its audit entry.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <fstream>

#include <future>
#include <set>

#include "commands/shared/save_target.hpp"
#include "kill_on_file.hpp"
#include "running_program.hpp"
#include "scripted_dialogs.hpp"
#include "state/app_state.hpp"
#include "temp_dir.hpp"
#include "vx/platform/file_read.hpp"
#include "vx/platform/working_file.hpp"
#include "vx/xlsx/workbook_reader.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
namespace fs = std::filesystem;

const Json kArgs = {{"labels", {{"xl.sheet.patients", "Patients"}, {"xl.col.patients.name_en", "Name (English)"}}},
                    {"rtl", false},
                    {"title", "Save the export"}};

std::string read_all(const fs::path& p) { return vx::platform::read_file_text(p, "file", 1 << 26).value_or(""); }

TEST(SaveWorkbook, TheExtensionFixUp) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/d/clinic", "/d/clinic.xlsx"},   {"/d/clinic.xls", "/d/clinic.xlsx"}, {"/d/clinic.XLSX", "/d/clinic.XLSX"},
      {"/d/clinic.xlsx", "/d/clinic.xlsx"}, {"/d/.hidden", "/d/.hidden.xlsx"}, {"/d/a.b.csv", "/d/a.b.xlsx"},
      {"/d/clinic.", "/d/clinic.xlsx"},
  };
  for (const auto& [chosen, want] : cases) EXPECT_EQ(with_extension(chosen, "xlsx").string(), want) << chosen;
  // 2026-01-01 22:30 UTC is past midnight in Cairo.
  EXPECT_EQ(report_time_stamp(1'767'306'600'000), "20260102-003000");
  // Two saves a few seconds apart in one minute are named apart.
  EXPECT_EQ(report_time_stamp(1'767'306'607'900), "20260102-003007");
  EXPECT_EQ(report_time_stamp(1'767'306'659'000), "20260102-003059");
}

// A write that fails part-way (the file size limit below the export's size)
// leaves the earlier export whole and no stray sibling beside it.
TEST(SaveWorkbook, AFailedWriteKeepsTheEarlierFile) {
  TempDir root;
  const fs::path file = root.path() / "clinic.xlsx";
  std::ofstream(file, std::ios::binary) << "earlier export";
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto* previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit low = old;
  low.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
  auto saved = write_saved_file(file, std::string(64 * 1024, 'x'), "export_failed", {});
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, previous);
  ASSERT_FALSE(saved);
  EXPECT_EQ(app_error_code(saved.error()), "internal");
  EXPECT_EQ(read_all(file), "earlier export");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"clinic.xlsx"});
}

// A folder where the file should go is the saving command's own failure,
// and leaves no working file beside it.
TEST(SaveWorkbook, AFolderAtThePathLeavesNoWorkingFile) {
  TempDir root;
  const fs::path folder = root.path() / "dir.xlsx";
  fs::create_directories(folder);
  auto saved = write_saved_file(folder, "workbook bytes", "export_failed", {});
  ASSERT_FALSE(saved);
  EXPECT_EQ(app_error_code(saved.error()), "export_failed");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"dir.xlsx"});
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST(ExportRunProcess, TheSavedExportItsEventsAndItsAudit) {
  TempDir root;
  ScriptedDialogs dialogs(root.path());
  Running app(root.path(), {"QUILLORA_DIALOGS=" + (root.path() / "dialogs.json").string(),
                            "QUILLORA_DIALOGS_LOG=" + (root.path() / "dialogs.log").string()});
  ASSERT_TRUE(app.ready());
  Json setup = clinic_setup_input("عيادة النور", "Al Noor", "2468");
  setup["timezone"] = "Asia/Tokyo";
  ASSERT_EQ(app.post("setup_create_org", {{"input", setup}}).status, 200);
  ASSERT_EQ(app.post("recovery_skip").status, 200);
  auto events = app.events();
  ASSERT_TRUE(events->open());

  // Locked: refused before any dialog.
  ASSERT_EQ(app.post("auth_lock").status, 200);
  EXPECT_EQ(app.post("export_run", kArgs).code(), "locked");
  EXPECT_TRUE(dialogs.requests().empty());
  ASSERT_EQ(app.post("auth_unlock", {{"secret", "2468"}}).status, 200);

  const fs::path dir = root.path() / "out";
  fs::create_directories(dir);
  dialogs.script(Json::array({nullptr, (dir / "clinic").string(), (dir / "clinic").string(),
                              (dir / "copy.XLSX").string(), (dir / "report.xls").string()}));
  const auto before = std::time(nullptr);
  auto cancelled = app.post("export_run", kArgs);
  EXPECT_EQ(cancelled.status, 200);
  EXPECT_EQ(cancelled.text, "null");
  EXPECT_TRUE(progress_of(*events, std::chrono::milliseconds(300)).empty());

  auto saved = app.post("export_run", kArgs);
  ASSERT_EQ(saved.status, 200) << saved.text;
  ASSERT_TRUE(fs::exists(dir / "clinic.xlsx"));
  EXPECT_EQ(saved.body.at("fileName"), "clinic.xlsx");
  const auto& sheets = saved.body.at("summary").at("sheets");
  ASSERT_EQ(sheets.size(), 14u);
  std::uint32_t settings_rows = sheets[13].at("rows");
  EXPECT_GT(settings_rows, 0u);
  std::string want_sheets;
  for (const char* key : {"patients", "appointments", "visits", "performed", "plans", "plan_items", "invoices",
                          "invoice_lines", "payments", "installments", "catalog", "doctors", "chairs"}) {
    want_sheets += std::string(R"({"key":")") + key + R"(","rows":0},)";
  }
  EXPECT_EQ(saved.text, R"({"fileName":"clinic.xlsx","summary":{"sheets":[)" + want_sheets +
                            R"({"key":"settings","rows":)" + std::to_string(settings_rows) + R"(}],"totalRows":)" +
                            std::to_string(settings_rows) + "}}");
  std::vector<std::string> want_progress;
  for (int i = 0; i < 13; ++i) want_progress.push_back(R"({"done":)" + std::to_string(i) + R"(,"job":"export","total":14})");
  want_progress.push_back(R"({"done":14,"job":"export","total":14})");
  EXPECT_EQ(progress_of(*events), want_progress);
  auto read = vx::xlsx::read_workbook(dir / "clinic.xlsx");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->sheets.size(), 15u);
  EXPECT_EQ(read->sheets[0].name, "Patients");
  EXPECT_EQ(read->sheets.back().name, "_meta");
  EXPECT_EQ(read->sheets.back().rows.size(), 35u);
  // The "_meta" pairs carry the schema version other installations compare against.
  const auto text_of = [](const vx::xlsx::CellValue& cell) {
    const auto* t = std::get_if<vx::xlsx::Text>(&cell);
    return t ? t->text : std::string();
  };
  std::string schema_version;
  for (const auto& row : read->sheets.back().rows) {
    if (text_of(vx::xlsx::cell_at(row, 0)) == "schema_version") schema_version = text_of(vx::xlsx::cell_at(row, 1));
  }
  EXPECT_EQ(schema_version, "20");

  // The dialog answered "clinic" again: clinic.xlsx exists and nobody chose it.
  const std::string old_bytes = read_all(dir / "clinic.xlsx");
  auto refused = app.post("export_run", kArgs);
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.code(), "file_exists");
  EXPECT_EQ(read_all(dir / "clinic.xlsx"), old_bytes);
  EXPECT_TRUE(progress_of(*events, std::chrono::milliseconds(300)).empty());

  auto upper = app.post("export_run", kArgs);
  ASSERT_EQ(upper.status, 200) << upper.text;
  EXPECT_EQ(upper.body.at("fileName"), "copy.XLSX");
  // The filter's name follows the interface language, as the title does.
  ASSERT_EQ(app.post("set_ui_language", {{"lang", "en"}}).status, 200);
  auto xls = app.post("export_run", kArgs);
  ASSERT_EQ(xls.status, 200) << xls.text;
  EXPECT_EQ(xls.body.at("fileName"), "report.xlsx");
  EXPECT_TRUE(fs::exists(dir / "report.xlsx"));
  EXPECT_FALSE(fs::exists(dir / "report.xls"));
  const auto after = std::time(nullptr);

  const auto requests = dialogs.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].at("routine"), "ask_save_path");
  EXPECT_EQ(requests[0].at("title"), "Save the export");
  EXPECT_EQ(requests[0].at("filters").dump(), R"([{"name":"مصنف Excel","extensions":["xlsx"]}])");
  EXPECT_EQ(requests[4].at("filters").dump(), R"([{"name":"Excel","extensions":["xlsx"]}])");
  // Cairo time, though the clinic keeps Tokyo's.
  const std::string name = requests[0].at("defaultName");
  // The stamp lies between the times taken around the export; stamps of one
  // length sort as their times do.
  const std::string prefix = "quillora-export-";
  ASSERT_EQ(name.size(), prefix.size() + std::string("20260102-003000.xlsx").size()) << name;
  EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
  const std::string stamp = name.substr(prefix.size(), name.size() - prefix.size() - std::string(".xlsx").size());
  EXPECT_GE(stamp, report_time_stamp(std::int64_t{before} * 1000)) << name;
  EXPECT_LE(stamp, report_time_stamp(std::int64_t{after} * 1000)) << name;

  // One audit entry per written export, none for the cancel or the refusal.
  auto audit = app.post("audit_list", {{"filter", {{"tbl", "export"}}}});
  ASSERT_EQ(audit.status, 200) << audit.text;
  const Json& entries = audit.body.is_array() ? audit.body : audit.body.at("entries");
  ASSERT_EQ(entries.size(), 3u);
  const auto& last = entries[0];
  EXPECT_EQ(last.at("op"), "export");
  EXPECT_EQ(last.at("field"), "excel");
  const std::string report = read_all(dir / "report.xlsx");
  EXPECT_EQ(last.at("newValue").get<std::string>(),
            R"({"bytes":)" + std::to_string(report.size()) + R"(,"file":"report.xlsx","rows":)" +
                std::to_string(settings_rows) + R"(,"sheets":[{"rows":0,"sheet":"patients"},)" +
                R"({"rows":0,"sheet":"appointments"},{"rows":0,"sheet":"visits"},{"rows":0,"sheet":"performed"},)" +
                R"({"rows":0,"sheet":"plans"},{"rows":0,"sheet":"plan_items"},{"rows":0,"sheet":"invoices"},)" +
                R"({"rows":0,"sheet":"invoice_lines"},{"rows":0,"sheet":"payments"},{"rows":0,"sheet":"installments"},)" +
                R"({"rows":0,"sheet":"catalog"},{"rows":0,"sheet":"doctors"},{"rows":0,"sheet":"chairs"},)" +
                R"({"rows":)" + std::to_string(settings_rows) + R"(,"sheet":"settings"}]})");

  // The dialog answered a folder named like a workbook: refused, nothing left beside it.
  fs::create_directories(dir / "dir.xlsx");
  (void)progress_of(*events);  // the good export's progress, read before the refused one
  dialogs.script(Json::array({(dir / "dir.xlsx").string()}));
  auto folder = app.post("export_run", kArgs);
  EXPECT_EQ(folder.status, 422) << folder.text;
  EXPECT_EQ(folder.code(), "export_failed");
  EXPECT_TRUE(fs::is_empty(dir / "dir.xlsx"));
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  EXPECT_TRUE(progress_of(*events, std::chrono::milliseconds(300)).empty());
}

// The chosen folder is outside the data folder, and a flash drive may never
// see another save: a kill inside a workbook export or a sync export leaves
// its working files there, and the next start removes them, before any save
// into that folder; what a later export leaves is its file alone.
TEST(ExportRunProcess, AWorkingFileAKillLeftInTheChosenFolderGoesAtTheNextStart) {
  struct Case {
    const char* what;
    const char* command;
    Json args;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {"workbook export", "export_run", kArgs, "monday.xlsx", "tuesday.xlsx"},
      {"sync export", "file_export", {{"mode", "full"}, {"title", "Save the sync file"}}, "monday.qlsync",
       "tuesday.qlsync"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    ScriptedDialogs dialogs(root.path());
    const std::vector<std::string> env = {"QUILLORA_DIALOGS=" + (root.path() / "dialogs.json").string(),
                                          "QUILLORA_DIALOGS_LOG=" + (root.path() / "dialogs.log").string()};
    const fs::path dir = root.path() / "usb";
    fs::create_directories(dir);
    auto names = [&] {
      std::set<std::string> out;
      for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
      return out;
    };
    auto working = [&] {
      std::size_t n = 0;
      for (const std::string& name : names()) n += vx::platform::is_working_file_name(name) ? 1 : 0;
      return n;
    };
    // A kill follows the working file's creation at once; the write and its
    // fsync rarely beat it, so a few tries are plenty.
    for (int attempt = 0; attempt < 5 && working() == 0; ++attempt) {
      Running app(root.path(), env);
      ASSERT_TRUE(app.ready());
      if (attempt == 0) {
        ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", "2468")}}).status,
                  200);
        ASSERT_EQ(app.post("recovery_skip").status, 200);
      } else {
        ASSERT_EQ(app.post("auth_login", {{"username", "owner"}, {"secret", "2468"}}).status, 200);
      }
      dialogs.script(Json::array({(dir / c.first).string()}));
      std::future<Answer> run;
      kill_when_file_appears(app, dir, [](const std::string& n) { return vx::platform::is_working_file_name(n); },
                             [&] { run = std::async(std::launch::async, [&] { return app.post(c.command, c.args); }); });
      run.wait();
    }
    ASSERT_GT(working(), 0u) << "no kill landed inside the write";

    {
      // The sweep runs beside the start, and its end is waited for at the close.
      Running swept(root.path(), env);
      ASSERT_TRUE(swept.ready());
      swept.stop();
    }
    std::set<std::string> left = names();
    left.erase(c.first);  // when an earlier try got through before its kill
    EXPECT_EQ(left, std::set<std::string>{});
    Running again(root.path(), env);
    ASSERT_TRUE(again.ready());
    ASSERT_EQ(again.post("auth_login", {{"username", "owner"}, {"secret", "2468"}}).status, 200);
    dialogs.script(Json::array({(dir / c.second).string()}));
    ASSERT_EQ(again.post(c.command, c.args).status, 200);
    left = names();
    left.erase(c.first);
    EXPECT_EQ(left, std::set<std::string>{c.second});
    // The notes go with the sweep and with each save that ends.
    EXPECT_TRUE(fs::is_empty(working_notes_folder(root.path() / "Quillora")));
  }
}

}  // namespace
}  // namespace vx::app
