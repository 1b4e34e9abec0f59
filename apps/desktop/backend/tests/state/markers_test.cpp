// The requests a run leaves for the next start: the two markers and the staged
// restore, including a restore stopped at every one of its steps.

#include <gtest/gtest.h>

#include "data_fixture.hpp"
#include "planted_nodes.hpp"
#include "state/markers.hpp"
#include "lifecycle/state_init.hpp"
#include "vx/diag/test_log.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

WallMs fixed_clock(std::int64_t ms) {
  return [ms] { return ms; };
}

void write_live_files(const fs::path& d) {
  for (const char* name : {"dental.db", "dental.db-wal", "dental.db-shm", "dental.db.recovery"}) {
    write_file(d / "db" / name, std::string("live ") + name);
  }
  write_file(d / "keys" / "db.key", "live key");
  write_file(d / "blobs" / "ab" / "cd", "blob");
}

TEST(StartMarkers, BothMarkersSetTheLiveFilesAsideJoinFirst) {
  TempDir t;
  const fs::path d = t.path();
  write_live_files(d);
  write_file(d / "discard-unfinished-join", "1");
  write_file(d / "sign-out-clinic", "anything");

  std::int64_t now = 1000;
  apply_start_markers(d, [&now] { return now++; });

  EXPECT_EQ(read_file(d / "unfinished-join-1000" / "db" / "dental.db"), "live dental.db");
  EXPECT_EQ(read_file(d / "unfinished-join-1000" / "keys" / "db.key"), "live key");
  EXPECT_EQ(names_in(d / "signed-out-1001"), std::vector<std::string>{"blobs"});
  EXPECT_EQ(names_in(d), (std::vector<std::string>{"signed-out-1001", "unfinished-join-1000"}));
}

TEST(StartMarkers, SignOutMovesWhatThereIsAndConsumesTheMarker) {
  TempDir t;
  const fs::path d = t.path();
  write_file(d / "db" / "dental.db", "x");
  write_file(d / "keys" / "db.key", "k");
  write_file(d / "sign-out-clinic", "1");
  apply_start_markers(d, fixed_clock(42));
  EXPECT_EQ(names_in(d / "signed-out-42"), (std::vector<std::string>{"db", "keys"}));
  EXPECT_EQ(names_in(d), std::vector<std::string>{"signed-out-42"});

  // A folder that cannot be made (a file in its place): nothing moves, the
  // marker still goes.
  write_file(d / "db" / "dental.db", "y");
  write_file(d / "signed-out-42", "in the way");
  write_file(d / "sign-out-clinic", "1");
  apply_start_markers(d, fixed_clock(42));
  EXPECT_EQ(read_file(d / "db" / "dental.db"), "y");
  EXPECT_FALSE(fs::exists(d / "sign-out-clinic"));
}

// Only a regular file is a marker. Anything else at either name (which this
// program never writes) leaves the clinic's data where it is, is set aside
// once with a log line, and is never met again.
TEST(StartMarkers, WhatIsNoFileAtAMarkersNameIsSetAsideOnceAndRequestsNothing) {
  for (const char* marker : {kDiscardJoinMarker, kSignOutMarker}) {
    for (const auto kind : vx::platform::testing::kPlantedKinds) {
      SCOPED_TRACE(std::string(marker) + " " + vx::platform::testing::node_kind_name(kind));
      vx::diag::TestLog log;
      TempDir t;
      const fs::path d = t.path() / "Quillora";
      write_live_files(d);
      write_file(t.path() / "victim", "keep");
      ASSERT_TRUE(vx::platform::testing::plant_node(kind, d / marker, t.path() / "victim"));

      apply_start_markers(d, fixed_clock(42));
      const std::string aside = std::string(marker) + ".not-a-marker-42";
      std::vector<std::string> left = {"blobs", "db", "keys", aside};
      std::sort(left.begin(), left.end());
      EXPECT_EQ(names_in(d), left);
      EXPECT_EQ(fs::symlink_status(d / aside).type(), vx::platform::testing::node_file_type(kind));
      EXPECT_EQ(read_file(d / "db" / "dental.db"), "live dental.db");
      EXPECT_EQ(read_file(t.path() / "victim"), "keep");
      const auto lines = log.lines();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find(std::string("WARN  startup ") + marker + " is a"), std::string::npos) << lines[0];

      apply_start_markers(d, fixed_clock(43));
      EXPECT_EQ(names_in(d), left);
      EXPECT_EQ(log.lines().size(), 1u);
    }
  }
}

TEST(StagedRestore, AnIncompleteStagingFolderIsDeletedAndTheLiveStoreUntouched) {
  TempDir t;
  const fs::path d = t.path();
  write_live_files(d);
  write_file(d / "restore-pending" / "dental.db", "restored");
  write_file(d / "restore-pending" / "info.json", "{}");
  apply_staged_restore(d, fixed_clock(5));
  EXPECT_FALSE(fs::exists(d / "restore-pending"));
  EXPECT_FALSE(fs::exists(d / "backups"));
  EXPECT_EQ(read_file(d / "db" / "dental.db"), "live dental.db");
  EXPECT_FALSE(staged_restore_pending(d));
}

TEST(StagedRestore, SwapsTheDatabaseAndKeyAndSetsEveryLiveFileAside) {
  TempDir t;
  const fs::path d = t.path();
  write_live_files(d);
  write_file(d / "restore-applied.json", "from an earlier start");
  write_file(d / "restore-pending" / "dental.db", "restored db");
  write_file(d / "restore-pending" / "db.key", "restored key");
  write_file(d / "restore-pending" / "info.json", R"({"from":"backup.qlbak"})");

  apply_staged_restore(d, fixed_clock(77));

  const fs::path s = d / "backups" / "pre-restore-77";
  EXPECT_EQ(names_in(s), (std::vector<std::string>{"db.key", "dental.db", "dental.db-shm", "dental.db-wal",
                                                    "dental.db.recovery"}));
  EXPECT_EQ(read_file(s / "dental.db-wal"), "live dental.db-wal");
  EXPECT_EQ(read_file(s / "db.key"), "live key");
  EXPECT_EQ(names_in(d / "db"), std::vector<std::string>{"dental.db"});
  EXPECT_EQ(read_file(d / "db" / "dental.db"), "restored db");
  EXPECT_EQ(read_file(d / "keys" / "db.key"), "restored key");
  EXPECT_EQ(read_file(d / "restore-applied.json"), R"({"from":"backup.qlbak"})");
  EXPECT_FALSE(fs::exists(d / "restore-pending"));
  EXPECT_EQ(read_file(d / "blobs" / "ab" / "cd"), "blob");
}

TEST(StagedRestore, AJournalNamingNoBackupFolderIsNotFollowed) {
  TempDir t;
  const fs::path d = t.path() / "Quillora";
  write_live_files(d);
  write_file(d / "restore-pending" / "dental.db", "restored db");
  write_file(d / "restore-pending" / "db.key", "restored key");
  write_file(d / "restore-pending" / ".applying", "../../elsewhere");
  apply_staged_restore(d, fixed_clock(9));
  EXPECT_EQ(read_file(d / "backups" / "pre-restore-9" / "dental.db"), "live dental.db");
  EXPECT_FALSE(fs::exists(t.path() / "elsewhere"));
}

// A live store A and a staged restore of store B, each with its own key and
// a recovery file, copied afresh for each attempt.
class InterruptedRestore : public ::testing::Test {
 protected:
  static constexpr const char* kInfo = R"({"restored":"B"})";

  void SetUp() override {
    const fs::path d = folder_.data();
    make_store(d / "db" / "dental.db", d / "keys" / "db.key", "A", true);
    InitOptions options;
    options.cloud = std::nullopt;
    ASSERT_TRUE(init_app_state(d, kTestVersion, options)->db.get());
    ASSERT_TRUE(fs::exists(d / "db" / "dental.db.recovery"));
    make_store(d / "restore-pending" / "dental.db", d / "restore-pending" / "db.key", "B", true);
    write_file(d / "restore-pending" / "info.json", kInfo);
    template_ = folder_.root() / "template";
    fs::copy(d, template_, fs::copy_options::recursive);
  }

  // A fresh copy of the fixture as the data folder.
  fs::path fresh(int n) {
    const fs::path d = folder_.root() / ("attempt-" + std::to_string(n));
    fs::copy(template_, d, fs::copy_options::recursive);
    return d;
  }

  // The label of the store that opens at a normal start of `d`, "" for none.
  static std::string label_at_start(const fs::path& d, const RestoreStepHook& hook = {}) {
    InitOptions options;
    options.cloud = std::nullopt;
    options.restore_hook = hook;
    auto state = init_app_state(d, kTestVersion, options);
    vx::db::Db* db = state->db.get();
    return db ? store_label(*db) : "";
  }

  // Store A with its own key, found in one of the pre-restore folders.
  static bool old_store_kept(const fs::path& d) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(d / "backups", ec)) {
      if (label_with_key(e.path() / "dental.db", e.path() / "db.key") == "A") return true;
    }
    return false;
  }

  // A hook that fails the `n`-th step it is asked about.
  static RestoreStepHook fail_at(int n, std::string* failed = nullptr) {
    auto count = std::make_shared<int>(0);
    return [count, n, failed](std::string_view step) {
      if ((*count)++ != n) return true;
      if (failed) *failed = std::string(step);
      return false;
    };
  }

  DataFolder folder_;
  fs::path template_;
};

TEST_F(InterruptedRestore, EveryStepCanFailAndTheNextStartOpensTheRestoredStore) {
  std::vector<std::string> steps;
  {
    const fs::path d = fresh(0);
    EXPECT_EQ(label_at_start(d, [&steps](std::string_view s) {
                steps.emplace_back(s);
                return true;
              }),
              "B");
    EXPECT_EQ(read_file(d / "restore-applied.json"), kInfo);
    EXPECT_TRUE(old_store_kept(d));
  }
  ASSERT_GE(steps.size(), 10u);

  for (std::size_t n = 0; n < steps.size(); ++n) {
    SCOPED_TRACE("failing step " + steps[n]);
    const fs::path d = fresh(static_cast<int>(n) + 1);
    // The start whose restore fails part way opens the old or the restored
    // store, or none; never a new empty one.
    const std::string during = label_at_start(d, fail_at(static_cast<int>(n)));
    EXPECT_TRUE(during == "A" || during == "B" || during.empty()) << during;
    EXPECT_FALSE(only_folder_with_prefix(d / "keys", "db.key.orphan-"));

    EXPECT_EQ(label_at_start(d), "B");
    EXPECT_TRUE(old_store_kept(d));
    EXPECT_FALSE(fs::exists(d / "restore-pending"));
    if (steps[n] != "move info.json") {
      EXPECT_EQ(read_file(d / "restore-applied.json"), kInfo);
    }
  }
}

TEST_F(InterruptedRestore, AStartCutOffAfterAnyStepResumesTheSameRestore) {
  // A process that ends part way gets no further step at all: the rest of
  // that start never runs.
  for (int n = 0; n < 12; ++n) {
    SCOPED_TRACE(n);
    const fs::path d = fresh(100 + n);
    std::string cut;
    apply_staged_restore(d, wall_now_ms, fail_at(n, &cut));
    if (cut.empty()) break;  // every step ran
    EXPECT_EQ(label_at_start(d), "B") << "cut before " << cut;
    EXPECT_TRUE(old_store_kept(d)) << "cut before " << cut;
  }
}

}  // namespace
}  // namespace vx::app
