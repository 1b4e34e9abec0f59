// The report collector in this process, on a store and a logs folder the
// test makes: what each source gives, what a closed store or a failing
// statement leaves at its default, and the cuts of the log and the notes.

#include "diagnostics/diagnostic_report.hpp"

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "state/update_status.hpp"
#include "sync/sync_cycle.hpp"
#include "vx/db/backup/backup_config.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

// Numbers run from 1 and every line gets the ending, the last included: lines_of(2, "old ") gives
// "old 1\nold 2\n".
std::string lines_of(int n, const std::string& prefix, const char* end = "\n") {
  std::string text;
  for (int i = 1; i <= n; ++i) text += prefix + std::to_string(i) + end;
  return text;
}

// Each test gets an open store that already holds a finished clinic, so device, organisation and
// audit rows exist before a report is built.
class DiagnosticReport : public CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the clinic would be created on a half-built fixture.
    if (HasFatalFailure()) return;
    create_finished_clinic();
  }
  fs::path logs() const { return folder_.data() / "logs"; }
  // Puts a release straight into the shared state, with no feed asked. The lock is held for the
  // write because updates is guarded by updates_mutex.
  void find_update(const std::string& version) {
    std::lock_guard lock(state_->updates_mutex);
    state_->updates.available = AvailableUpdate{.version = version, .notes_en = "", .notes_ar = "", .date = {}};
  }
};

TEST_F(DiagnosticReport, FillsEverySourceOfAnOpenStore) {
  find_update("9.1.0");
  vx::db::BackupStatus status;
  status.last_success_at = 1'699'999'000'000;
  // Fifty characters, ten more than the report keeps, so the expectation of forty below proves the
  // cut.
  status.last_error = std::string(50, 'e');
  ASSERT_TRUE(vx::db::save_backup_status(*db_, status));
  const auto facts = build_diagnostic_report(*state_, "/nonexistent/chromium");
  EXPECT_EQ(facts.format, 1u);
  EXPECT_EQ(facts.app_version, kTestVersion);
  EXPECT_TRUE(facts.os.starts_with("Linux")) << facts.os;
  EXPECT_EQ(facts.webview, std::nullopt) << "no such browser";
  EXPECT_TRUE(facts.ram_mb.has_value());
  EXPECT_EQ(facts.generated_at, "2023-11-14T22:13:20.000Z");
  EXPECT_EQ(facts.schema_version, std::stoll(q("PRAGMA user_version")));
  EXPECT_EQ(facts.device_id, db_->device_id());
  EXPECT_EQ(facts.org_id, vx::db::db_org_id(*db_));
  ASSERT_TRUE(facts.org_id.has_value());
  // The names are compared in the order the counts iterate, so this list has to stay alphabetical
  // and complete; counting a further table fails here until it is added.
  const std::vector<std::string> tables = {"appointments", "attachments", "audit_log", "clinical_images", "invoices",
                                           "patients", "payments", "performed_procedures", "sync_clock", "sync_tx",
                                           "visits"};
  std::vector<std::string> counted;
  for (const auto& [table, n] : facts.counts) counted.push_back(table);
  EXPECT_EQ(counted, tables);
  // A table without rows still has its entry, with zero; at() would throw if it were left out.
  EXPECT_EQ(facts.counts.at("patients"), 0u);
  EXPECT_GT(facts.counts.at("audit_log"), 0u);
  ASSERT_TRUE(facts.sync.has_value());
  EXPECT_TRUE(facts.sync->online);
  EXPECT_EQ(facts.sync->quarantined_batches, 0u);
  ASSERT_TRUE(facts.backup.has_value());
  EXPECT_EQ(facts.backup->last_success_at_ms, 1'699'999'000'000u);
  EXPECT_EQ(facts.backup->last_error_code, std::string(40, 'e'));
  EXPECT_EQ(facts.pending_update, "9.1.0");
  EXPECT_EQ(facts.last_migration_failure, std::nullopt);
}

TEST_F(DiagnosticReport, TheSyncSectionIsTheSchedulersLastRun) {
  // Two quarantined batches are written straight to the key-value table. No step below touches
  // them, so the count must stay 2 whatever the last run gave.
  exec(R"(INSERT INTO app_kv (key, value) VALUES ('sync.quarantine', '[)"
       R"({"batchId":"b1","origin":"d1","fromSeq":0,"toSeq":1,"aheadMs":5000,"firstSeen":100},)"
       R"({"batchId":"b2","origin":"d2","fromSeq":1,"toSeq":2,"aheadMs":9000,"firstSeen":50}]'))");
  SyncScheduler& scheduler = *state_->sync_scheduler;
  const struct {
    const char* after;
    std::function<void()> run;  // none: nothing ran since the start
    bool online;
    std::optional<std::uint64_t> last_run_at_ms;
    std::optional<std::string> last_status;
    std::optional<std::string> last_error_code;
  } steps[] = {
      {"the start", nullptr, true, std::nullopt, std::nullopt, std::nullopt},
      {"a failed run", [&] { record_sync_cycle(scheduler, 1'000, AppError::code("cloud_unreachable")); }, false,
       1'000, "failed", "cloud_unreachable"},
      {"a good run", [&] { record_sync_cycle(scheduler, 2'000, CloudSyncSummary{}); }, true, 2'000, "ok",
       std::nullopt},
      {"a start without a relay client", [&] { record_sync_cycle(scheduler, 3'000, SyncNotRun{}); }, true, 3'000,
       "not_run", std::nullopt},
  };
  // The steps share one scheduler and build on each other. The good run has to follow the failed
  // one to show that online comes back and the old error code is cleared.
  for (const auto& step : steps) {
    if (step.run) step.run();
    const auto facts = build_diagnostic_report(*state_, "/nonexistent/chromium");
    ASSERT_TRUE(facts.sync.has_value()) << step.after;
    EXPECT_EQ(facts.sync->online, step.online) << step.after;
    EXPECT_EQ(facts.sync->last_run_at_ms, step.last_run_at_ms) << step.after;
    EXPECT_EQ(facts.sync->last_status, step.last_status) << step.after;
    EXPECT_EQ(facts.sync->last_error_code, step.last_error_code) << step.after;
    EXPECT_EQ(facts.sync->quarantined_batches, 2u) << step.after;
  }
}

TEST_F(DiagnosticReport, AClosedStoreOrAFailingCountLeavesTheStoreFactsAtTheirDefaults) {
  find_update("9.1.0");
  {
    // The same folder without the store opened.
    AppState closed(folder_.data(), kTestVersion, clock_.clocks());
    {
      // This state needs a release of its own: without one, the empty pending_update expected
      // below would hold for the wrong reason.
      std::lock_guard lock(closed.updates_mutex);
      closed.updates.available = AvailableUpdate{.version = "9.1.0", .notes_en = "", .notes_ar = "", .date = {}};
    }
    const auto facts = build_diagnostic_report(closed, "/nonexistent/chromium");
    // The version and the operating system do not come from the store, so they are filled even
    // while it is closed.
    EXPECT_EQ(facts.app_version, kTestVersion);
    EXPECT_TRUE(facts.os.starts_with("Linux"));
    EXPECT_EQ(facts.schema_version, 0);
    EXPECT_EQ(facts.db_size_mb, 0u);
    EXPECT_TRUE(facts.counts.empty());
    EXPECT_EQ(facts.device_id, "");
    EXPECT_EQ(facts.org_id, std::nullopt);
    EXPECT_EQ(facts.sync.has_value(), false);
    EXPECT_EQ(facts.backup.has_value(), false);
    EXPECT_EQ(facts.pending_update, std::nullopt) << "only with the store open";
  }
  // One of the eleven tables gone: the counts and what comes with them go too.
  {
    // The renamed table makes its count fail while the store stays open. The writer is released at
    // the end of this block, before the report is built.
    auto w = db_->lock_writer();
    ASSERT_TRUE(w->exec("ALTER TABLE sync_tx RENAME TO sync_tx_elsewhere"));
  }
  const auto facts = build_diagnostic_report(*state_, "/nonexistent/chromium");
  EXPECT_TRUE(facts.counts.empty());
  EXPECT_EQ(facts.schema_version, 0);
  EXPECT_EQ(facts.db_size_mb, 0u);
  EXPECT_EQ(facts.device_id, "");
  EXPECT_EQ(facts.org_id, std::nullopt);
  // Sync, backup and the pending update do not hang on the counts, so they survive the failure
  // that empties the store facts above.
  EXPECT_TRUE(facts.sync.has_value());
  EXPECT_TRUE(facts.backup.has_value());
  EXPECT_EQ(facts.pending_update, "9.1.0");
}

TEST_F(DiagnosticReport, TheLogTailAndTheNotesAreCutByLines) {
  fs::remove_all(logs());
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::function<void(const vx::diag::DiagnosticFacts&)> check;
  } cases[] = {
      {"a rotated log of 200 lines and the current one of 150",
       [&] {
         write_file(logs() / "quillora.1.log", lines_of(200, "old "));
         write_file(logs() / "quillora.log", lines_of(150, "new "));
       },
       [](const vx::diag::DiagnosticFacts& f) {
         // 350 lines: the last 150 of the rotated one, then the current one's.
         ASSERT_EQ(f.log_tail.size(), 300u);
         EXPECT_EQ(f.log_tail.front(), "old 51");
         // The tail starts at "old 51", so index 149 is "old 200" and the current log begins at
         // index 150.
         EXPECT_EQ(f.log_tail[149], "old 200");
         EXPECT_EQ(f.log_tail[150], "new 1");
         EXPECT_EQ(f.log_tail.back(), "new 150");
       }},
      {"a missing generation between two",
       [&] {
         write_file(logs() / "quillora.5.log", lines_of(10, "oldest "));
         write_file(logs() / "quillora.log", lines_of(150, "new "));
       },
       [](const vx::diag::DiagnosticFacts& f) {
         // 10 and 150 lines stay under the limit of 300, so all are kept. The absent generations 1
         // to 4 must not end the search before generation 5 is reached.
         ASSERT_EQ(f.log_tail.size(), 160u);
         EXPECT_EQ(f.log_tail.front(), "oldest 1");
         EXPECT_EQ(f.log_tail[10], "new 1");
       }},
      {"two spaces and an empty line",
       [&] { write_file(logs() / "quillora.log", "a  b\n\nend\n"); },
       [](const vx::diag::DiagnosticFacts& f) {
         // Inner spaces and the empty line survive, and the final newline does not add a fourth
         // entry.
         EXPECT_EQ(f.log_tail, (std::vector<std::string>{"a  b", "", "end"}));
       }},
      {"a crash note of 100 lines with CRLF",
       [&] { write_file(logs() / "crash" / "crash-1.txt", lines_of(100, "frame ", "\r\n")); },
       [](const vx::diag::DiagnosticFacts& f) {
         ASSERT_EQ(f.crash_notes.size(), 1u);
         // The first 40 of the 100 lines remain, with CRLF turned into LF. The substr drops the
         // newline after "frame 40", since the note ends without one.
         EXPECT_EQ(f.crash_notes[0], lines_of(40, "frame ").substr(0, lines_of(40, "frame ").size() - 1));
       }},
  };
  for (const auto& c : cases) {
    // Every case starts from an empty folder; otherwise quillora.5.log, for one, would add its ten
    // lines to the cases after it.
    fs::remove_all(logs());
    c.arrange();
    c.check(build_diagnostic_report(*state_, "/nonexistent/chromium"));
    // A failed ASSERT inside a check leaves only that lambda, so the loop goes on. The case's name
    // is added here because the lambda does not know it.
    if (HasFailure()) ADD_FAILURE() << c.name;
  }
}

TEST(DatabaseSize, IsWholeMebibytesOfTheFileAlone) {
  TempDir dir;
  const struct {
    std::uintmax_t bytes;
    std::uint64_t mb;
  } cases[] = {{0, 0}, {1'048'575, 0}, {1'048'576, 1}, {3 * 1'048'576 - 1, 2}};
  for (const auto& c : cases) {
    const fs::path file = dir.path() / "dental.db";
    // resize_file needs an existing file; it then sets the length without the test having to write
    // the content.
    write_file(file, "");
    fs::resize_file(file, c.bytes);
    // The write-ahead log is larger than one mebibyte, so adding it in would change every expected
    // result, the empty file's 0 to 1 for example.
    write_file(dir.path() / "dental.db-wal", std::string(2'000'000, 'w'));
    EXPECT_EQ(database_size_mb(file), c.mb) << c.bytes;
  }
  // A file that does not exist gives zero and does not throw.
  EXPECT_EQ(database_size_mb(dir.path() / "missing.db"), 0u);
}

}  // namespace
}  // namespace vx::app
