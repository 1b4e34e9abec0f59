// Opens of a chosen name where something that is no file stands, over the
// real program: each command that reads a file picked in the open dialog
// refuses a FIFO, a socket and a folder with its own code, at once (a FIFO
// opened to read would hold the call until a writer came), and leaves them
// as they were.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "planted_nodes.hpp"
#include "running_program.hpp"
#include "scripted_dialogs.hpp"
#include "temp_dir.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using vx::platform::testing::NodeKind;
namespace fs = std::filesystem;

struct OpenCase {
  const char* command;
  Json args;
  const char* code;
};

// Each node picked in turn for `c`: refused with the command's code, and left
// as it was.
void expect_each_refused(Running& app, const ProgramDialogs& dialogs, const fs::path& dir, const OpenCase& c) {
  SCOPED_TRACE(c.command);
  fs::create_directories(dir);
  for (NodeKind kind : {NodeKind::Fifo, NodeKind::Socket, NodeKind::Folder}) {
    const fs::path node = dir / vx::platform::testing::node_kind_name(kind);
    SCOPED_TRACE(node.string());
    ASSERT_TRUE(vx::platform::testing::plant_node(kind, node, {}));
    dialogs.answer(node);
    // A hang guard only (the answer's read timeout).
    const Answer refused = app.post(c.command, c.args);
    EXPECT_EQ(refused.status, 422) << refused.text;
    EXPECT_EQ(refused.code(), c.code) << refused.text;
    EXPECT_EQ(fs::symlink_status(node).type(), vx::platform::testing::node_file_type(kind));
  }
}

TEST(OpensOfNoFileProcess, EveryOpenRefusesAFifoASocketAndAFolderAtOnceWithItsOwnCode) {
  TempDir root;
  const ProgramDialogs dialogs(root.path());
  Running app(root.path(), dialogs.env());
  ASSERT_TRUE(app.ready());
  // Joining by file is for a computer without a clinic.
  expect_each_refused(app, dialogs, root.path() / "chosen" / "join_file_pick",
                      {"join_file_pick", {{"title", "Open"}}, "sync_not_file"});
  ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", kOwnerPin)}}).status,
            200);
  ASSERT_EQ(app.post("recovery_skip").status, 200);
  const std::string patient =
      app.post("patients_create", {{"input", {{"nameEn", "Mona"}, {"phones", {{{"number", "01001234567"}}}}}}})
          .body.at("id");

  const std::vector<OpenCase> cases = {
      {"restore_pick", {{"title", "Open"}}, "backup_not_vxbak"},
      {"file_import_pick", {{"title", "Open"}}, "sync_not_file"},
      {"migrate_pick", {{"title", "Open"}}, "xl_broken_file"},
      {"reimport_pick", {{"title", "Open"}}, "xl_broken_file"},
      {"print_logo_pick", {{"title", "Open"}}, "invalid_image"},
      {"attachments_add", {{"patientId", patient}, {"title", "Open"}}, "file_unreadable"},
  };
  for (const OpenCase& c : cases) expect_each_refused(app, dialogs, root.path() / "chosen" / c.command, c);
}

}  // namespace
}  // namespace vx::app
