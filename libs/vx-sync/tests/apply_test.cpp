/*
 * Feeds batches to a store's apply and checks that each one lands whole or leaves nothing behind.
 * Batches are either extracted from a second store after a local write or put together by hand
 * from a header, row changes and chunks stamped by the device dev-r. The outcome holds a report or
 * a general error, and the specific cause of a refused batch is in its detail. Where clock leads
 * matter, the tests pass a fixed current time, because incoming clocks are judged against it.
 * Dumps and queries before and after show what the apply wrote.
 */
#include "vx/sync/apply.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "sync_stores.hpp"

namespace vx::sync {
namespace {

using namespace vx::sync::testing;
using vx::db::WriteTx;

const std::string kRow = "0194a000-0000-7000-8000-0000000000aa";

// A hand-made change of one branch row, stamped by device "dev-r".
RowChange branch_change(const std::string& id, std::vector<ColChange> cols, std::int64_t created_at = 1000,
                        const std::string& created_by = "dev-r") {
  // The header carries the row's creation facts, org_id among them, which is compared with the
  // organisation of the store. The user is null, as SyncValue{} holds no value.
  return RowChange{"branches",
                   id,
                   {{"org_id", std::string(kOrgId)},
                    {"created_at", created_at},
                    {"created_by_user", SyncValue{}},
                    {"created_by_device", created_by}},
                   std::move(cols)};
}

using Header = std::vector<std::pair<std::string, SyncValue>>;

// A print_log row as device "dev-r" wrote it, `extra` after its usual header.
RowChange print_log_row(const std::string& id, const std::string& hlc, const std::string& paper,
                        std::vector<ColChange> cols, Header extra) {
  // org_id has to stay the first entry, since tests replace header[0] to forge another
  // organisation.
  RowChange r{"print_log",
              id,
              {{"org_id", std::string(kOrgId)},
               {"created_at", std::int64_t{5}},
               {"created_by_device", std::string("dev-r")},
               {"updated_at", std::int64_t{5}},
               {"updated_by_device", std::string("dev-r")},
               {"hlc", hlc},
               {"doc_kind", std::string("test")},
               {"language", std::string("en")},
               {"paper", paper},
               {"output", std::string("pdf")}},
              std::move(cols)};
  // Appended and not merged in, so a caller can name a column a second time and get a header with
  // a duplicate.
  for (auto& e : extra) r.header.push_back(std::move(e));
  return r;
}

// row_count must equal the rows of all chunks together, or the apply fails at its end. The default
// created_at of 0 lies far in the past, so the header itself causes no clock warning unless a test
// asks for one.
BatchHeader header_for(std::uint64_t rows, std::int64_t created_at = 0) {
  BatchHeader h;
  h.schema_version = 20;
  h.org_id = kOrgId;
  h.kind = BatchKind::Delta;
  h.sender_device = "dev-r";
  h.created_at = created_at;
  h.row_count = rows;
  return h;
}

std::string detail_code(const ApplyOutcome& o) { return o.detail ? std::string(o.detail->code_text()) : "none"; }

class ApplyTest : public ::testing::Test {
 protected:
  SyncStore a;
  SyncStore b;
  // Read once per test and handed to both the clock builder and the apply. A second reading would
  // shift leads by some milliseconds and blur the limits tested to the millisecond.
  const std::int64_t now = vx::platform::now_unix_ms();
};

TEST(ApplyReportJson, AnEmptyReportHasEveryKeyInOrder) {
  EXPECT_EQ(apply_report_to_json(ApplyReport{}).dump(),
            "{\"rows\":0,\"created\":0,\"changed\":0,\"fields\":0,\"conflicts\":0,\"hooks\":{\"duplicates\":0,"
            "\"numberConflicts\":0,\"scheduleConflicts\":0,\"reparented\":0},\"advanced\":false,\"gaps\":[],"
            "\"warnings\":[],\"byTable\":{}}");
  ApplyReport r;
  r.warnings.push_back({"dev-a", 700000});
  r.by_table["branches"] = 2;
  const auto j = apply_report_to_json(r);
  EXPECT_EQ(j["warnings"].dump(), "[{\"kind\":\"clockAhead\",\"device\":\"dev-a\",\"aheadMs\":700000}]");
  EXPECT_EQ(j["byTable"].dump(), "{\"branches\":2}");
}

// r1 is first noted as not created and then as created, r2 the other way round, and both end as
// created. Noting d1 twice for r1 leaves one entry. Taking the rows out empties the state, so they
// cannot be handed on twice.
TEST(TouchedRows, CreatedOnceSetStaysSetAndDevicesAreHeldOnce) {
  ApplyState s;
  note_touched_device(s, "t", "r1", false, "d1");
  note_touched_device(s, "t", "r1", true, "d1");
  note_touched_device(s, "t", "r2", true, "d2");
  note_touched_device(s, "t", "r2", false, "d1");
  auto by_table = take_touched_by_table(s);
  EXPECT_TRUE(s.touched.empty());
  ASSERT_EQ(by_table["t"].size(), 2u);
  EXPECT_TRUE(by_table["t"][0].created);
  EXPECT_EQ(by_table["t"][0].devices, (std::set<std::string>{"d1"}));
  EXPECT_TRUE(by_table["t"][1].created);
  EXPECT_EQ(by_table["t"][1].devices, (std::set<std::string>{"d1", "d2"}));
}

// The covers entry tells the store that it now has everything of dev-q up to 5, even though no row
// came with it. The device clock stays as it was, because the batch brought no clock to catch up
// with.
TEST_F(ApplyTest, AnEmptyBatchStillRaisesTheVectorFromCovers) {
  BatchHeader h = header_for(0);
  h.covers["dev-q"] = CoverRange{0, 5};
  const std::string clock = query_text(b.db(), "SELECT hlc_last FROM local_device");
  auto o = apply_chunks(b.db(), h, {});
  ASSERT_TRUE(o.result) << describe(o);
  EXPECT_EQ(o.result->rows, 0u);
  EXPECT_TRUE(o.result->advanced);
  EXPECT_EQ(local_vv(b.db()).at("dev-q"), 5);
  EXPECT_EQ(query_text(b.db(), "SELECT hlc_last FROM local_device"), clock);
}

TEST_F(ApplyTest, TheSameBatchTwiceChangesNothingTheSecondTime) {
  write(a.db(), [&](WriteTx& tx) { return vx::db::insert_row(tx, "branches", kRow, {{"name_en", std::string("Main")}}); });
  auto batch = extract(a.db(), BatchKind::Full);
  ASSERT_TRUE(batch);
  auto sealed = seal(*batch);
  ASSERT_TRUE(sealed);
  auto first = apply_sealed(b.db(), *sealed);
  ASSERT_TRUE(first.result) << describe(first);
  EXPECT_EQ(first.result->created, 2u);  // the branch and its audit row
  EXPECT_EQ(first.result->by_table.at("branches"), 1u);
  EXPECT_TRUE(first.result->advanced);
  EXPECT_EQ(dump_registry(a.db()), dump_registry(b.db()));

  const std::string registry = dump_registry(b.db());
  // The registry dump is compared on its own, so this adds the clocks and transactions. The fixed
  // order makes two dumps comparable whatever order the rows are stored in.
  auto clocks_and_txs = [&] {
    auto c = b.db().lock_reader();
    return dump_query(*c, "SELECT * FROM sync_clock ORDER BY 1, 2, 3") +
           dump_query(*c, "SELECT * FROM sync_tx ORDER BY 1, 2");
  };
  const std::string sync = clocks_and_txs();
  auto second = apply_sealed(b.db(), *sealed);
  ASSERT_TRUE(second.result) << describe(second);
  EXPECT_EQ(second.result->created, 0u);
  EXPECT_EQ(second.result->changed, 0u);
  EXPECT_EQ(second.result->fields, 0u);
  // The vector already included the batch's range after the first apply, so this time it does not
  // move.
  EXPECT_FALSE(second.result->advanced);
  EXPECT_EQ(dump_registry(b.db()), registry);
  EXPECT_EQ(clocks_and_txs(), sync);
}

TEST_F(ApplyTest, AFailureInTheLastChunkLeavesTheStoreAsItWas) {
  write(a.db(), [&](WriteTx& tx) { return vx::db::insert_row(tx, "branches", kRow, {{"name_en", std::string("Main")}}); });
  auto batch = extract(a.db(), BatchKind::Full);
  ASSERT_TRUE(batch);
  BatchPayload bad;
  bad.rows.push_back(branch_change("0194a000-0000-7000-8000-0000000000bb",
                                   {{"name_en", std::string("x"), "NOT-A-CLOCK", "dev-r", 1}}));
  batch->bodies.push_back(bad);
  // The count is raised to include the extra row. Otherwise a wrong count would give the same
  // sync_corrupt code, and the test could pass without the bad clock being noticed.
  batch->header.row_count += 1;
  const std::string before = dump_everything(b.db());
  auto o = apply_batch(b.db(), *batch);
  ASSERT_FALSE(o.result);
  // The result only says that the apply was aborted; the cause has to be read from the detail.
  EXPECT_EQ(o.result.error().text(), "sync apply aborted");
  EXPECT_EQ(detail_code(o), "sync_corrupt");
  EXPECT_EQ(dump_everything(b.db()), before);
}

TEST_F(ApplyTest, ARowCountThatDiffersFailsAfterTheRows) {
  write(a.db(), [&](WriteTx& tx) { return vx::db::insert_row(tx, "branches", kRow, {}); });
  for (int delta : {-1, 1}) {
    auto batch = extract(a.db(), BatchKind::Full);
    ASSERT_TRUE(batch);
    // The count is unsigned, so the sum is made in a signed type to let -1 lower it. Both
    // directions are refused, and since the first failure leaves b unchanged, the second starts
    // from the same store.
    batch->header.row_count = static_cast<std::uint64_t>(static_cast<std::int64_t>(batch->header.row_count) + delta);
    const std::string before = dump_everything(b.db());
    auto o = apply_batch(b.db(), *batch);
    ASSERT_FALSE(o.result);
    EXPECT_EQ(detail_code(o), "sync_corrupt");
    EXPECT_EQ(dump_everything(b.db()), before);
  }
}

TEST_F(ApplyTest, RecordsAreCheckedBeforeTheyAreApplied) {
  const std::string id = "0194a000-0000-7000-8000-0000000000cc";
  auto change = [&](std::string hlc) { return ColChange{"name_en", std::string("x"), std::move(hlc), "dev-r", 1}; };
  struct Case {
    const char* name;
    RowChange row;
    const char* code;
  };
  // A clock is 32 hexadecimal digits in lower case. Index 31 is the last of them, so this differs
  // from a valid clock in one character.
  std::string upper = hlc_at(now);
  upper[31] = 'F';
  // A record without changes is skipped before its table is looked up, hence the "ok" for an
  // unknown table. Local tables are refused as unknown although they exist in the store. A lead of
  // exactly 86,400,000 ms is still accepted, and one millisecond more is refused.
  const Case cases[] = {
      {"empty record of no table", RowChange{"no_such_table", "x", {}, {}}, "ok"},
      {"local-only table", RowChange{"sync_clock", "x", {}, {change(hlc_at(now))}}, "internal"},
      {"local device table", RowChange{"local_device", "x", {}, {change(hlc_at(now))}}, "internal"},
      {"upper-case clock", branch_change(id, {change(upper)}), "sync_corrupt"},
      {"31 digits", branch_change(id, {change(hlc_at(now).substr(1))}), "sync_corrupt"},
      {"33 digits", branch_change(id, {change(hlc_at(now) + "0")}), "sync_corrupt"},
      {"a day ahead", branch_change(id, {change(hlc_at(now + 86'400'000))}), "ok"},
      {"past a day ahead", branch_change(id, {change(hlc_at(now + 86'400'001))}), "sync_clock_ahead"},
      {"no org in header", RowChange{"branches", id, {}, {change(hlc_at(now))}}, "sync_other_org"},
      {"untracked column", branch_change(id, {{"updated_at", std::int64_t{1}, hlc_at(now), "dev-r", 1}}),
       "sync_corrupt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchPayload body;
    body.rows.push_back(c.row);
    auto o = apply_chunks(b.db(), header_for(1), {body}, now);
    EXPECT_EQ(o.result ? "ok" : detail_code(o), c.code) << describe(o);
    if (std::string(c.code) == "internal") {
      EXPECT_EQ(o.detail->text(), "unknown table " + c.row.tbl);
    }
    if (std::string(c.code) == "sync_clock_ahead") {
      EXPECT_EQ(o.detail->lead_ms(), 86400001);
    }
  }
}

TEST_F(ApplyTest, LeadsBeyondTenMinutesAreWarnedPerDeviceWithTheLargestLead) {
  struct Case {
    std::int64_t header_lead;
    std::vector<std::pair<std::string, std::int64_t>> leads;  // device, lead of one change
    std::vector<ClockAheadWarning> expected;
  };
  // A warning needs more than 600,000 ms. The header's created_at counts as a lead of the sender,
  // dev-r. In the fourth case the change leads by more than the header, so one warning with
  // 1,800,000 remains. In the last, dev-s keeps the larger of its two leads and dev-r is warned
  // for the header alone.
  const Case cases[] = {
      {0, {{"dev-r", 600'000}}, {}},
      {0, {{"dev-r", 600'001}}, {{"dev-r", 600'001}}},
      {0, {{"dev-r", 86'400'000}}, {{"dev-r", 86'400'000}}},
      {1'200'000, {{"dev-r", 1'800'000}}, {{"dev-r", 1'800'000}}},
      {1'200'000, {{"dev-s", 700'000}, {"dev-s", 900'000}}, {{"dev-r", 1'200'000}, {"dev-s", 900'000}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    BatchPayload body;
    for (const auto& [dev, lead] : c.leads) {
      char id[40];
      // The counter runs on across the cases, so each change creates a row of its own in the
      // shared store and none is merged into an earlier one.
      std::snprintf(id, sizeof id, "0194a000-0000-7000-8000-%012d", ++n);
      body.rows.push_back(branch_change(id, {{"name_en", std::string("x"), hlc_at(now + lead), dev, 1}}));
    }
    auto o = apply_chunks(b.db(), header_for(body.rows.size(), now + c.header_lead), {body}, now);
    ASSERT_TRUE(o.result) << describe(o);
    EXPECT_EQ(o.result->warnings, c.expected);
  }
}

TEST_F(ApplyTest, AppendOnlyRows) {
  const std::string id = "0194a000-0000-7000-8000-0000000000dd";
  auto log_row = [&](std::vector<ColChange> cols, Header extra = {}) {
    return print_log_row(id, hlc_at(now), "A4", std::move(cols), std::move(extra));
  };
  // An append-only row has one change under the column name "*" with no value: its clock stands
  // for the entire row, and the contents travel in the header.
  auto star = [&](std::int64_t wall) { return ColChange{"*", SyncValue{}, hlc_at(wall), "dev-r", 4}; };
  struct Case {
    const char* name;
    RowChange row;
    const char* code;
  };
  RowChange other_org = log_row({star(now)});
  other_org.header[0].second = std::string("0194a000-0000-7000-8000-00000000ffff");
  RowChange int_org = log_row({star(now)});
  int_org.header[0].second = std::int64_t{1};
  const Case refused[] = {
      {"no changes", log_row({}), "sync_corrupt"},
      {"creation clock first", log_row({{"#c", SyncValue{}, hlc_at(now), "dev-r", 4}, star(now)}), "sync_corrupt"},
      {"id in header", log_row({star(now)}, {{"id", std::string("x")}}), "sync_corrupt"},
      {"unknown column", log_row({star(now)}, {{"nope", std::string("x")}}), "sync_corrupt"},
      {"column twice", log_row({star(now)}, {{"paper", std::string("A5")}}), "sync_corrupt"},
      {"org as integer", int_org, "sync_other_org"},
      {"another org", other_org, "sync_other_org"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    BatchPayload body;
    body.rows.push_back(c.row);
    auto o = apply_chunks(b.db(), header_for(1), {body}, now);
    EXPECT_EQ(o.result ? "ok" : detail_code(o), c.code);
  }

  auto apply_one = [&](RowChange row) {
    BatchPayload body;
    body.rows.push_back(std::move(row));
    return apply_chunks(b.db(), header_for(1), {body}, now);
  };
  // The three rounds use the same id with clocks at now - 10, now - 20 and now. The first inserts,
  // the second changes nothing, and the third raises the stored clock without counting as created
  // or changed.
  auto o = apply_one(log_row({star(now - 10)}));
  ASSERT_TRUE(o.result) << describe(o);
  EXPECT_EQ(o.result->created, 1u);
  EXPECT_EQ(o.result->changed, 1u);
  EXPECT_EQ(o.result->by_table.at("print_log"), 1u);
  const std::string clock_sql = "SELECT hlc FROM sync_clock WHERE tbl = 'print_log' AND col = '*'";
  EXPECT_EQ(query_text(b.db(), clock_sql), "t'" + hlc_at(now - 10) + "'");
  // Again with an older and then a newer clock: never inserted twice, the clock only rises.
  o = apply_one(log_row({star(now - 20)}));
  ASSERT_TRUE(o.result) << describe(o);
  EXPECT_EQ(o.result->created + o.result->changed, 0u);
  EXPECT_EQ(query_text(b.db(), clock_sql), "t'" + hlc_at(now - 10) + "'");
  o = apply_one(log_row({star(now)}));
  ASSERT_TRUE(o.result) << describe(o);
  EXPECT_EQ(o.result->created + o.result->changed, 0u);
  EXPECT_EQ(query_text(b.db(), clock_sql), "t'" + hlc_at(now) + "'");
  EXPECT_EQ(query_int(b.db(), "SELECT count(*) FROM print_log"), 1);
}

// New append-only rows of a chunk are inserted many to a statement; the
// store must end as if they went in one by one, and a failure among them
// must still come before a later row's.
TEST_F(ApplyTest, AppendOnlyRowsInsertedTogetherEndAsOneByOne) {
  // The paper is named after the number that also ends the id, so a value that slipped to another
  // row of a shared insert can be detected afterwards.
  auto log_row = [&](int i, std::int64_t wall, Header extra = {}) {
    char id[40];
    std::snprintf(id, sizeof id, "0194a000-0000-7000-8000-%012d", i);
    return print_log_row(id, hlc_at(wall), "P" + std::to_string(i), {ColChange{"*", SyncValue{}, hlc_at(wall), "dev-r", 4}},
                         std::move(extra));
  };
  BatchPayload body;
  // Groups of one column list, broken where a row names one more, the last
  // still held when a row repeats in it.
  for (int i = 1; i <= 70; ++i)
    body.rows.push_back(i % 25 == 0 ? log_row(i, now - 100, {{"copies", std::int64_t{3}}}) : log_row(i, now - 100));
  body.rows.push_back(log_row(60, now - 50));  // again, newer: not inserted twice, its clock rises
  body.rows.push_back(log_row(7, now - 50));
  body.rows.push_back(branch_change(kRow, {{"name_en", std::string("x"), hlc_at(now), "dev-r", 1}}));
  body.rows.push_back(log_row(71, now - 100));
  auto o = apply_chunks(b.db(), header_for(body.rows.size()), {body}, now);
  ASSERT_TRUE(o.result) << describe(o);
  // 70 rows from the loop, row 71 and the branch make 72. The two repeats add nothing to the
  // count.
  EXPECT_EQ(o.result->created, 72u);
  EXPECT_EQ(o.result->by_table.at("print_log"), 71u);
  EXPECT_EQ(query_int(b.db(), "SELECT count(*) FROM print_log"), 71);
  // Characters 25 to 36 of the id are its last twelve digits, and the cast drops the leading
  // zeros: ...000000000007 gives 7 and must sit beside paper P7.
  EXPECT_EQ(query_int(b.db(), "SELECT count(*) FROM print_log WHERE paper = 'P' || CAST(substr(id, 25) AS INTEGER)"),
            71);
  // Rows 25 and 50 name 3 copies and the other 69 take the default of 1, so the sum is 69 + 6 =
  // 75, the same as 71 + 2 * 2.
  EXPECT_EQ(query_int(b.db(), "SELECT sum(copies) FROM print_log"), 71 + 2 * 2);
  // Indexes 6 and 59 hold rows 7 and 60, the two that were sent again. Their stored clock has to
  // be the newer one, whether the row was already inserted or still held when the repeat came.
  for (const int i : {6, 59}) {
    EXPECT_EQ(query_text(b.db(), "SELECT hlc FROM sync_clock WHERE tbl = 'print_log' AND col = '*' AND row_id = '" +
                                     body.rows[i].id + "'"),
              "t'" + hlc_at(now - 50) + "'");
  }
  EXPECT_EQ(query_int(b.db(), "SELECT count(*) FROM sync_clock WHERE tbl = 'print_log'"), 71);

  // A row the store refuses among the held ones fails the apply before a
  // later row's own fault is found; nothing stays.
  RowChange refused = log_row(200, now, {{"copies", std::int64_t{500}}});
  BatchPayload alone;
  alone.rows.push_back(refused);
  // The row is applied alone first to learn which error the store gives for it. The grouped case
  // must then report the same code and the same text, and not the unknown column of the row after
  // it.
  const ApplyOutcome refused_alone = apply_chunks(a.db(), header_for(1), {alone}, now);
  ASSERT_FALSE(refused_alone.result);
  struct Case {
    const char* name;
    std::vector<RowChange> rows;
    std::string code;
  };
  const Case cases[] = {
      {"refused, then a faulty row", {log_row(201, now), refused, log_row(202, now, {{"nope", std::int64_t{1}}})},
       detail_code(refused_alone)},
      {"a faulty row after held ones", {log_row(201, now), log_row(202, now, {{"nope", std::int64_t{1}}})},
       "sync_corrupt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchPayload chunk;
    chunk.rows = c.rows;
    auto failed = apply_chunks(a.db(), header_for(chunk.rows.size()), {chunk}, now);
    ASSERT_FALSE(failed.result);
    EXPECT_EQ(detail_code(failed), c.code) << describe(failed);
    if (c.code == detail_code(refused_alone)) { EXPECT_EQ(describe(failed), describe(refused_alone)); }
    EXPECT_EQ(query_int(a.db(), "SELECT count(*) FROM print_log"), 0);
  }
}

// Both records describe transaction 1 of dev-r but name different users. sync_tx keeps the one
// inserted first, while the row changes of the batch take their user from the last one read.
TEST_F(ApplyTest, ARepeatedTransactionIsStoredFirstAndReadLast) {
  BatchPayload body;
  body.txs.push_back(TxInfo{"dev-r", 1, std::string("first-user"), {{"dev-r", 1}}});
  body.txs.push_back(TxInfo{"dev-r", 1, std::string("second-user"), {{"dev-r", 1}}});
  body.rows.push_back(branch_change(kRow, {{"name_en", std::string("x"), hlc_at(now), "dev-r", 1}}));
  auto o = apply_chunks(b.db(), header_for(1), {body}, now);
  ASSERT_TRUE(o.result) << describe(o);
  EXPECT_EQ(query_text(b.db(), "SELECT user_id FROM sync_tx WHERE origin_device = 'dev-r'"), "t'first-user'");
  EXPECT_EQ(query_text(b.db(), "SELECT updated_by_user FROM branches"), "t'second-user'");
}

TEST_F(ApplyTest, TheListenerHearsOnceAfterTheWriterIsReleased) {
  write(a.db(), [&](WriteTx& tx) { return vx::db::insert_row(tx, "branches", kRow, {}); });
  auto batch = extract(a.db(), BatchKind::Full);
  ASSERT_TRUE(batch);
  std::vector<std::vector<std::string>> calls;
  bool writer_free = false;
  vx::db::set_change_listener(b.db(), [&](const std::vector<std::string>& tables) {
    calls.push_back(tables);
    // The lock is tried from another thread, which can only get it once the applying thread has
    // let go. The future of std::async joins its thread when it goes out of scope, so the guard is
    // released again before the listener returns.
    auto probe = std::async(std::launch::async, [&] { auto guard = b.db().lock_writer(); });
    // A hang guard only: a writer still held never gives way.
    writer_free = probe.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  });
  auto o = apply_batch(b.db(), *batch);
  ASSERT_TRUE(o.result) << describe(o);
  ASSERT_EQ(calls.size(), 1u);
  // One call names every table the apply wrote, including audit_log, whose row came with the
  // branch.
  EXPECT_EQ(calls[0], (std::vector<std::string>{"audit_log", "branches"}));
  EXPECT_TRUE(writer_free);
}

TEST_F(ApplyTest, ADeviceWithoutAnOrganisationAppliesNothing) {
  b.db().set_org_id(std::nullopt);
  auto o = apply_chunks(b.db(), header_for(0), {});
  ASSERT_FALSE(o.result);
  // This refusal concerns the device and not the batch, so the error itself says why and there is
  // no detail.
  EXPECT_EQ(o.result.error().text(), "no organization on this device");
  EXPECT_FALSE(o.detail);
}

}  // namespace
}  // namespace vx::sync
