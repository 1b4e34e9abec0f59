// Someone who can write into the folders a clinic chooses swaps a node of
// their own in at each working name the program makes there, the moment it
// appears, over the real program: a link to a file outside the folder or to
// the live store, a FIFO, a folder, for every writer into a chosen folder.
// Each answers either its file under the final name or its own write
// failure; no victim is touched, the store opens whole at the next start,
// and after it nothing of the program's is left in the folders.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data_fixture.hpp"
#include "name_swapper.hpp"
#include "running_program.hpp"
#include "scripted_dialogs.hpp"
#include "temp_dir.hpp"
#include "vx/db/backup/backup_writer.hpp"
#include "vx/platform/working_file.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using vx::platform::testing::NameSwapper;
using vx::platform::testing::SwapKind;
namespace fs = std::filesystem;

constexpr const char* kOwnerPin = "2468";

struct Writer {
  const char* command;
  // The name the dialog answers in the writer's folder; none for the backup
  // folder's own run (its folder is picked instead).
  std::optional<std::string> chosen;
  Json args;
  const char* failure;  // the writer's own write failure
};

bool is_working_name(const std::string& name) {
  return vx::platform::is_working_file_name(name) || vx::db::is_backup_working_file_name(name);
}

// The one name in `folder` the writer's answer made, "" when none.
std::string final_name(const fs::path& folder, const NameSwapper& swapper) {
  const std::set<std::string> planted = swapper.swapped();
  for (const std::string& name : names_in(folder))
    if (!planted.contains(name) && !is_working_name(name)) return name;
  return "";
}

TEST(SwappedNamesProcess, NoWriterIntoAChosenFolderIsTurnedAgainstAVictimOrTheStore) {
  TempDir root;
  const ProgramDialogs dialogs(root.path());
  const fs::path data = root.path() / "Quillora";
  const fs::path store = data / "db" / "dental.db";
  const fs::path victim = root.path() / "victim.txt";
  std::ofstream(victim) << "keep";
  const std::vector<Writer> writers = {
      {"backup_run_now", std::nullopt, Json::object(), "backup_write_failed"},
      {"backup_save_as", "copy.qlbak", {{"title", "Save"}}, "backup_write_failed"},
      {"export_run", "clinic.xlsx", {{"labels", Json::object()}, {"rtl", true}, {"title", "Save"}}, "export_failed"},
      {"file_export", "clinic.qlsync", {{"mode", "full"}, {"title", "Save"}}, "sync_io"},
      {"diag_save", "report.json", {{"title", "Save"}}, "diag_save_failed"},
  };
  struct Case {
    SwapKind kind;
    fs::path link_target;
    std::string label;
  };
  const std::vector<Case> cases = {{SwapKind::Link, victim, "link to a file outside"},
                                   {SwapKind::Link, store, "link to the store"},
                                   {SwapKind::Fifo, {}, "fifo"},
                                   {SwapKind::Folder, {}, "folder"}};
  struct Run {
    fs::path folder;
    std::unique_ptr<NameSwapper> swapper;
    std::string trace;
  };
  std::vector<Run> runs;
  {
    Running app(root.path(), dialogs.env());
    ASSERT_TRUE(app.ready());
    ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", kOwnerPin)}}).status,
              200);
    ASSERT_EQ(app.post("recovery_skip").status, 200);
    for (const Case& c : cases) {
      for (const Writer& w : writers) {
        Run run{root.path() / ("shared-" + std::to_string(runs.size())), nullptr,
                std::string(w.command) + ", " + c.label};
        SCOPED_TRACE(run.trace);
        fs::create_directories(run.folder);
        if (w.chosen) {
          dialogs.answer(run.folder / *w.chosen);
        } else {
          dialogs.answer(run.folder);
          ASSERT_EQ(app.post("backup_pick_folder", {{"title", "Backup folder"}}).status, 200);
        }
        run.swapper = std::make_unique<NameSwapper>(run.folder, c.kind, c.link_target, is_working_name);
        ASSERT_TRUE(run.swapper->ready());
        const Answer answer = app.post(w.command, w.args);
        run.swapper->stop();
        const std::string made = final_name(run.folder, *run.swapper);
        if (answer.status == 200) {
          // Never opened unless a regular file: a FIFO there would hold the test.
          EXPECT_FALSE(made.empty()) << answer.text;
          if (!made.empty()) EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(run.folder / made))) << made;
        } else {
          EXPECT_EQ(answer.code(), w.failure) << answer.text;
          EXPECT_FALSE(run.swapper->swapped().empty());
          EXPECT_EQ(made, "");
        }
        EXPECT_EQ(read_file(victim), "keep");
        runs.push_back(std::move(run));
      }
    }
    // A backup at close or on time goes elsewhere than the folders looked at.
    fs::create_directories(root.path() / "backups");
    dialogs.answer(root.path() / "backups");
    ASSERT_EQ(app.post("backup_pick_folder", {{"title", "Backup folder"}}).status, 200);
    ASSERT_EQ(app.stop(), 0);
  }
  {
    // The store opens whole: the clinic signs in, with no recovery code asked.
    Running app(root.path(), dialogs.env());
    ASSERT_TRUE(app.ready());
    const Answer booted = app.post("bootstrap");
    ASSERT_EQ(booted.status, 200) << booted.text;
    const Answer login = app.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}});
    EXPECT_EQ(login.status, 200) << login.text;
    ASSERT_EQ(app.stop(), 0);
  }
  for (const Run& run : runs) {
    SCOPED_TRACE(run.trace);
    EXPECT_EQ(run.swapper->leftovers(final_name(run.folder, *run.swapper)), std::set<std::string>{});
    EXPECT_EQ(run.swapper->planted_gone(), std::set<std::string>{}) << "what the swap put there stays";
  }
  EXPECT_EQ(read_file(victim), "keep");
}

}  // namespace
}  // namespace vx::app
