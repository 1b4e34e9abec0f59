// The sync file commands in this process: the export through the scripted
// save dialog, the two-step import of a picked file, the quick sync through a
// folder, and the naming rules they share.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "command_fixture.hpp"
#include "commands/groups.hpp"
#include "commands/sync/sync_group.hpp"
#include "temp_dir.hpp"
#include "vx/db/backup/backup_container.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using nlohmann::json;
namespace fs = std::filesystem;

// Runs the sync commands inside this process and plays the user through two files in `dir_`:
// `queue.json` holds the answer the next dialog gives, `requests.log` collects what each dialog
// was asked. A test therefore queues an answer first, calls the command, then reads the log, the
// events or the store.
class SyncFileCommandsTest : public CommandFixture {
 protected:
  std::vector<CommandEntry> commands() override { return sync_commands(); }
  // `dir_` is a member, so its path exists before this runs. The environment belongs to the whole
  // process: TearDown has to unset both variables, or a later test would be pointed at this test's
  // directory.
  void SetUp() override {
    CommandFixture::SetUp();
    ::setenv("QUILLORA_DIALOGS", (dir_.path() / "queue.json").c_str(), 1);
    ::setenv("QUILLORA_DIALOGS_LOG", (dir_.path() / "requests.log").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("QUILLORA_DIALOGS");
    ::unsetenv("QUILLORA_DIALOGS_LOG");
    CommandFixture::TearDown();
  }
  // The next dialog answers `path` (none: cancelled).
  void answer(const std::optional<fs::path>& path) {
    // Opening the stream truncates the queue, so one answer waits at a time and an unused one is
    // replaced. The temporary closes at the end of the statement, which puts the answer on disk
    // before the next command runs.
    std::ofstream(dir_.path() / "queue.json") << (path ? json::array({path->string()}) : json::array({nullptr})).dump();
  }
  std::vector<std::string> dialog_requests() {
    // With no dialog asked yet the log does not exist, the stream fails to open and the list is
    // empty. Requests add up over a test, so index 0 is its first dialog.
    std::ifstream log(dir_.path() / "requests.log");
    std::vector<std::string> out;
    for (std::string line; std::getline(log, line);) out.push_back(line);
    return out;
  }
  std::vector<std::string> progress_events() {
    std::vector<std::string> out;
    // Takes what is already queued without waiting and drops events of other names. Each call
    // empties the queue, so a second call sees newer events alone.
    while (auto event = events_->next(std::chrono::milliseconds(0)))
      if (event->name == "job-progress") out.push_back(event->data);
    return out;
  }
  std::string runs() { return q("SELECT count(*) FROM sync_runs"); }

  TempDir dir_;
};

// No clinic is created here, so a well-formed call stops at the session check. A malformed one
// must answer "bridge" instead, which shows that arguments are checked first; the modes are
// matched exactly, so "Full" and "since_last" fail.
TEST_F(SyncFileCommandsTest, ArgumentsAndTheSessionAreCheckedBeforeAnyDialog) {
  for (const char* body : {R"({"title":"Save"})", R"({"mode":"Full","title":"Save"})",
                           R"({"mode":"since_last","title":"Save"})", R"({"mode":"full","title":5})"})
    EXPECT_EQ(call("file_export", json::parse(body), body).code, "bridge") << body;
  for (const char* command : {"file_import_pick", "quick_import", "quick_export"}) {
    EXPECT_EQ(call(command, json::object()).code, "bridge") << command;
    EXPECT_EQ(call(command, {{"title", nullptr}}).code, "bridge") << command;
    EXPECT_EQ(call(command, {{"title", "T"}}).code, "not_authenticated") << command;
  }
  EXPECT_EQ(call("file_export", {{"mode", "full"}, {"title", "Save"}}).code, "not_authenticated");
  EXPECT_EQ(call("file_import_apply").code, "not_authenticated");
  EXPECT_FALSE(fs::exists(dir_.path() / "requests.log"));
}

TEST_F(SyncFileCommandsTest, ExportSavesUnderTheFixedExtensionAndCancelWritesNothing) {
  create_finished_clinic();
  // The expected name reads 01:30 on 1 February, two hours ahead of this instant: a name built
  // from UTC would differ in the day as well as the hour.
  clock_.set_wall_ms(1'738'366'200'000);  // 2025-01-31 23:30 UTC
  answer(std::nullopt);
  auto cancelled = call("file_export", {{"mode", "full"}, {"title", "Save the sync file"}});
  EXPECT_EQ(cancelled.raw, "null");
  EXPECT_TRUE(progress_events().empty());
  EXPECT_EQ(runs(), "0");
  EXPECT_EQ(dialog_requests().at(0),
            R"({"routine":"ask_save_path","title":"Save the sync file","defaultName":"sync-20250201-013000.qlsync",)"
            R"("filters":[{"name":"ملف مزامنة Quillora","extensions":["qlsync"]}]})");

  answer(dir_.path() / "backup.txt");
  // No run is recorded yet, so "sinceLast" has nothing to start from and the export comes out
  // full. The second export below follows a recorded run and is not.
  auto first = call("file_export", {{"mode", "sinceLast"}, {"title", "Save the sync file"}});
  ASSERT_TRUE(first.value) << first.code << " " << first.message;
  const fs::path written = dir_.path() / "backup.qlsync";
  ASSERT_TRUE(fs::exists(written));
  EXPECT_FALSE(fs::exists(dir_.path() / "backup.txt"));
  // Compared as raw text to pin the order of the members. The row count is taken from the reply
  // itself, while the byte count is checked against the file on disk.
  EXPECT_EQ(first.raw, R"({"fileName":"backup.qlsync","rows":)" + std::to_string(first.value->at("rows").get<int>()) +
                           R"(,"blobs":0,"bytes":)" + std::to_string(fs::file_size(written)) + R"(,"full":true})");
  const auto events = progress_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), json({{"done", first.value->at("rows")}, {"job", "sync-export"}, {"total", first.value->at("rows")}}).dump());

  answer(dir_.path() / "again.qlsync");
  auto second = call("file_export", {{"mode", "sinceLast"}, {"title", "Save the sync file"}});
  ASSERT_TRUE(second.value);
  EXPECT_EQ(second.value->at("full"), false);
  // The two exports count; the cancelled dialog added no run.
  EXPECT_EQ(runs(), "2");
}

TEST_F(SyncFileCommandsTest, NamesOfSyncFiles) {
  EXPECT_EQ(default_sync_file_name(1'738'366'200'000), "sync-20250201-013000.qlsync");
  // An extension in other letter case is kept as typed, and only the last one counts. A bare
  // ".qlsync" is a file name without an extension to std::filesystem, so it gains one.
  const std::pair<const char*, const char*> cases[] = {
      {"/d/backup.txt", "/d/backup.qlsync"}, {"/d/Export.QLSYNC", "/d/Export.QLSYNC"},
      {"/d/export", "/d/export.qlsync"},     {"/d/.qlsync", "/d/.qlsync.qlsync"},
      {"/d/a.b.qlsync", "/d/a.b.qlsync"},
  };
  for (const auto& [chosen, fixed] : cases) EXPECT_EQ(with_sync_extension(chosen).string(), fixed) << chosen;

  auto entry = [](vx::sync::VersionVector vv) {
    vx::sync::SyncFileEntry e;
    e.manifest.sender_vv = std::move(vv);
    return e;
  };
  // The base is the lowest counter per device over all entries: A is min(10, 4) = 4, B is min(7,
  // 9) = 7. C is absent from the first entry, so it drops out rather than claim something that
  // entry lacks.
  EXPECT_EQ(quick_export_base({entry({{"A", 10}, {"B", 7}}), entry({{"A", 4}, {"B", 9}, {"C", 2}})}),
            (vx::sync::VersionVector{{"A", 4}, {"B", 7}}));
  EXPECT_TRUE(quick_export_base({entry({{"A", 10}}), entry({})}).empty());

  // Two devices sharing their first eight digits keep files of their own.
  const std::string mine = "0192f3a4-0000-7000-8000-000000000001";
  const std::string theirs = "0192f3a4-0000-7000-8000-000000000002";
  EXPECT_EQ(quick_export_target(dir_.path(), mine), dir_.path() / "sync-0192f3a4.qlsync");
  vx::sync::Manifest m;
  m.sender_device = theirs;
  // A head alone is enough: the sender named in it decides whose file stands under the short name.
  auto head = vx::sync::encode_sync_file_head(m);
  ASSERT_TRUE(head);
  std::ofstream(dir_.path() / "sync-0192f3a4.qlsync", std::ios::binary)
      .write(reinterpret_cast<const char*>(head->data()), static_cast<std::streamsize>(head->size()));
  // The short name is taken by the other device, so this one falls back to all 32 digits of its
  // id; the device that owns the short file keeps writing to it.
  EXPECT_EQ(quick_export_target(dir_.path(), mine), dir_.path() / "sync-0192f3a4000070008000000000000001.qlsync");
  EXPECT_EQ(quick_export_target(dir_.path(), theirs), dir_.path() / "sync-0192f3a4.qlsync");
}

TEST_F(SyncFileCommandsTest, PickHoldsThePathAndApplyTakesItOut) {
  create_finished_clinic();
  EXPECT_EQ(call("file_import_apply").code, "backup_none_chosen");

  const fs::path junk = dir_.path() / "junk.qlsync";
  std::ofstream(junk) << "not a sync file";
  answer(junk);
  EXPECT_EQ(call("file_import_pick", {{"title", "Open"}}).code, "sync_not_file");
  // A backup picked by mistake is named as one.
  const fs::path backup = dir_.path() / "quillora-20250201-0130-manual.qlbak";
  // Only the leading magic is genuine and filler follows, so the answer cannot depend on the
  // backup being readable.
  std::ofstream(backup, std::ios::binary) << std::string(vx::db::BACKUP_MAGIC.begin(), vx::db::BACKUP_MAGIC.end())
                                          << "the rest of a backup";
  answer(backup);
  EXPECT_EQ(call("file_import_pick", {{"title", "Open"}}).code, "sync_file_is_backup");
  answer(dir_.path() / "absent.qlsync");
  EXPECT_EQ(call("file_import_pick", {{"title", "Open"}}).code, "sync_io");
  // None of the three failed picks left a path behind.
  EXPECT_EQ(call("file_import_apply").code, "backup_none_chosen");

  // A file of another clinic is previewed and held, and its apply refused.
  vx::sync::Manifest m;
  m.org_id = "0194a000-0000-7000-8000-000000000099";
  m.sender_device = "dev-b";
  m.sender_name = "Front desk";
  m.created_at = 42;
  m.row_count = 7;
  auto head = vx::sync::encode_sync_file_head(m);
  ASSERT_TRUE(head);
  const fs::path foreign = dir_.path() / "foreign.qlsync";
  // No rows follow the head, so the 7 in the preview comes from the manifest and not from
  // counting.
  std::ofstream(foreign, std::ios::binary)
      .write(reinterpret_cast<const char*>(head->data()), static_cast<std::streamsize>(head->size()));
  answer(foreign);
  auto preview = call("file_import_pick", {{"title", "Open"}});
  EXPECT_EQ(preview.raw,
            R"({"fileName":"foreign.qlsync","senderName":"Front desk","full":true,"rows":7,"createdAt":42,"sameOrg":false})");
  answer(std::nullopt);
  EXPECT_EQ(call("file_import_pick", {{"title", "Open"}}).raw, "null");
  // The refusal for another clinic proves that the cancelled dialog kept the earlier pick. This
  // apply also uses it up, so the next one finds nothing chosen.
  EXPECT_EQ(call("file_import_apply").code, "sync_other_org");
  EXPECT_EQ(call("file_import_apply").code, "backup_none_chosen");
  EXPECT_EQ(dialog_requests().at(0),
            R"({"routine":"ask_open_path","title":"Open","defaultName":null,)"
            R"("filters":[{"name":"ملف مزامنة Quillora","extensions":["qlsync","vxsync"]}]})");
}

TEST_F(SyncFileCommandsTest, QuickSyncThroughAFolderOfOwnFilesOnly) {
  create_finished_clinic();
  const fs::path drive = dir_.path() / "drive";
  fs::create_directories(drive);
  answer(std::nullopt);
  EXPECT_EQ(call("quick_export", {{"title", "Drive"}}).raw, "null");
  answer(drive);
  auto exported = call("quick_export", {{"title", "Drive"}});
  ASSERT_TRUE(exported.value) << exported.code << " " << exported.message;
  // The expected name is built as the export does it: the device id without dashes, cut to eight
  // digits.
  std::string digits;
  for (char c : db_->device_id())
    if (c != '-') digits.push_back(c);
  EXPECT_EQ(exported.value->at("fileName"), "sync-" + digits.substr(0, 8) + ".qlsync");
  EXPECT_EQ(exported.value->at("full"), true);
  {
    // The export may already have set the flag, so it is cleared to make the last check speak for
    // the import alone. The block releases the mutex before the command runs, since the command
    // has to mark the same schedule.
    std::lock_guard lock(state_->sync_scheduler->schedule_mutex);
    state_->sync_scheduler->schedule.touched = false;
  }
  // Only this device's own file stands there: nothing to import, yet the activity is noted.
  answer(drive);
  EXPECT_EQ(call("quick_import", {{"title", "Drive"}}).raw, R"({"files":[]})");
  std::lock_guard lock(state_->sync_scheduler->schedule_mutex);
  EXPECT_TRUE(state_->sync_scheduler->schedule.touched);
}

}  // namespace
}  // namespace vx::app
