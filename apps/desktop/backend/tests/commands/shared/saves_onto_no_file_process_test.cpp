// Saves onto a chosen name where something that is no file stands, over the
// real program: each saving command refuses a FIFO, a socket and a folder
// with its own code, at once (a FIFO written into would hold the call until a reader came),
// and leaves them as they were, with no working file beside them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "refused_files.hpp"
#include "running_program.hpp"
#include "scripted_dialogs.hpp"
#include "temp_dir.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
namespace fs = std::filesystem;

std::set<std::string> entries_of(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

struct SaveCase {
  const char* command;
  Json args;
  const char* extension;  // the one the command keeps, so the chosen name is used as it is
  const char* code;
  bool missing_folder;  // whether a folder that is not there is refused too (the others make it)
};

TEST(SavesOntoNoFileProcess, EverySaveRefusesAFifoAFolderAndAMissingFolderWithItsOwnCode) {
  TempDir root;
  const ProgramDialogs dialogs(root.path());
  Running app(root.path(), dialogs.env());
  ASSERT_TRUE(app.ready());
  ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", "97531")}}).status, 200);

  // The recovery sheet, saved while it is pending.
  const fs::path sheets = root.path() / "chosen" / "recovery_save";
  fs::create_directories(sheets / "folder.html");
  ASSERT_EQ(::mkfifo((sheets / "pipe.html").c_str(), 0600), 0);
  for (const char* name : {"pipe.html", "folder.html"}) {
    SCOPED_TRACE(name);
    dialogs.answer(sheets / name);
    EXPECT_EQ(app.post("recovery_save").code(), "recovery_save_failed");
  }
  EXPECT_EQ(entries_of(sheets), (std::set<std::string>{"folder.html", "pipe.html"}));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(sheets / "pipe.html")));
  EXPECT_TRUE(fs::is_empty(sheets / "folder.html"));
  ASSERT_EQ(app.post("recovery_skip").status, 200);

  // An attachment to save a copy of.
  const std::string patient =
      app.post("patients_create", {{"input", {{"nameEn", "Mona"}, {"phones", {{{"number", "01001234567"}}}}}}}).body.at("id");
  const fs::path picked = root.path() / "picked.txt";
  std::ofstream(picked) << "notes";
  dialogs.answer(picked);
  ASSERT_EQ(app.post("attachments_add", {{"patientId", patient}, {"title", "Add files"}}).text, "1");
  const std::string attachment = app.post("attachments_list", {{"patientId", patient}}).body.at(0).at("id");

  const Json labels = {{"xl.sheet.patients", "Patients"}};
  const std::vector<SaveCase> cases = {
      {"export_run", {{"labels", labels}, {"rtl", false}, {"title", "Save"}}, "xlsx", "export_failed", true},
      {"diag_save", {{"title", "Save"}}, "json", "diag_save_failed", true},
      {"attachment_save_copy", {{"id", attachment}}, "txt", "copy_failed", true},
      {"backup_save_as", {{"title", "Save"}}, "qlbak", "backup_write_failed", false},
      {"file_export", {{"mode", "full"}, {"title", "Save"}}, "qlsync", "sync_io", false},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.command);
    const fs::path dir = root.path() / "chosen" / c.command;
    const std::string ext = c.extension;
    fs::create_directories(dir / ("folder." + ext));
    std::ofstream(dir / ("folder." + ext) / "inside") << "keep";
    ASSERT_EQ(::mkfifo((dir / ("pipe." + ext)).c_str(), 0600), 0);
    ASSERT_TRUE(make_socket_file(dir / ("socket." + ext)));
    std::vector<fs::path> chosen = {dir / ("pipe." + ext), dir / ("folder." + ext), dir / ("socket." + ext)};
    if (c.missing_folder) chosen.push_back(dir / "absent" / ("x." + ext));
    for (const fs::path& path : chosen) {
      SCOPED_TRACE(path.filename().string());
      dialogs.answer(path);
      const auto refused = app.post(c.command, c.args);
      EXPECT_EQ(refused.status, 422) << refused.text;
      EXPECT_EQ(refused.code(), c.code) << refused.text;
    }
    EXPECT_EQ(entries_of(dir), (std::set<std::string>{"folder." + ext, "pipe." + ext, "socket." + ext}));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / ("pipe." + ext))));
    EXPECT_TRUE(fs::is_socket(fs::symlink_status(dir / ("socket." + ext))));
    EXPECT_EQ(entries_of(dir / ("folder." + ext)), std::set<std::string>{"inside"});
  }

  // A file chosen beside them is still saved.
  dialogs.answer(root.path() / "chosen" / "diag_save" / "report.json");
  EXPECT_EQ(app.post("diag_save", {{"title", "Save"}}).text, "true");
  EXPECT_TRUE(fs::is_regular_file(root.path() / "chosen" / "diag_save" / "report.json"));
}

}  // namespace
}  // namespace vx::app
