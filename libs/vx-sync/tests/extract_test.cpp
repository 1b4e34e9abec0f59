/*
 * Checks what a store hands over for a peer: a header with the covered range of each origin
 * device, then bodies of at most 4000 rows with their transactions and blobs. extract returns the
 * whole batch, while extract_delta passes the header and then the bodies to callbacks, either of
 * which can stop it. Most tests write through ordinary transactions, and some put rows straight
 * into sync_clock, sync_tx and sync_vv to stand for other origins. Expected sequences count from
 * the fixture's base, which is read before a test writes anything.
 */
#include "vx/sync/extract.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <tuple>

#include "sync_stores.hpp"

namespace vx::sync {
namespace {

using namespace vx::sync::testing;
using vx::db::ColumnValues;
using vx::db::WriteTx;

// Runs SQL directly on the writer connection, outside the write helper, which lets a test place
// stamps and authors that no local write would make. The lock ends with the call, so a following
// write or extract can proceed.
void exec(vx::db::Db& db, const std::string& sql) {
  auto c = db.lock_writer();
  auto r = c->exec(sql);
  ASSERT_TRUE(r) << r.error().describe();
}

// Pads the number to twelve digits, so 42 ends in 000000000042 and the ids of non-negative numbers
// sort as text in number order.
std::string branch_id(int i) { return "00000000-0000-7000-8000-" + std::string(12 - std::to_string(i).size(), '0') + std::to_string(i); }

// Inserts the whole run in one transaction, so all its rows share one sequence number of this
// device. Each branch also brings an audit row: a count of 3 adds six rows to a full batch.
void add_branches(vx::db::Db& db, int from, int count) {
  write(db, [&](WriteTx& tx) -> vx::db::DbResult<void> {
    for (int i = from; i < from + count; ++i) {
      if (auto r = vx::db::insert_row(tx, "branches", branch_id(i), {{"name_en", std::string("b") + std::to_string(i)}}); !r)
        return r;
    }
    return {};
  });
}

TEST(RealText, IsTheShortestPlainDecimal) {
  // Very large and very small values are written out without an exponent, and negative zero keeps
  // its sign. Comparing text also lets NaN be checked, which never equals itself as a number.
  const std::pair<double, const char*> cases[] = {
      {2.0, "2"},       {2.5, "2.5"},  {0.1, "0.1"},   {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"}, {-0.0, "-0"}, {-3.25, "-3.25"}, {HUGE_VAL, "inf"},
      {-HUGE_VAL, "-inf"}, {std::nan(""), "NaN"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(real_to_text(value), text) << value;
}

TEST(VersionVectorText, ReadsOnlyObjectsOfIntegers) {
  EXPECT_EQ(parse_version_vector_text(" \t\r\n{\"a\":1,\"b\":-2} \n"), (VersionVector{{"a", 1}, {"b", -2}}));
  // When a name is repeated, the last value counts.
  EXPECT_EQ(parse_version_vector_text("{\"a\":1,\"a\":7}"), (VersionVector{{"a", 7}}));
  EXPECT_EQ(parse_version_vector_text("{}"), VersionVector{});
  // This is the largest accepted number; the list of bad texts below holds the same number plus
  // one, which must be refused and not wrap round.
  EXPECT_EQ(parse_version_vector_text("{\"a\":9223372036854775807}"), (VersionVector{{"a", INT64_MAX}}));
  for (const char* bad : {"[1]", "{\"a\":1.5}", "{\"a\":\"1\"}", "{\"a\":9223372036854775808}", "{} x", "", "3"})
    EXPECT_FALSE(parse_version_vector_text(bad)) << bad;
}

class ExtractTest : public ::testing::Test {
 protected:
  SyncStore a;
  std::int64_t base = 0;  // this device's sequence before the test's writes
  void SetUp() override {
    // A device that has no entry in the vector yet counts as being at sequence 0.
    auto vv = local_vv(a.db());
    base = vv.contains(a.device()) ? vv[a.device()] : 0;
  }
};

TEST_F(ExtractTest, NothingToSendStillGivesTheHeaderOnce) {
  int headers = 0, bodies = 0;
  BatchHeader seen;
  // The store's own vector serves as the peer's, so nothing lies above it for any origin.
  auto vv = local_vv(a.db());
  auto h = extract_delta(
      a.db(), vv, {std::nullopt, std::nullopt, BatchKind::Delta},
      [&](const BatchHeader& header) -> SyncResult<void> {
        ++headers;
        seen = header;
        return {};
      },
      [&](BatchPayload&&) -> SyncResult<void> {
        ++bodies;
        return {};
      });
  ASSERT_TRUE(h);
  EXPECT_EQ(headers, 1);
  EXPECT_EQ(bodies, 0);
  EXPECT_EQ(h->row_count, 0u);
  EXPECT_TRUE(h->covers.empty());
  // The header returned at the end is the same one the callback was given at the start.
  EXPECT_EQ(*h, seen);
  EXPECT_EQ(h->org_id, kOrgId);
  EXPECT_EQ(h->sender_device, a.device());
  // The schema version is written out here, so this line has to follow when the schema moves on.
  EXPECT_EQ(h->schema_version, 20);
  EXPECT_EQ(h->format, 1u);
}

TEST_F(ExtractTest, RangesFollowKindPeerVectorAndOptions) {
  // Three calls make three transactions, with sequences base + 1 to base + 3.
  add_branches(a.db(), 1, 1);
  add_branches(a.db(), 2, 1);
  add_branches(a.db(), 3, 1);
  const std::string me = a.device();
  const std::int64_t top = base + 3;
  struct Case {
    const char* name;
    BatchKind kind;
    std::optional<VersionVector> peer;
    std::optional<std::int64_t> upto;
    std::optional<std::string> only;
    std::optional<CoverRange> range;  // none: nothing to send
  };
  // A range leaves out its lower end and includes its upper one. In the case "delta" the peer has
  // base + 1, so base + 2 and base + 3 are sent, which makes four rows with the audit rows. An
  // upper limit beyond the newest sequence is cut back to it, and a limit equal to the lower end
  // leaves nothing. A peer that is ahead gets nothing, not a reversed range.
  const Case cases[] = {
      {"full", BatchKind::Full, std::nullopt, {}, {}, CoverRange{0, top}},
      {"full ignores vector", BatchKind::Full, VersionVector{{me, top}}, {}, {}, CoverRange{0, top}},
      {"snapshot", BatchKind::Snapshot, VersionVector{{me, top}}, {}, {}, CoverRange{0, top}},
      {"delta without vector", BatchKind::Delta, std::nullopt, {}, {}, CoverRange{0, top}},
      {"delta", BatchKind::Delta, VersionVector{{me, base + 1}}, {}, {}, CoverRange{base + 1, top}},
      {"peer lacks device", BatchKind::Delta, VersionVector{{"elsewhere", 4}}, {}, {}, CoverRange{0, top}},
      {"up to date", BatchKind::Delta, VersionVector{{me, top}}, {}, {}, std::nullopt},
      {"peer ahead", BatchKind::Delta, VersionVector{{me, top + 5}}, {}, {}, std::nullopt},
      {"upto cuts", BatchKind::Delta, VersionVector{{me, base}}, base + 2, {}, CoverRange{base, base + 2}},
      {"upto beyond", BatchKind::Delta, VersionVector{{me, base}}, top + 10, {}, CoverRange{base, top}},
      {"upto not above lower", BatchKind::Delta, VersionVector{{me, base + 2}}, base + 2, {}, std::nullopt},
      {"only this device", BatchKind::Delta, std::nullopt, {}, me, CoverRange{0, top}},
      {"only an unknown device", BatchKind::Delta, std::nullopt, {}, std::string("nobody"), std::nullopt},
  };
  // The header carries the sender's whole vector in each case, even when a limit or a single
  // device narrows what the batch covers.
  const VersionVector full = local_vv(a.db());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto batch = extract(a.db(), c.kind, c.peer, ExtractOptions{c.upto, c.only, c.kind});
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->header.kind, c.kind);
    EXPECT_EQ(batch->header.sender_vv, full);
    // With nothing to send, the origin is left out of covers altogether and there is not even an
    // empty body.
    if (!c.range) {
      EXPECT_TRUE(batch->header.covers.empty());
      EXPECT_EQ(batch->header.row_count, 0u);
      EXPECT_TRUE(batch->bodies.empty());
      continue;
    }
    ASSERT_EQ(batch->header.covers.size(), 1u);
    EXPECT_EQ(batch->header.covers.at(me), *c.range);
    std::uint64_t rows = 0;
    for (const auto& b : batch->bodies) rows += b.rows.size();
    EXPECT_EQ(rows, batch->header.row_count);
    // Each transaction wrote one new branch (and its audit row).
    EXPECT_EQ(rows, static_cast<std::uint64_t>(2 * (c.range->up_to - c.range->after)));
  }
}

// The 2000 branches and their audit rows fill one body exactly, and no empty second body may
// follow. One more branch puts two rows into a second body. Another 1999 add 3998 rows, which
// brings that second body to exactly 4000 and the batch to 8000.
TEST_F(ExtractTest, BodiesHoldAtMost4000RowsAndRepeatTheirTransactions) {
  // One transaction of 2001 branches gives 4002 rows (each with its audit row).
  add_branches(a.db(), 1, 2000);
  auto batch = extract(a.db(), BatchKind::Full);
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->header.row_count, 4000u);
  ASSERT_EQ(batch->bodies.size(), 1u);
  EXPECT_EQ(batch->bodies[0].rows.size(), 4000u);

  add_branches(a.db(), 5000, 1);
  batch = extract(a.db(), BatchKind::Full);
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->bodies.size(), 2u);
  EXPECT_EQ(batch->bodies[0].rows.size(), 4000u);
  EXPECT_EQ(batch->bodies[1].rows.size(), 2u);

  add_branches(a.db(), 6000, 1999);
  batch = extract(a.db(), BatchKind::Full);
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->bodies.size(), 2u);
  EXPECT_EQ(batch->bodies[1].rows.size(), 4000u);
  // The first big transaction's rows straddle the cut: both bodies list it once.
  const Author first{a.device(), base + 1};
  for (const BatchPayload& body : batch->bodies) {
    // The matches are counted, not just looked for, so a transaction listed twice in one body
    // fails as well as a missing one.
    int listed = 0;
    for (const TxInfo& t : body.txs) listed += (t.dev == first.first && t.seq == first.second);
    EXPECT_EQ(listed, 1);
  }
}

// A body with each row's stamps in column order and its transactions and
// blobs sorted: the format leaves those orders to the sender.
BatchPayload in_column_order(BatchPayload body) {
  for (RowChange& row : body.rows)
    std::ranges::sort(row.cols, [](const ColChange& x, const ColChange& y) { return x.col < y.col; });
  // Only the orders inside a row and the lists of transactions and blobs are evened out. The rows
  // stay as they came, so a comparison still checks their order and the point where the bodies are
  // cut.
  std::ranges::sort(body.txs, [](const TxInfo& x, const TxInfo& y) { return std::tie(x.dev, x.seq) < std::tie(y.dev, y.seq); });
  std::ranges::sort(body.blobs);
  return body;
}

TEST_F(ExtractTest, AWholeBatchWalksTheClockTableAndSendsWhatTheOriginRangesSelect) {
  // Two bodies' worth of rows, some changed again later and some stamped by
  // other origins: one within its known sequence, one past it, one unknown.
  add_branches(a.db(), 1, 2100);
  // This second transaction stamps four existing branches again, near both ends of the run, so
  // rows of one table carry different sequences.
  write(a.db(), [&](WriteTx& tx) -> vx::db::DbResult<void> {
    for (int i : {1, 1999, 2000, 2100})
      if (auto r = vx::db::update_row(tx, "branches", branch_id(i), {{"name_ar", std::string("فرع")}}); !r)
        return std::unexpected(r.error());
    return {};
  });
  const std::string hlc = "00000000000000000000000000000001";
  // The values are table, row, column, clock, origin device and sequence. OR REPLACE is there
  // because a stamp for the same row and column may already exist.
  exec(a.db(), "INSERT OR REPLACE INTO sync_clock VALUES ('branches', '" + branch_id(2000) + "', 'address', '" + hlc +
                   "', 'dev-x', 7), ('branches', '" + branch_id(1500) + "', 'phone', '" + hlc +
                   "', 'dev-x', 9), ('branches', 'only-unknown', 'name_en', '" + hlc + "', 'dev-w', 1)");
  exec(a.db(), "INSERT INTO sync_tx VALUES ('dev-x', 7, 'user-1', '{\"dev-x\":7}')");
  // This entry makes 7 the highest known sequence of dev-x. The stamp with 9 therefore lies
  // outside the range, and dev-w, which has no entry, gets no range at all.
  exec(a.db(), "INSERT INTO sync_vv VALUES ('dev-x', 7)");

  auto whole = extract(a.db(), BatchKind::Full);
  // Ranges from below every origin's first sequence: the same stamps, read
  // through the origin index.
  auto ranged = extract(a.db(), BatchKind::Delta, VersionVector{{a.device(), -1}, {"dev-x", -1}});
  ASSERT_TRUE(whole);
  ASSERT_TRUE(ranged);
  EXPECT_EQ(whole->header.covers.at("dev-x"), (CoverRange{0, 7}));
  EXPECT_FALSE(whole->header.covers.contains("dev-w"));
  // The sum is 2100 branches, their 2100 audit rows and 4 audit rows of the update. The changed
  // branches are not counted twice, since a row travels once with all its selected stamps.
  EXPECT_EQ(whole->header.row_count, 4204u);  // with the audit rows of the changes
  // The headers are compared by row count alone, because the two calls differ in kind and in where
  // their ranges start.
  EXPECT_EQ(ranged->header.row_count, whole->header.row_count);
  ASSERT_EQ(whole->bodies.size(), 2u);
  ASSERT_EQ(ranged->bodies.size(), whole->bodies.size());
  for (std::size_t i = 0; i < whole->bodies.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(in_column_order(whole->bodies[i]), in_column_order(ranged->bodies[i]));
  }
  bool stamped_by_x = false;
  for (const BatchPayload& body : whole->bodies)
    for (const RowChange& row : body.rows) {
      EXPECT_NE(row.id, "only-unknown");
      for (const ColChange& c : row.cols) {
        // Branch 1500 itself is sent for its own stamps, but the stamp past the known sequence
        // must not go with it.
        EXPECT_FALSE(c.dev == "dev-x" && c.seq == 9) << row.id;
        stamped_by_x = stamped_by_x || (c.dev == "dev-x" && c.seq == 7 && row.id == branch_id(2000));
      }
    }
  EXPECT_TRUE(stamped_by_x);
}

TEST_F(ExtractTest, RowValuesHeadersAndTransactions) {
  const std::string blob_sha(64, 'a');
  // All five inserts form transaction base + 1; the deletion below is a transaction of its own.
  write(a.db(), [&](WriteTx& tx) -> vx::db::DbResult<void> {
    if (auto r = vx::db::insert_row(tx, "branches", branch_id(1), {{"name_en", std::string("Main")}, {"is_default", 1.0}}); !r)
      return r;
    if (auto r = vx::db::insert_row(tx, "branches", branch_id(2), {{"name_en", std::string("Gone")}}); !r) return r;
    if (auto r = vx::db::insert_row(tx, "attachments", branch_id(3),
                                    {{"sha256", blob_sha}, {"mime", std::string("image/png")}, {"size_bytes", std::int64_t{3}}});
        !r)
      return r;
    if (auto r = vx::db::insert_row(tx, "attachments", branch_id(4),
                                    {{"sha256", blob_sha}, {"mime", std::string("image/png")}, {"size_bytes", std::int64_t{3}},
                                     {"preview_sha256", std::string(64, 'b')}});
        !r)
      return r;
    return vx::db::insert_row(tx, "print_log", branch_id(5),
                              {{"doc_kind", std::string("test")}, {"language", std::string("en")},
                               {"paper", std::string("A4")}, {"output", std::string("pdf")}});
  });
  write(a.db(), [&](WriteTx& tx) { return vx::db::soft_delete_row(tx, "branches", branch_id(2)); });
  // Shapes no local write makes: a REAL, a creation clock, a column named in
  // another case, a row gone from its table, an unreadable and a missing author.
  raw_write(a.db(), "UPDATE branches SET is_default = 2.5 WHERE id = '" + branch_id(1) + "'");
  // The stamp names a column that the table does not have, so no value can be read for it.
  exec(a.db(), "INSERT INTO sync_clock VALUES ('branches', '" + branch_id(1) +
                   "', '#c', '00000000000000000000000000000001', 'dev-x', 7)");
  exec(a.db(), "INSERT INTO sync_clock VALUES ('branches', '" + branch_id(1) +
                   "', 'Name_en', '00000000000000000000000000000001', 'dev-y', 8)");
  exec(a.db(), "INSERT INTO sync_clock VALUES ('branches', 'no-such-row', 'name_en', "
               "'00000000000000000000000000000001', 'dev-z', 9)");
  // The author's vector is a JSON array and not an object, which makes it unreadable. dev-y gets
  // no author row at all.
  exec(a.db(), "INSERT INTO sync_tx VALUES ('dev-x', 7, 'user-1', '[1, 2]')");
  // Without these entries the stamps of the three origins would fall outside every range and not
  // be sent.
  exec(a.db(), "INSERT INTO sync_vv VALUES ('dev-x', 7), ('dev-y', 8), ('dev-z', 9)");

  auto batch = extract(a.db(), BatchKind::Full);
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->bodies.size(), 1u);
  const BatchPayload& body = batch->bodies[0];
  // The pointers returned by these lookups point into the batch, which must outlive them and stay
  // unchanged.
  auto find = [&](const std::string& tbl, const std::string& id) -> const RowChange* {
    for (const RowChange& r : body.rows)
      if (r.tbl == tbl && r.id == id) return &r;
    return nullptr;
  };
  auto col = [](const RowChange& r, const std::string& name) -> const ColChange* {
    for (const ColChange& c : r.cols)
      if (c.col == name) return &c;
    return nullptr;
  };

  const RowChange* main = find("branches", branch_id(1));
  ASSERT_TRUE(main);
  for (const char* name : {"is_default", "name_en", "#c", "Name_en"}) ASSERT_TRUE(col(*main, name)) << name;
  // A REAL is carried as its plain decimal text, not as a number.
  EXPECT_EQ(col(*main, "is_default")->val, SyncValue{std::string("2.5")});
  EXPECT_EQ(col(*main, "name_en")->val, SyncValue{std::string("Main")});
  EXPECT_EQ(col(*main, "#c")->val, SyncValue{});
  // Column names are matched with their case, so this stamp is sent with a null value although
  // name_en has one.
  EXPECT_EQ(col(*main, "Name_en")->val, SyncValue{});
  ASSERT_EQ(main->header.size(), 4u);
  EXPECT_EQ(main->header[0], (std::pair<std::string, SyncValue>{"org_id", std::string(kOrgId)}));
  EXPECT_EQ(main->header[3].first, "created_by_device");

  const RowChange* gone = find("branches", branch_id(2));
  // A softly deleted row is still sent, with the deletion as an ordinary column value.
  ASSERT_TRUE(gone);
  ASSERT_TRUE(col(*gone, "deleted_at"));
  EXPECT_TRUE(std::holds_alternative<std::int64_t>(col(*gone, "deleted_at")->val));

  // The clock entry outlived its row, so the row is named in the batch but has neither header nor
  // columns.
  const RowChange* missing = find("branches", "no-such-row");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->header.empty());
  EXPECT_TRUE(missing->cols.empty());

  // Attachments list their blobs once; an absent preview adds nothing.
  EXPECT_EQ(body.blobs, (std::vector<std::string>{blob_sha, std::string(64, 'b')}));
  const RowChange* att = find("attachments", branch_id(3));
  ASSERT_TRUE(att);
  ASSERT_EQ(att->header.size(), 8u);  // the four creation columns, then the immutable ones
  EXPECT_EQ(att->header[4].first, "sha256");
  // The missing preview keeps its place in the header as null, though it adds no blob.
  EXPECT_EQ(att->header[7], (std::pair<std::string, SyncValue>{"preview_sha256", SyncValue{}}));

  const RowChange* log = find("print_log", branch_id(5));
  ASSERT_TRUE(log);
  // A print_log row has a single stamp for the whole row, under the name "*" and without a value;
  // its contents travel in the header.
  ASSERT_EQ(log->cols.size(), 1u);
  EXPECT_EQ(log->cols[0].col, "*");
  EXPECT_EQ(log->cols[0].val, SyncValue{});
  // The id is already carried by the row itself and is not repeated among the header columns.
  for (const auto& [name, value] : log->header) EXPECT_NE(name, "id");
  EXPECT_EQ(log->header.size(), 20u);  // the nine standard columns and eleven of its own

  auto tx = [&](const std::string& dev, std::int64_t seq) -> const TxInfo* {
    for (const TxInfo& t : body.txs)
      if (t.dev == dev && t.seq == seq) return &t;
    return nullptr;
  };
  ASSERT_TRUE(tx(a.device(), base + 1));
  EXPECT_EQ(tx(a.device(), base + 1)->vv.at(a.device()), base + 1);
  ASSERT_TRUE(tx("dev-x", 7));
  EXPECT_EQ(tx("dev-x", 7)->user, std::optional<std::string>("user-1"));
  // The unreadable vector becomes an empty one, while the user beside it is kept.
  EXPECT_TRUE(tx("dev-x", 7)->vv.empty());
  ASSERT_TRUE(tx("dev-y", 8));
  EXPECT_EQ(tx("dev-y", 8)->user, std::nullopt);
  // Without an author row the transaction has no user, and its vector holds just its own position.
  EXPECT_EQ(tx("dev-y", 8)->vv, (VersionVector{{"dev-y", 8}}));
  EXPECT_FALSE(tx("dev-z", 9));  // only a gone row carried it
  int own = 0;
  for (const TxInfo& t : body.txs) own += (t.dev == a.device() && t.seq == base + 1);
  EXPECT_EQ(own, 1);
}

TEST_F(ExtractTest, AnUnknownTableFailsAsInternal) {
  auto c = a.db().lock_reader();
  BatchPayload body;
  TxSet txs;
  // Called directly, because sync_clock is a table of the store's own bookkeeping and not one
  // whose rows are sent. The error must come before anything is added to the body.
  auto r = extract_transactions(*c, RowGroup{"sync_clock", "x", {}}, body, txs);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), SyncErrorKind::Internal);
  EXPECT_EQ(r.error().text(), "unknown table sync_clock");
  EXPECT_TRUE(body.rows.empty());
}

TEST_F(ExtractTest, CallbackFailuresEndTheExtraction) {
  add_branches(a.db(), 1, 1);
  int bodies = 0;
  // The header callback comes first, so its failure ends the call before a body is handed over,
  // and the caller gets that same error back.
  auto h = extract_delta(
      a.db(), std::nullopt, {}, [](const BatchHeader&) -> SyncResult<void> { return std::unexpected(SyncError::cancelled()); },
      [&](BatchPayload&&) -> SyncResult<void> {
        ++bodies;
        return {};
      });
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().kind(), SyncErrorKind::Cancelled);
  EXPECT_EQ(bodies, 0);
  // Now the header is accepted and the body callback fails, which must come back unchanged too.
  h = extract_delta(
      a.db(), std::nullopt, {}, [](const BatchHeader&) -> SyncResult<void> { return {}; },
      [](BatchPayload&&) -> SyncResult<void> { return std::unexpected(SyncError::io({})); });
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().kind(), SyncErrorKind::Io);
  // The reading connection is left outside any transaction.
  EXPECT_FALSE(a.db().lock_reader()->in_transaction());
}

TEST_F(ExtractTest, NoOrganisationIsRefused) {
  exec(a.db(), "UPDATE local_device SET org_id = NULL");
  auto batch = extract(a.db(), BatchKind::Full);
  ASSERT_FALSE(batch);
  // The refusal comes from the database layer and is passed on inside the sync error.
  ASSERT_TRUE(batch.error().db_error());
  EXPECT_EQ(batch.error().db_error()->kind(), vx::db::DbErrorKind::Forbidden);
  EXPECT_EQ(batch.error().db_error()->text(), "no organization");
}

TEST_F(ExtractTest, RunsWhileAnotherThreadHoldsAWriteTransaction) {
  add_branches(a.db(), 1, 1);
  // The first promise tells that the insert has been made, and the second keeps that transaction
  // open until the extraction is over.
  std::promise<void> inside, release;
  std::thread writer([&] {
    write(a.db(), [&](WriteTx& tx) -> vx::db::DbResult<void> {
      auto r = vx::db::insert_row(tx, "branches", branch_id(2), {});
      inside.set_value();
      release.get_future().wait();
      return r;
    });
  });
  inside.get_future().wait();
  auto batch = extract(a.db(), BatchKind::Full);
  // The writer must be released before the join, or both threads would wait for ever. The result
  // is checked only after the join, because an ASSERT that returned earlier would destroy a
  // running thread object and end the program.
  release.set_value();
  writer.join();
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->header.row_count, 2u);  // the branch and its audit row; not the open write
}

}  // namespace
}  // namespace vx::sync
