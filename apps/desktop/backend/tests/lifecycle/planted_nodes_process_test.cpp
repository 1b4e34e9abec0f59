// Nodes that are no file of the program's where it expects its own working
// files, over the real program: a FIFO, a socket, a link and a folder at the
// names of killed writers' working files (as their notes name them), at names
// of the working files' forms that no note names, at the names of the notes
// themselves and at the merge's working file, in the data folder, in the
// backup folder and in a folder chosen for a save. The start answers, a
// backup and saves go through, and every node is left as it was; what the
// killed writers really left goes.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "backup/killed_backup_names.hpp"
#include "data_fixture.hpp"
#include "planted_nodes.hpp"
#include "running_program.hpp"
#include "scripted_dialogs.hpp"
#include "temp_dir.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/backup/backup_writer.hpp"
#include "vx/platform/working_file.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using vx::platform::testing::NodeKind;
namespace fs = std::filesystem;

std::string new_id() { return vx::core::new_uuid7_text(); }

// Where each node was put, with its kind.
using Planted = std::map<fs::path, NodeKind>;

// A killed backup's working files in `folder`, as its note in `notes` names
// them: each of the first ones replaced by a node of one kind, the last one
// left as the kill left it (a regular file, which is to go). Gives that one.
fs::path plant_at_noted_names(const fs::path& notes, const fs::path& folder, const fs::path& victim, Planted& planted) {
  const std::vector<std::string> names = vx::db::testing::killed_backup_names(folder / "quillora-x.qlbak", new_id());
  EXPECT_TRUE(vx::platform::testing::killed_writer(notes, folder, names, names));
  std::size_t at = 0;
  for (NodeKind kind : vx::platform::testing::kPlantedKinds) {
    const fs::path path = folder / names.at(at++);
    fs::remove(path);
    EXPECT_TRUE(vx::platform::testing::plant_node(kind, path, victim)) << path;
    planted[path] = kind;
  }
  return folder / names.back();
}

// A node of each kind, in turn, at the given names, none of them noted.
void plant_each_kind(const std::vector<fs::path>& paths, const fs::path& victim, Planted& planted) {
  std::size_t at = 0;
  for (NodeKind kind : vx::platform::testing::kPlantedKinds) {
    if (at == paths.size()) break;
    const fs::path& path = paths[at++];
    EXPECT_TRUE(vx::platform::testing::plant_node(kind, path, victim)) << path;
    planted[path] = kind;
  }
}

TEST(PlantedNodesProcess, NoNodeAtAWorkingFilesNameHoldsTheStartOrABackupAndEachIsLeftAlone) {
  TempDir root;
  const ProgramDialogs dialogs(root.path());
  const fs::path data = root.path() / "Quillora";
  const fs::path share = root.path() / "share";
  const fs::path chosen = root.path() / "chosen";
  fs::create_directories(share);
  fs::create_directories(chosen);
  {
    Running app(root.path(), dialogs.env());
    ASSERT_TRUE(app.ready());
    ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", kOwnerPin)}}).status,
              200);
    ASSERT_EQ(app.post("recovery_skip").status, 200);
    dialogs.answer(share);
    const Answer picked = app.post("backup_pick_folder", {{"title", "Backup folder"}});
    ASSERT_EQ(picked.status, 200) << picked.text;
    ASSERT_EQ(app.stop(), 0);
  }

  const fs::path notes = data / "working";
  const fs::path victim = root.path() / "victim.txt";
  std::ofstream(victim) << "keep";
  Planted planted;
  std::vector<fs::path> left_by_kills;
  for (const fs::path& folder : {data / "backups" / "auto", share, chosen}) {
    fs::create_directories(folder);
    left_by_kills.push_back(plant_at_noted_names(notes, folder, victim, planted));
    // Names of the working files' forms that no note names: the backups' and the saves'.
    plant_each_kind({folder / ("q." + new_id() + ".qlbak.tmp"), folder / ("q." + new_id() + ".snap.tmp"),
                     folder / ("book.xlsx." + new_id() + ".tmp"), folder / ("a.qlsync." + new_id() + ".stream")},
                    victim, planted);
  }
  // The notes' own names, and the merge's working file in the data folder.
  plant_each_kind({notes / (new_id() + ".folder"), notes / (new_id() + ".folder"), notes / (new_id() + ".folder-new"),
                   notes / (new_id() + ".folder")},
                  victim, planted);
  plant_each_kind({data / "restore-merge.tmp", data / "restore-merge.tmp-journal"}, victim, planted);
  std::set<std::string> notes_expected;
  for (const auto& [path, kind] : planted)
    if (path.parent_path() == notes) notes_expected.insert(path.filename().string());

  {
    Running app(root.path(), dialogs.env());
    ASSERT_TRUE(app.ready());
    // A hang guard only (the answer's read timeout): a start held by a node
    // never answers, and is then ended here rather than waited for.
    const Answer booted = app.post("bootstrap");
    if (booted.status != 200) {
      app.kill_now();
      FAIL() << "the start did not answer: " << booted.text;
    }
    ASSERT_EQ(app.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
    const Answer backed_up = app.post("backup_run_now");
    if (backed_up.status != 200) {
      app.kill_now();
      FAIL() << "the backup into the backup folder did not finish: " << backed_up.text;
    }
    dialogs.answer(chosen / "copy.qlbak");
    const Answer copied = app.post("backup_save_as", {{"title", "Save"}});
    if (copied.status != 200) {
      app.kill_now();
      FAIL() << "the saved copy did not finish: " << copied.text;
    }
    dialogs.answer(chosen / "report.json");
    EXPECT_EQ(app.post("diag_save", {{"title", "Save"}}).text, "true");
    ASSERT_EQ(app.stop(), 0);
  }

  for (const auto& [path, kind] : planted) {
    EXPECT_EQ(fs::symlink_status(path).type(), vx::platform::testing::node_file_type(kind)) << path;
  }
  EXPECT_EQ(read_file(victim), "keep");
  for (const fs::path& left : left_by_kills) EXPECT_FALSE(fs::exists(fs::symlink_status(left))) << left;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(chosen / "copy.qlbak")));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(chosen / "report.json")));
  std::size_t backups = 0;
  for (const std::string& name : names_in(share)) backups += name.ends_with("-manual.qlbak") ? 1 : 0;
  EXPECT_EQ(backups, 1u);
  // The killed writers' notes went; what stands at note names and is no note stays.
  EXPECT_EQ(names_in(notes), std::vector<std::string>(notes_expected.begin(), notes_expected.end()));
}

}  // namespace
}  // namespace vx::app
