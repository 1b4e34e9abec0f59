// The sync file commands of the real program over its transport: a quick
// export into a folder with its progress event, a cancelled export that
// sends nothing, and the written file picked back for its preview.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "data_fixture.hpp"
#include "running_program.hpp"
#include "temp_dir.hpp"
#include "vx/platform/file_read.hpp"

namespace vx::app::testing {
namespace {

namespace fs = std::filesystem;

// The dialogs are scripted through a JSON file of answers that the test rewrites between calls,
// and what was asked is read back from a log at the end. The clinic must be set up and its
// recovery sheet skipped first. The event stream is opened before the export, so that progress
// sent during the call is there to be read afterwards.
TEST(SyncFilesProcess, QuickExportSendsProgressAndThePickPreviewsTheFile) {
  TempDir root;
  ::setenv("QUILLORA_MACHINE_KEY", (root.path() / "machine.key").c_str(), 1);
  const fs::path dialogs = root.path() / "dialogs.json";
  Running app(root.path(), {"QUILLORA_DIALOGS=" + dialogs.string(),
                            "QUILLORA_DIALOGS_LOG=" + (root.path() / "dialogs.log").string()});
  ASSERT_TRUE(app.ready());
  ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة", "Clinic", "2580")}}).status, 200);
  ASSERT_EQ(app.post("recovery_sheet").status, 200);
  ASSERT_EQ(app.post("recovery_skip").status, 200);
  auto events = app.events();
  ASSERT_TRUE(events->open());

  const fs::path drive = root.path() / "drive";
  fs::create_directories(drive);
  // The answers are used in order: null cancels the save dialog of file_export, and the drive's
  // path answers the folder dialog of quick_export.
  std::ofstream(dialogs) << nlohmann::json::array({nullptr, drive.string()}).dump();
  auto cancelled = app.post("file_export", {{"mode", "full"}, {"title", "Save the sync file"}});
  EXPECT_EQ(cancelled.text, "null");
  auto exported = app.post("quick_export", {{"title", "Choose the flash drive"}});
  ASSERT_EQ(exported.status, 200) << exported.text;
  const std::string name = exported.body.at("fileName");
  ASSERT_TRUE(fs::exists(drive / name));
  const auto rows = exported.body.at("rows").get<std::uint64_t>();
  // The whole text is compared, which also pins the order of the members. The size comes from the
  // file on disk, so the reply can't agree merely with itself.
  EXPECT_EQ(exported.text, R"({"fileName":")" + name + R"(","rows":)" + std::to_string(rows) +
                               R"(,"blobs":0,"bytes":)" + std::to_string(fs::file_size(drive / name)) +
                               R"(,"full":true})");
  // The loop ends once 300 ms pass without an event, and events of other names are dropped.
  std::vector<std::string> progress;
  while (auto e = events->next(std::chrono::milliseconds(300)))
    if (e->name == "job-progress") progress.push_back(e->data);
  // The estimate at once, then one body chunk, which is also the exact end.
  ASSERT_EQ(progress.size(), 2u) << nlohmann::json(progress).dump();
  EXPECT_TRUE(progress.front().starts_with(R"({"done":0,"job":"sync-export","total":)")) << progress.front();
  EXPECT_EQ(progress.back(), R"({"done":)" + std::to_string(rows) + R"(,"job":"sync-export","total":)" +
                                 std::to_string(rows) + "}");

  // The temporary stream truncates the old answers and closes at the end of the statement, so the
  // program finds a complete file when the pick is posted.
  std::ofstream(dialogs) << nlohmann::json::array({(drive / name).string()}).dump();
  auto preview = app.post("file_import_pick", {{"title", "Open a sync file"}});
  ASSERT_EQ(preview.status, 200) << preview.text;
  EXPECT_EQ(preview.body.at("sameOrg"), true);
  EXPECT_EQ(preview.body.at("rows"), rows);
  EXPECT_EQ(preview.body.at("fileName"), name);

  // An unreadable log becomes an empty text, which then fails on the count of requests below.
  std::istringstream log(
      vx::platform::read_file_text(root.path() / "dialogs.log", "dialog log", 1 << 20).value_or(""));
  std::vector<nlohmann::json> requests;
  for (std::string line; std::getline(log, line);) requests.push_back(nlohmann::json::parse(line));
  // One request for each dialog, the cancelled one included.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].at("routine"), "ask_save_path");
  EXPECT_EQ(requests[1].at("routine"), "ask_folder_path");
  EXPECT_EQ(requests[1].at("title"), "Choose the flash drive");
  // The filter is named in the interface's language, the clinic's Arabic.
  EXPECT_EQ(requests[2].at("filters").dump(), R"([{"extensions":["qlsync","vxsync"],"name":"ملف مزامنة Quillora"}])");
  ::unsetenv("QUILLORA_MACHINE_KEY");
}

}  // namespace
}  // namespace vx::app::testing
