// The pre-update backup in this process: its name and marker, the pruning
// that keeps the two latest, a device without a clinic, and the backup lock.

#include "updater/pre_update_backup.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <map>

#include "backup_fixture.hpp"
#include "planted_nodes.hpp"
#include "vx/db/backup/backup_reader.hpp"
#include "vx/diag/test_log.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

// Bare name lists go in, so neither a folder nor the clock plays a part. Each case expects what
// remains once the two highest stamps are kept: of 20, 10 and 30 the backup stamped 10 goes,
// though it is listed second and not first.
TEST(PreUpdatePruning, KeepsTheTwoLatestStampsWhateverTheVersionsSay) {
  const struct {
    const char* name;
    std::vector<std::string> names;
    std::vector<std::string> deleted;
  } cases[] = {
      {"two or fewer stay", {"pre-update-1.0.0-to-1.1.0-5.qlbak", "pre-update-1.1.0-to-1.2.0-6.qlbak"}, {}},
      {"the oldest of three goes",
       {"pre-update-1.1.0-to-1.2.0-20.qlbak", "pre-update-1.0.0-to-1.1.0-10.qlbak", "pre-update-1.2.0-to-1.3.0-30.qlbak"},
       {"pre-update-1.0.0-to-1.1.0-10.qlbak"}},
      // Once 1.10.0 follows 1.9.0 the newest backup sorts first by name.
      {"1.10.0 after 1.9.0",
       {"pre-update-1.9.0-to-1.10.0-1700000000000.qlbak", "pre-update-1.8.0-to-1.9.0-1690000000000.qlbak",
        "pre-update-1.10.0-to-1.11.0-1710000000000.qlbak"},
       {"pre-update-1.8.0-to-1.9.0-1690000000000.qlbak"}},
      {"a name without a stamp counts oldest",
       {"old-backup.vxbak", "pre-update-1.0.0-to-1.1.0-1.qlbak", "pre-update-1.1.0-to-1.2.0-2.qlbak"},
       {"old-backup.vxbak"}},
      {"equal stamps go by name", {"b-7.qlbak", "a-7.qlbak", "c-7.qlbak"}, {"a-7.qlbak"}},
  };
  for (const auto& c : cases) EXPECT_EQ(pre_update_prune_victims(c.names), c.deleted) << c.name;
}

// `names()` lists the marker along with the backups, so an expected set has to hold
// `pre-update.json` too.
class PreUpdateBackup : public BackupFixture {
 protected:
  fs::path folder() const { return folder_.data() / "pre-update"; }
  std::set<std::string> names() const { return files_in(folder()); }
  std::string marker() const { return read_file(folder() / "pre-update.json"); }
  vx::diag::TestLog log_;
};

TEST_F(PreUpdateBackup, WritesTheBackupAndItsMarkerAndKeepsTwo) {
  // These digits must come back both as the stamp in the file name and as the marker's `at_ms`,
  // which ties the two to the fixture's clock.
  const std::int64_t t = 1'700'000'000'123;
  clock_.set_wall_ms(t);
  // Older backups, a vxbak among them; entries that are no backup stay.
  write_file(folder() / "pre-update-0.8.0-to-0.9.0-1000.vxbak", "old");
  // With the new backup there are three stamps, 1000, 2000 and 1700000000123, so just the first
  // goes. This version holds a dash of its own, so the stamp has to be read after the last one.
  write_file(folder() / "pre-update-0.9.0-to-1.0.0-rc.1-2000.qlbak", "old");
  // Taken for backups, this file and the next would have no stamp and count oldest, and so be
  // pruned first.
  write_file(folder() / "notes.QLBAK", "capitals");
  write_file(folder() / "pre-update-x.1a2b.qlbak.tmp", "working file");

  ASSERT_TRUE(write_pre_update_backup(*app_, "9.0.0"));
  const std::string name = "pre-update-1.0.0-rc.2-to-9.0.0-1700000000123.qlbak";
  EXPECT_EQ(names(), (std::set<std::string>{name, "pre-update-0.9.0-to-1.0.0-rc.1-2000.qlbak", "notes.QLBAK",
                                            "pre-update-x.1a2b.qlbak.tmp", "pre-update.json"}));
  // Compared as text, so the order of the fields and `at_ms` as a bare number are fixed as well.
  EXPECT_EQ(marker(), R"({"from":"1.0.0-rc.2","to":"9.0.0","backup":")" + name + R"(","at_ms":1700000000123})");
  EXPECT_TRUE(log_.contains(vx::diag::LogLevel::Info, "update", "pre-update backup written"));

  // A whole backup container, not an empty file.
  int fd = ::open((folder() / name).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(vx::db::read_backup_header(fd));
  ::close(fd);

  // A second update: one marker, the later one; the two latest stay.
  clock_.set_wall_ms(t + 1);
  // One millisecond is enough to order the two: the stamps are now 2000, 1700000000123 and
  // 1700000000124, and 2000 goes.
  ASSERT_TRUE(write_pre_update_backup(*app_, "9.1.0"));
  const std::string second = "pre-update-1.0.0-rc.2-to-9.1.0-1700000000124.qlbak";
  EXPECT_TRUE(names().contains(name) && names().contains(second));
  EXPECT_FALSE(names().contains("pre-update-0.9.0-to-1.0.0-rc.1-2000.qlbak"));
  EXPECT_EQ(nlohmann::json::parse(marker())["backup"], second);
}

// Nodes under backup names that are no regular file take no place among the
// two kept and are never removed, however old or new their stamps.
TEST_F(PreUpdateBackup, ANodeThatIsNoFileTakesNoPlaceAndStays) {
  clock_.set_wall_ms(1'700'000'000'000);
  write_file(folder() / "pre-update-0.9.0-to-1.0.0-2000.qlbak", "old");
  const fs::path victim = folder_.root() / "victim";
  write_file(victim, "keep");
  std::map<fs::path, vx::platform::testing::NodeKind> nodes;
  // Later than the clock's 1700000000000, so nodes counted as backups would fill both kept places
  // and push out the two real files.
  std::int64_t stamp = 1'800'000'000'000;
  for (const auto kind : vx::platform::testing::kPlantedKinds) {
    for (const std::int64_t at : {stamp++, std::int64_t{1000} + stamp++}) {
      const fs::path path = folder() / ("pre-update-1.0.0-to-2.0.0-" + std::to_string(at) + ".qlbak");
      ASSERT_TRUE(vx::platform::testing::plant_node(kind, path, victim));
      nodes[path] = kind;
    }
  }
  ASSERT_TRUE(write_pre_update_backup(*app_, "9.0.0"));
  EXPECT_TRUE(names().contains("pre-update-0.9.0-to-1.0.0-2000.qlbak")) << "the older of the two backups stays";
  EXPECT_TRUE(names().contains("pre-update-1.0.0-rc.2-to-9.0.0-1700000000000.qlbak"));
  // `symlink_status` looks at the node itself, where `status` would follow a link to its target.
  for (const auto& [path, kind] : nodes)
    EXPECT_EQ(fs::symlink_status(path).type(), vx::platform::testing::node_file_type(kind)) << path;
  // A write that went through a node into the file it was planted with would show here.
  EXPECT_EQ(read_file(victim), "keep");
}

TEST_F(PreUpdateBackup, WaitsBehindARunningBackupsKeyLock) {
  std::unique_lock held(state_->db_key_mutex);
  // `launch::async` forces a thread of its own; a deferred call would not start, and `wait_for`
  // would report `deferred` instead of `timeout`.
  auto done = std::async(std::launch::async, [this] { return write_pre_update_backup(*app_, "9.0.0").has_value(); });
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  EXPECT_FALSE(fs::exists(folder() / "pre-update.json"));
  // The checks above must not leave the test early: `done` is destroyed before `held`, and its
  // destructor would wait for a call that still needs this lock.
  held.unlock();
  EXPECT_TRUE(done.get());
  EXPECT_TRUE(fs::exists(folder() / "pre-update.json"));
}

TEST_F(PreUpdateBackup, WithoutAKeyItIsUnavailableAndWritesNoMarker) {
  {
    // The block gives the mutex back before the backup is asked for, since that call takes the
    // same one.
    std::lock_guard lock(state_->db_key_mutex);
    state_->db_key.reset();
  }
  auto written = write_pre_update_backup(*app_, "9.0.0");
  ASSERT_FALSE(written);
  EXPECT_EQ(app_error_to_json(written.error())["message"], "database unavailable: database key");
  EXPECT_FALSE(fs::exists(folder() / "pre-update.json"));
}

// No command is registered because the test calls the backup function directly.
class PreUpdateWithoutClinic : public CommandFixture {
 protected:
  std::vector<CommandEntry> commands() override { return {}; }
};

TEST_F(PreUpdateWithoutClinic, DoesNothingAndSucceeds) {
  // Having no clinic counts as success, unlike a clinic whose key is gone, which is an error; not
  // even the folder is made.
  ASSERT_TRUE(write_pre_update_backup(*app_, "9.0.0"));
  EXPECT_FALSE(fs::exists(folder_.data() / "pre-update"));
}

}  // namespace
}  // namespace vx::app
