/*
 * Tests the reading side of the sync history: listed runs and their JSON form, the strict reading
 * of one row, the latest success of a channel, and the quarantine texts kept in app_kv. Ordinary
 * runs go in through record_sync_run; raw SQL is used where a test needs a NULL finish time or
 * oddly written details. Both write to the fixture's store, which gtest builds anew for each test.
 * The quarantine parsers are tried on bare strings first, then through the loaders that fetch such
 * texts from the database.
 */
#include "vx/sync/run_history.hpp"

#include <gtest/gtest.h>

#include "sync_stores.hpp"
#include "vx/sync/peers.hpp"
#include "vx/sync/quarantine.hpp"

namespace vx::sync {
namespace {

using namespace vx::sync::testing;

class RunHistoryTest : public ::testing::Test {
 protected:
  // A failed ASSERT here returns from this helper only; the calling test is marked failed but goes
  // on.
  void exec(const std::string& sql) {
    auto c = a.db().lock_writer();
    auto st = c->prepare(sql);
    ASSERT_TRUE(st) << sql;
    ASSERT_TRUE(st->run()) << sql;
  }
  void run(const std::string& channel, const std::string& status, std::int64_t started, std::int64_t finished) {
    SyncRunRecord r{channel, status, std::nullopt, std::nullopt, std::nullopt, started, finished, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(record_sync_run(a.db(), r));
  }
  SyncStore a;
};

TEST_F(RunHistoryTest, RowsComeNewestFirstAsTheInterfaceReadsThem) {
  // Starts run from 1000 to 1039, so the newest 15 are 1039 down to 1025.
  for (int i = 0; i < 40; ++i) run("cloud", "ok", 1000 + i, 2000 + i);
  auto fifteen = list_sync_runs(a.db(), 15);
  ASSERT_TRUE(fifteen);
  ASSERT_EQ(fifteen->size(), 15u);
  EXPECT_EQ(fifteen->front().started_at, 1039);
  EXPECT_EQ(fifteen->back().started_at, 1025);
  // That makes 120 rows, below the 200 at which recording trims, so a result of 100 shows the
  // reader's own cap and not a lack of rows.
  for (int i = 0; i < 80; ++i) run("cloud", "ok", 5000 + i, 5000 + i);
  // Zero means no rows, not a default. The largest value guards against a limit that turns
  // negative, which SQLite takes as no limit and would answer with all 120.
  const std::pair<std::uint32_t, std::size_t> limits[] = {{0, 0}, {100, 100}, {500, 100}, {UINT32_MAX, 100}};
  for (auto [limit, size] : limits) {
    auto rows = list_sync_runs(a.db(), limit);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), size) << limit;
  }
}

TEST_F(RunHistoryTest, OptionalColumnsAndDetails) {
  // The start times 30, 20 and 10 fix the order in which the rows come back.
  exec("INSERT INTO sync_runs (id, peer_id, channel, started_at, finished_at, status, sent_count, received_count, "
       "conflicts_merged, duplicates_found, blobs_sent, blobs_received, error, details) VALUES "
       "('r1', NULL, 'cloud', 30, NULL, 'running', 1, 2, 3, 4, 5, 6, NULL, NULL), "
       "('r2', 'file', 'file_import', 20, 25, 'failed', 0, 0, 0, 0, 0, 0, 'sync_corrupt', ' {\"b\":1,\"a\":[2]} '), "
       "('r3', 'file', 'file_export', 10, 11, 'ok', 0, 0, 0, 0, 0, 0, NULL, '\"text\"')");
  auto rows = list_sync_runs(a.db(), 15);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  // A missing finish time is shown as 0, while a missing peer, error or details stays in the
  // object as null. The comparison is on text, so the order of the outer keys counts too.
  EXPECT_EQ(sync_run_row_json((*rows)[0]).dump(),
            R"({"id":"r1","channel":"cloud","peerId":null,"startedAt":30,"finishedAt":0,"status":"running","sent":1,)"
            R"("received":2,"conflicts":3,"duplicates":4,"blobsSent":5,"blobsReceived":6,"error":null,"details":null})");
  // Details are parsed and written anew: the blanks around the stored text are gone and its inner
  // keys come out sorted.
  EXPECT_EQ(sync_run_row_json((*rows)[1]).dump(),
            R"({"id":"r2","channel":"file_import","peerId":"file","startedAt":20,"finishedAt":25,"status":"failed",)"
            R"("sent":0,"received":0,"conflicts":0,"duplicates":0,"blobsSent":0,"blobsReceived":0,)"
            R"("error":"sync_corrupt","details":{"a":[2],"b":1}})");
  EXPECT_EQ(sync_run_row_json((*rows)[2])["details"], "text");
}

// The CHECK on details keeps text that is not JSON out of the table, so the
// reader's own rule is tried on a result row of the same shape.
TEST_F(RunHistoryTest, ReadingOneRow) {
  struct Case {
    const char* name;
    const char* select;
    bool ok;
  };
  // Values stand in the order of the columns: id, peer, channel, start, finish, status, six
  // counters, error, details. Each case spoils one of them. Text that is not JSON costs only the
  // details, but a wrong type, a NULL in a required column or broken UTF-8 fails the whole row. In
  // x'c328' the first byte opens a two-byte character that the second cannot continue.
  const Case cases[] = {
      {"details not JSON", "'i', 'p', 'cloud', 1, 2, 'ok', 0, 0, 0, 0, 0, 0, NULL, '{not json'", true},
      {"details a number", "'i', 'p', 'cloud', 1, 2, 'ok', 0, 0, 0, 0, 0, 0, NULL, 5", false},
      {"counter NULL", "'i', 'p', 'cloud', 1, 2, 'ok', NULL, 0, 0, 0, 0, 0, NULL, NULL", false},
      {"counter text", "'i', 'p', 'cloud', 1, 2, 'ok', 'x', 0, 0, 0, 0, 0, NULL, NULL", false},
      {"id NULL", "NULL, 'p', 'cloud', 1, 2, 'ok', 0, 0, 0, 0, 0, 0, NULL, NULL", false},
      {"peer an integer", "'i', 7, 'cloud', 1, 2, 'ok', 0, 0, 0, 0, 0, 0, NULL, NULL", false},
      {"channel not UTF-8", "'i', 'p', CAST(x'c328' AS TEXT), 1, 2, 'ok', 0, 0, 0, 0, 0, 0, NULL, NULL", false},
      {"finish text", "'i', 'p', 'cloud', 1, 'x', 'ok', 0, 0, 0, 0, 0, 0, NULL, NULL", false},
  };
  for (const Case& c : cases) {
    auto conn = a.db().lock_reader();
    auto st = conn->prepare(std::string("SELECT ") + c.select);
    ASSERT_TRUE(st && st->step()) << c.name;
    auto row = read_sync_run_row(*st);
    EXPECT_EQ(row.has_value(), c.ok) << c.name;
    if (row) {
      EXPECT_FALSE(row->details) << c.name;
    }
  }
}

TEST_F(RunHistoryTest, LastSuccessOfAChannel) {
  EXPECT_EQ(last_sync_success_by_channel(a.db(), "file_export").value(), std::nullopt);
  run("file_export", "failed", 10, 11);
  EXPECT_EQ(last_sync_success_by_channel(a.db(), "file_export").value(), std::nullopt);
  run("file_export", "ok", 20, 21);
  run("file_export", "partial", 30, 31);
  run("file_import", "ok", 40, 41);
  run("file_export", "failed", 50, 51);
  // A partial run counts as a success, and the answer is its finish, 31, not its start, 30. The
  // later failure and the other channel's run do not move it.
  EXPECT_EQ(last_sync_success_by_channel(a.db(), "file_export").value(), 31);
  EXPECT_EQ(last_sync_success_by_channel(a.db(), "file_import").value(), 41);
  EXPECT_EQ(last_sync_success_by_channel(a.db(), "cloud").value(), std::nullopt);
}

TEST_F(RunHistoryTest, QuarantineTexts) {
  const std::string one =
      R"({"batchId":"b1","origin":"d1","fromSeq":1,"toSeq":4,"aheadMs":90000000,"firstSeen":100})";
  EXPECT_EQ(parse_batch_quarantine("[" + one + "]"),
            (std::vector<QuarantinedBatch>{{"b1", "d1", 1, 4, 90'000'000, 100}}));
  // Keys may come in any order, and an unknown one is ignored.
  EXPECT_EQ(parse_batch_quarantine(R"([{"firstSeen":1,"aheadMs":2,"toSeq":3,"fromSeq":0,"origin":"o","batchId":"b","x":true}])")
                .size(),
            1u);
  // The list is taken whole or not at all: in the last text a valid entry stands beside a 3, and
  // still nothing is returned. A missing or repeated key, a fraction as sequence and a number as
  // batch id have the same effect.
  for (const std::string& text : std::vector<std::string>{
           std::string("null"), std::string("{}"), "[" + one + "] x", std::string("not json"),
        R"([{"batchId":"b1","origin":"d1","fromSeq":1,"toSeq":4,"aheadMs":9}])",
        R"([{"batchId":"b1","batchId":"b2","origin":"d1","fromSeq":1,"toSeq":4,"aheadMs":9,"firstSeen":1}])",
        R"([{"batchId":"b1","origin":"d1","fromSeq":1.5,"toSeq":4,"aheadMs":9,"firstSeen":1}])",
        R"([{"batchId":7,"origin":"d1","fromSeq":1,"toSeq":4,"aheadMs":9,"firstSeen":1}])", "[" + one + ",3]"}) {
    EXPECT_TRUE(parse_batch_quarantine(text).empty()) << text;
  }
  // A negative offset is kept as it is. The record holds the time first, so 7 comes before -5.
  EXPECT_EQ(parse_own_quarantine(R"({"aheadMs":-5,"at":7,"note":1})"), (OwnQuarantine{7, -5}));
  for (const char* text : {R"({"at":7})", R"({"at":7,"aheadMs":"5"})", R"({"at":7,"at":8,"aheadMs":5})", "[]", "x"})
    EXPECT_EQ(parse_own_quarantine(text), std::nullopt) << text;
}

TEST_F(RunHistoryTest, QuarantineReadFromTheSettings) {
  // With nothing stored both loaders succeed with an empty result; on an error value() would
  // throw.
  EXPECT_TRUE(load_batch_quarantine(a.db()).value().empty());
  EXPECT_EQ(load_own_clock_quarantine(a.db()).value(), std::nullopt);
  exec(R"(INSERT INTO app_kv (key, value) VALUES ('sync.quarantine', '[{"batchId":"b","origin":"o","fromSeq":0,"toSeq":1,"aheadMs":5,"firstSeen":9}]'), ('sync.own_quarantine', '{"at":1,"aheadMs":2}'))");
  EXPECT_EQ(load_batch_quarantine(a.db()).value(), (std::vector<QuarantinedBatch>{{"b", "o", 0, 1, 5, 9}}));
  EXPECT_EQ(load_own_clock_quarantine(a.db()).value(), (OwnQuarantine{1, 2}));
}

}  // namespace
}  // namespace vx::sync
