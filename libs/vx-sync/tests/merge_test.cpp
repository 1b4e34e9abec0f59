/*
 * Checks how changes made on two devices are merged, from single comparisons up to whole batches.
 * Many tests give two stores the same base row, write to each separately, carry the changes across
 * by extract and apply, and then compare the report, the row or a dump of the whole registry.
 * Others bypass extraction and pass hand-made rows, chunks, clocks or apply state to the merge
 * functions, which lets them fix exact times, devices and sequence numbers. Order matters
 * throughout: the later of two writes has the newer clock, and a write is concurrent only while
 * its author has not yet received the other one.
 */
#include "vx/sync/merge.hpp"

#include <gtest/gtest.h>

#include "sync_stores.hpp"

namespace vx::sync {
namespace {

using namespace vx::sync::testing;
using vx::db::WriteTx;

// Both stores use this one id, so that writes made apart meet on the same row.
const std::string kMergedRow = "0194a000-0000-7000-8000-0000000000aa";

// Takes the longer way: extracts against the receiver's vector, seals the batch and applies the
// sealed form. The report comes back as JSON text and a failure as its description, so a caller
// searching for a piece of the report fails in either case.
std::string sent(SyncStore& from, SyncStore& to, BatchKind kind = BatchKind::Full) {
  auto batch = extract(from.db(), kind, local_vv(to.db()));
  if (!batch) return "extract failed";
  auto sealed = seal(*batch);
  if (!sealed) return "seal failed";
  auto o = apply_sealed(to.db(), *sealed);
  if (!o.result) return describe(o);
  return apply_report_to_json(*o.result).dump();
}

// Extracts without the receiver's vector and applies the batch unsealed, so changes the receiver
// already holds can arrive again; several tests rely on that to show that a repeat does nothing. A
// failed apply is recorded here and yields an empty report, whose zero counts would satisfy a
// caller that expects zeros, so the failure noted here is the one to read first.
ApplyReport send(SyncStore& from, SyncStore& to) {
  auto batch = extract(from.db(), BatchKind::Full);
  EXPECT_TRUE(batch);
  auto o = apply_batch(to.db(), *batch);
  EXPECT_TRUE(o.result) << describe(o);
  return o.result ? *o.result : ApplyReport{};
}

// Goes through update_row inside a write transaction, not plain SQL, so the change gets the column
// clocks that merging depends on. The lambda drops update_row's value and passes on just its
// error.
void set_branch(SyncStore& s, const vx::db::ColumnValues& values) {
  write(s.db(), [&](WriteTx& tx) -> vx::db::DbResult<void> {
    auto r = vx::db::update_row(tx, "branches", kMergedRow, values);
    if (!r) return std::unexpected(r.error());
    return {};
  });
}

// Returns the value in the dump notation of the test helpers: text appears as t'...' and a null as
// NULL, which is why the expected strings below carry that prefix.
std::string branch(SyncStore& s, const std::string& column) {
  return query_text(s.db(), "SELECT \"" + column + "\" FROM branches WHERE id = '" + kMergedRow + "'");
}

TEST(LostValueJson, HasItsOwnEscapes) {
  const std::pair<SyncValue, const char*> cases[] = {
      {SyncValue{}, "null"},
      {SyncValue{std::int64_t{-5}}, "-5"},
      {SyncValue{std::string("a\"b")}, "\"a\\\"b\""},
      {SyncValue{std::string("\\\b\t\n\f\r\x01\x7f\xc3\xa9")}, "\"\\\\\\b\\t\\n\\f\\r\\u0001\x7f\xc3\xa9\""},
      {SyncValue{std::vector<std::uint8_t>{0x01, 0xab, 0xff}}, "\"01abff\""},
      {SyncValue{std::string()}, "\"\""},
      {SyncValue{std::vector<std::uint8_t>{}}, "\"\""},
  };
  for (const auto& [value, json] : cases) EXPECT_EQ(lost_value_json(value), json);
}

// Reals are compared through their text form, so 2.0 equals the text "2", while the integer 2 does
// not. Bytes never match text here even when the content is the same, as with "ab".
TEST(ValueEquality, NeedsTheSameKind) {
  EXPECT_TRUE(sync_values_equal(SyncValue{}, SyncValue{}));
  EXPECT_TRUE(sync_values_equal(SyncValue{std::string("2")}, SyncValue{real_to_text(2.0)}));
  EXPECT_FALSE(sync_values_equal(SyncValue{std::string("ab")}, SyncValue{std::vector<std::uint8_t>{'a', 'b'}}));
  EXPECT_FALSE(sync_values_equal(SyncValue{std::int64_t{2}}, SyncValue{std::string("2")}));
}

// GoogleTest builds a new fixture for each test, so both stores start fresh and no clock or vector
// carries over from one test to the next.
class MergeTest : public ::testing::Test {
 protected:
  SyncStore a;
  SyncStore b;
};

TEST_F(MergeTest, ConcurrencyComesFromTheAuthorsVectors) {
  auto conn = a.db().lock_writer();
  ApplyState s;
  s.body_txs[{"A", 3}] = TxInfo{"A", 3, std::nullopt, {}};                   // lacks B
  // B had seen A only up to 2, so A's write 3 was unknown to it, and A's own vector has no entry
  // for B. Neither saw the other, which makes the pair concurrent. C below differs just in having
  // seen A up to 3, and that is enough to make its write a successor.
  s.body_txs[{"B", 5}] = TxInfo{"B", 5, std::nullopt, {{"A", 2}}};
  s.body_txs[{"C", 5}] = TxInfo{"C", 5, std::nullopt, {{"A", 3}}};
  s.body_txs[{"D", 0}] = TxInfo{"D", 0, std::nullopt, {}};
  struct Case {
    Author incoming, local;
    bool concurrent;
  };
  const Case cases[] = {
      {{"A", 3}, {"B", 5}, true},
      {{"A", 3}, {"C", 5}, false},  // the local author had seen A's write
      {{"A", 3}, {"A", 9}, false},  // one device
      {{"A", 3}, {"X", 1}, false},  // an author nobody knows
      {{"A", 3}, {"D", 0}, false},  // sequence 0 counts as seen
  };
  for (const Case& c : cases) {
    auto r = is_concurrent(s, *conn, c.incoming, c.local);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.concurrent) << c.incoming.first << " vs " << c.local.first;
  }
  // An unreadable vector in sync_tx makes its author unknown, and is cached.
  ASSERT_TRUE(conn->exec("INSERT INTO sync_tx VALUES ('E', 1, NULL, '[1]')"));
  // E is not among the transactions in body_txs, so its vector has to come from the table through
  // the connection. The text [1] is valid JSON but maps no device to a sequence.
  EXPECT_EQ(*is_concurrent(s, *conn, {"A", 3}, {"E", 1}), false);
  EXPECT_TRUE(s.vv_cache.contains(Author{"E", 1}));
  EXPECT_FALSE(s.vv_cache.at(Author{"E", 1}));
}

TEST_F(MergeTest, DifferentColumnsOfOneRowBothWin) {
  write(a.db(), [&](WriteTx& tx) { return vx::db::insert_row(tx, "branches", kMergedRow, {{"name_en", std::string("Main")}}); });
  send(a, b);
  // Neither device has seen the other's write here, yet each column has its own clock, so name_en
  // and phone never compete and no conflict is counted.
  set_branch(a, {{"name_en", std::string("A name")}});
  set_branch(b, {{"phone", std::string("0123")}});
  const ApplyReport to_b = send(a, b);
  EXPECT_EQ(to_b.conflicts, 0u);
  send(b, a);
  EXPECT_EQ(dump_registry(a.db()), dump_registry(b.db()));
  EXPECT_EQ(branch(a, "name_en"), "t'A name'");
  EXPECT_EQ(branch(a, "phone"), "t'0123'");
  // The row's metadata follows its newest column clock: B's later write.
  EXPECT_EQ(branch(a, "updated_by_device"), "t'" + b.device() + "'");
}

TEST_F(MergeTest, AConcurrentLoserIsKeptOnceUnderOneIdOnEveryDevice) {
  write(a.db(), [&](WriteTx& tx) { return vx::db::insert_row(tx, "branches", kMergedRow, {{"name_en", std::string("Main")}}); });
  send(a, b);
  set_branch(a, {{"name_en", std::string("From A")}});
  set_branch(b, {{"name_en", std::string("From B")}});  // later: B's clock wins
  // Both batches leave before either arrives, so each side meets the other's write.
  auto from_a = extract(a.db(), BatchKind::Full);
  auto from_b = extract(b.db(), BatchKind::Full);
  ASSERT_TRUE(from_a && from_b);
  auto at_a = apply_batch(a.db(), *from_b);
  ASSERT_TRUE(at_a.result) << describe(at_a);
  EXPECT_EQ(at_a.result->conflicts, 1u);
  EXPECT_EQ(branch(a, "name_en"), "t'From B'");
  auto at_b = apply_batch(b.db(), *from_a);
  ASSERT_TRUE(at_b.result) << describe(at_b);
  EXPECT_EQ(at_b.result->conflicts, 1u);  // B keeps the incoming older value in the log
  EXPECT_EQ(branch(b, "name_en"), "t'From B'");
  // The id is part of the comparison because each device writes the log entry by itself: A when
  // its value is replaced, B when it turns down the incoming one. With differing ids the exchange
  // below would leave two entries for one loss, and the count of 1 would fail.
  const std::string lost = "SELECT id || ' ' || field || ' ' || old_value || ' ' || source FROM audit_log WHERE op = 'conflict_lost'";
  EXPECT_EQ(query_text(a.db(), lost), query_text(b.db(), lost));
  // The old value is kept in its JSON form, hence the quotes around From A.
  EXPECT_NE(query_text(a.db(), lost).find("name_en \"From A\" sync"), std::string::npos);
  // Met again, the same loss writes nothing and counts nothing.
  EXPECT_EQ(send(a, b).conflicts, 0u);
  EXPECT_EQ(send(b, a).conflicts, 0u);
  EXPECT_EQ(query_int(a.db(), "SELECT count(*) FROM audit_log WHERE op = 'conflict_lost'"), 1);
  EXPECT_EQ(dump_registry(a.db()), dump_registry(b.db()));
}

TEST_F(MergeTest, AnAuthorFromAnEarlierChunkIsFoundInSyncTx) {
  write(a.db(), [&](WriteTx& tx) { return vx::db::insert_row(tx, "branches", kMergedRow, {{"name_en", std::string("Main")}}); });
  send(a, b);
  set_branch(a, {{"name_en", std::string("From A")}});
  set_branch(b, {{"name_en", std::string("From B")}});
  auto from_b = extract(b.db(), BatchKind::Full);
  ASSERT_TRUE(from_b);
  // The transactions travel alone in a first chunk; the rows follow without them.
  BatchPayload txs_only;
  txs_only.txs = std::move(from_b->bodies[0].txs);
  from_b->bodies[0].txs.clear();
  // The chunk with the transactions must come first, since the rows that follow are judged by the
  // vectors in it.
  from_b->bodies.insert(from_b->bodies.begin(), std::move(txs_only));
  auto at_a = apply_batch(a.db(), *from_b);
  ASSERT_TRUE(at_a.result) << describe(at_a);
  // An author that cannot be found counts as not concurrent, so if the first chunk's transactions
  // were forgotten by the time the rows are applied, this would be 0 and A's value would vanish
  // without a log entry.
  EXPECT_EQ(at_a.result->conflicts, 1u);
}

TEST_F(MergeTest, EqualValuesNeverLose) {
  write(a.db(), [&](WriteTx& tx) { return vx::db::insert_row(tx, "branches", kMergedRow, {{"name_en", std::string("Main")}}); });
  send(a, b);
  set_branch(a, {{"name_en", std::string("Same")}});
  set_branch(b, {{"name_en", std::string("Same")}});
  // B wrote last, so its clock is the newer one. The column is applied for the sake of that clock
  // although its value stays the same.
  const ApplyReport at_a = send(b, a);
  EXPECT_EQ(at_a.conflicts, 0u);
  EXPECT_EQ(at_a.fields, 1u);  // the newer clock still wins
  // A now holds B's clock for the column, so what it sends back is not newer than what B has.
  EXPECT_EQ(send(a, b).fields, 0u);
}

TEST_F(MergeTest, DeletionAndRestoreMergeLikeAnyColumn) {
  write(a.db(), [&](WriteTx& tx) { return vx::db::insert_row(tx, "branches", kMergedRow, {}); });
  send(a, b);
  write(a.db(), [&](WriteTx& tx) { return vx::db::soft_delete_row(tx, "branches", kMergedRow); });
  send(a, b);
  EXPECT_NE(branch(b, "deleted_at"), "NULL");
  // B restores the row after it has received the deletion, so the null in deleted_at is the later
  // write and wins on A like any other column value.
  write(b.db(), [&](WriteTx& tx) { return vx::db::restore_row(tx, "branches", kMergedRow); });
  send(b, a);
  EXPECT_EQ(branch(a, "deleted_at"), "NULL");
  EXPECT_EQ(dump_registry(a.db()), dump_registry(b.db()));
}

TEST_F(MergeTest, MissingRowsAreInsertedWholeOrNotAtAll) {
  const std::int64_t now = vx::platform::now_unix_ms();
  const std::string h = hlc_at(now);
  const std::vector<std::pair<std::string, SyncValue>> header = {{"org_id", std::string(kOrgId)},
                                                                 {"created_at", std::int64_t{1000}},
                                                                 {"created_by_user", std::string("u-1")},
                                                                 {"created_by_device", std::string("dev-r")}};
  // Wraps one hand-made row in a delta from dev-r and applies it to B, so that each call tests a
  // single row shape.
  auto apply_one = [&](RowChange row) {
    BatchPayload body;
    body.rows.push_back(std::move(row));
    return apply_chunks(b.db(), BatchHeader{1, 20, kOrgId, BatchKind::Delta, "dev-r", {}, {}, now, 1}, {body}, now);
  };
  // A header without columns, and then one with just the creation clock, are both accepted but
  // create no row. The clock table must stay empty too, or a clock would remain for a row that
  // does not exist.
  auto o = apply_one(RowChange{"branches", kMergedRow, header, {}});
  ASSERT_TRUE(o.result) << describe(o);
  o = apply_one(RowChange{"branches", kMergedRow, header, {{"#c", SyncValue{}, h, "dev-r", 1}}});
  ASSERT_TRUE(o.result) << describe(o);
  EXPECT_EQ(query_int(b.db(), "SELECT count(*) FROM branches"), 0);
  EXPECT_EQ(query_int(b.db(), "SELECT count(*) FROM sync_clock WHERE tbl = 'branches'"), 0);

  o = apply_one(RowChange{"branches", kMergedRow, header, {{"name_en", std::string("New"), h, "dev-r", 1}}});
  ASSERT_TRUE(o.result) << describe(o);
  EXPECT_EQ(o.result->created, 1u);
  EXPECT_EQ(o.result->changed, 1u);
  EXPECT_EQ(o.result->fields, 1u);
  // The created_ fields come from the header, whereas updated_at, updated_by_device and hlc come
  // from the clock of name_en. As h was made from now, updated_at is now and not the header's
  // 1000.
  EXPECT_EQ(dump_query(*b.db().lock_reader(),
                       "SELECT name_en, created_at, created_by_user, created_by_device, updated_at, updated_by_device, "
                       "hlc FROM branches"),
            "name_en=t'New' created_at=i1000 created_by_user=t'u-1' created_by_device=t'dev-r' updated_at=i" +
                std::to_string(now) + " updated_by_device=t'dev-r' hlc=t'" + h + "' \n");

  struct Refused {
    const char* name;
    RowChange row;
    const char* code;
  };
  // The branches row exists by this point, so the header is checked for a present row as well as
  // for a new one. A missing org is refused like a foreign one. The header holding name_en also
  // lacks an org but gives sync_corrupt, so the unknown header column is what gets reported.
  const Refused refused[] = {
      {"header without org", RowChange{"branches", kMergedRow, {{"created_at", std::int64_t{1}}}, {{"name_en", SyncValue{}, h, "d", 1}}},
       "sync_other_org"},
      {"empty header", RowChange{"branches", kMergedRow, {}, {{"name_en", SyncValue{}, h, "d", 1}}}, "sync_other_org"},
      {"another org", RowChange{"branches", kMergedRow, {{"org_id", std::string("other")}}, {}}, "sync_other_org"},
      {"not a header column", RowChange{"branches", kMergedRow, {{"name_en", std::string("x")}}, {}}, "sync_corrupt"},
      {"immutable column change",
       RowChange{"org_settings", kMergedRow, header, {{"key", std::string("k"), h, "d", 1}}}, "sync_corrupt"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    auto out = apply_one(r.row);
    ASSERT_FALSE(out.result);
    EXPECT_EQ(std::string(out.detail->code_text()), r.code);
  }
}

TEST_F(MergeTest, TheEarliestCreationHeaderPrevailsWithItsClockStampedLocally) {
  write(b.db(), [&](WriteTx& tx) { return vx::db::insert_row(tx, "branches", kMergedRow, {{"name_en", std::string("B")}}); });
  const std::int64_t created = query_int(b.db(), "SELECT created_at FROM branches");
  const std::int64_t now = vx::platform::now_unix_ms();
  // Headers are ordered by creation time and then by device. With equal times the device decides:
  // B's id with a z appended sorts after it, and its first 8 characters sort before it, provided
  // the id is longer than that.
  const std::string bigger = b.device() + "z";
  const std::string smaller = b.device().substr(0, 8);  // a prefix sorts first
  auto apply_one = [&](std::int64_t at, const std::string& dev, std::vector<ColChange> cols = {}) {
    BatchPayload body;
    body.rows.push_back(RowChange{"branches",
                                  kMergedRow,
                                  {{"org_id", std::string(kOrgId)},
                                   {"created_at", at},
                                   {"created_by_user", std::string("u-9")},
                                   {"created_by_device", dev}},
                                  std::move(cols)});
    auto o = apply_chunks(b.db(), BatchHeader{1, 20, kOrgId, BatchKind::Delta, "dev-r", {}, {}, now, 1}, {body}, now);
    EXPECT_TRUE(o.result) << describe(o);
    return o.result ? *o.result : ApplyReport{};
  };
  // The column name #c stands for the row's creation header in the clock table; its origin shows
  // who stamped it.
  const std::string creation = "SELECT origin_device FROM sync_clock WHERE tbl = 'branches' AND col = '#c'";
  // Later and no creation clock yet: the local header stays and gets its clock.
  ApplyReport r = apply_one(created, bigger);
  EXPECT_EQ(r.changed, 0u);
  EXPECT_EQ(branch(b, "created_by_device"), "t'" + b.device() + "'");
  // The batch came from dev-r with no creation clock of its own, so the stamp is B's.
  EXPECT_EQ(query_text(b.db(), creation), "t'" + b.device() + "'");
  const std::string first_stamp = query_text(b.db(), "SELECT hlc FROM sync_clock WHERE col = '#c'");
  // Later again with the clock there: nothing.
  apply_one(created + 5, bigger);
  EXPECT_EQ(query_text(b.db(), "SELECT hlc FROM sync_clock WHERE col = '#c'"), first_stamp);
  // Same time, smaller device: its header prevails, counted as no change.
  r = apply_one(created, smaller);
  EXPECT_EQ(r.changed, 0u);
  EXPECT_EQ(branch(b, "created_by_device"), "t'" + smaller + "'");
  EXPECT_EQ(branch(b, "created_by_user"), "t'u-9'");
  // The header changed without an incoming clock for it, so B stamps it anew; the old stamp would
  // belong to the header just replaced.
  EXPECT_NE(query_text(b.db(), "SELECT hlc FROM sync_clock WHERE col = '#c'"), first_stamp);
  // The local stamp of an apply is recorded as this device's transaction.
  EXPECT_EQ(query_int(b.db(), "SELECT count(*) FROM sync_tx WHERE origin_device = '" + b.device() +
                                  "' AND origin_seq = (SELECT origin_seq FROM sync_clock WHERE col = '#c')"),
            1);
  // An incoming creation clock is taken only when strictly newer.
  apply_one(created, smaller, {{"#c", SyncValue{}, hlc_at(now + 1000), "dev-r", 3}});
  EXPECT_EQ(query_text(b.db(), creation), "t'dev-r'");
  // The header is the same as in the call before, so just the clocks compete: now + 1000 is
  // stored, now is older, and dev-s does not replace dev-r.
  apply_one(created, smaller, {{"#c", SyncValue{}, hlc_at(now), "dev-s", 3}});
  EXPECT_EQ(query_text(b.db(), creation), "t'dev-r'");
}

TEST_F(MergeTest, OneLocalStampServesEveryLocalWriteOfAnApply) {
  write(a.db(), [&](WriteTx& tx) { return vx::db::insert_row(tx, "branches", kMergedRow, {{"name_en", std::string("Main")}}); });
  send(a, b);
  set_branch(a, {{"name_en", std::string("From A"), }, {"phone", std::string("1")}});
  set_branch(b, {{"name_en", std::string("From B")}, {"phone", std::string("2")}});
  const ApplyReport r = send(b, a);
  // Two columns lose in a single apply, so A writes two log rows, which gives the next check more
  // than one local write to compare.
  EXPECT_EQ(r.conflicts, 2u);
  // The clock and sequence are joined per log column; if each loss took a stamp of its own, there
  // would be at least two distinct values.
  EXPECT_EQ(query_int(a.db(), "SELECT count(DISTINCT hlc || origin_seq) FROM sync_clock WHERE tbl = 'audit_log' AND "
                              "row_id IN (SELECT id FROM audit_log WHERE op = 'conflict_lost')"),
            1);
}

// A row's clocks are read in one query and written held back, many to a
// statement; the newest of them, which the row's metadata follows, must be the
// entry the store itself sorts first by clock (ties to the column first in key
// order).
TEST_F(MergeTest, HeldClocksAreWrittenAsInOrderAndARowsNewestIsTheStoresFirstByClock) {
  struct Entry {
    std::string col;
    // Used both as the clock's time and as the sequence number, so an expected entry can be
    // recognised by one number.
    int at;
    std::string dev;
  };
  struct Case {
    const char* what;
    std::vector<Entry> before, written;
  };
  std::vector<Entry> many;
  // Gives c100 to c169 the time 50, except c167 with 90. The stored entry has 60, so the right
  // answer sits near the end of the list and is missed if the later changes are not looked at.
  for (int i = 0; i < 70; ++i) many.push_back({"c" + std::to_string(100 + i), 50 + (i == 67 ? 40 : 0), "w"});
  // The expected winners, in order: a from y, as a sorts before b at time 5; the stored a, for the
  // same reason at 7; a at 3, since b was written at 9 and then again at 2; b at 4, once a has
  // dropped from 9 to 1; a at 2, with the 99 of #c ignored; and c167 at 90.
  const Case cases[] = {
      {"a tie among stored entries", {{"b", 5, "x"}, {"a", 5, "y"}, {"c", 4, "z"}}, {{"d", 1, "w"}}},
      {"a written entry ties with a stored one", {{"a", 7, "x"}}, {{"b", 7, "w"}}},
      {"the last change of a column stays", {{"a", 3, "x"}}, {{"b", 9, "w"}, {"b", 2, "v"}}},
      {"an older entry written over the newest", {{"a", 9, "x"}, {"b", 4, "y"}}, {{"a", 1, "w"}}},
      {"the creation clock never counts", {{"#c", 99, "x"}, {"a", 2, "y"}}, {{"b", 1, "w"}}},
      {"more changes than one statement writes", {{"a", 60, "x"}}, many},
  };
  auto conn = a.db().lock_writer();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string row_id = "row-" + std::to_string(++n);
    auto changes = [](const std::vector<Entry>& entries) {
      std::vector<ColChange> out;
      for (const Entry& e : entries) out.push_back(ColChange{e.col, {}, hlc_at(e.at), e.dev, e.at});
      return out;
    };
    // The pointers refer into the list passed in, so it must outlive them; written does, as a
    // local of the loop body.
    auto pointers = [](const std::vector<ColChange>& list) {
      std::vector<const ColChange*> out;
      for (const ColChange& ch : list) out.push_back(&ch);
      return out;
    };
    const std::vector<ColChange> before = changes(c.before), written = changes(c.written);
    ClockWrites held;
    for (const ColChange& ch : before) held.add("branches", row_id, ch);
    EXPECT_TRUE(held.holds_row("branches", row_id));
    // The longer id begins with the held one, so a match by prefix would be caught here.
    EXPECT_FALSE(held.holds_row("branches", row_id + "0"));
    ASSERT_TRUE(held.flush(*conn));
    EXPECT_FALSE(held.holds_row("branches", row_id));
    // Read before the second set is written, because newest_clock_after works from the old clocks
    // plus the changes and not from the final table.
    auto stored = load_row_clocks(*conn, "branches", row_id);
    ASSERT_TRUE(stored);
    for (const ColChange& ch : written) held.add_owned("branches", row_id, ch);
    ASSERT_TRUE(held.flush(*conn));

    // Filled in the order of writing, so a later change of a column replaces an earlier one, just
    // as the table is expected to end up.
    std::map<std::string, std::string> expected;
    for (const ColChange& ch : before) expected[ch.col] = ch.hlc + " " + ch.dev;
    for (const ColChange& ch : written) expected[ch.col] = ch.hlc + " " + ch.dev;
    auto after = load_row_clocks(*conn, "branches", row_id);
    ASSERT_TRUE(after);
    std::map<std::string, std::string> got;
    for (const auto& [col, e] : *after) got[col] = e.hlc + " " + e.device;
    EXPECT_EQ(got, expected);

    const std::optional<ClockEntry> newest = newest_clock_after(*stored, pointers(written));
    ASSERT_TRUE(newest);
    // The result computed in memory is held against the store's own choice, with #c left out on
    // both sides.
    EXPECT_EQ("hlc=t'" + newest->hlc + "' origin_device=t'" + newest->device + "' origin_seq=i" +
                  std::to_string(newest->seq) + " \n",
              dump_query(*conn, "SELECT hlc, origin_device, origin_seq FROM sync_clock WHERE tbl = 'branches' AND "
                                "row_id = '" + row_id + "' AND col <> '#c' ORDER BY hlc DESC LIMIT 1"));
  }
  // A row with nothing but a creation clock has no newest column clock, so the answer is empty.
  EXPECT_FALSE(newest_clock_after(RowClocks{{"#c", ClockEntry{hlc_at(1), "x", 1}}}, {}));
}

TEST_F(MergeTest, TheVectorRisesOnlyFromWhatThisDeviceHolds) {
  auto conn_guard = b.db().lock_writer();
  ASSERT_TRUE(conn_guard->exec("INSERT INTO sync_vv VALUES ('p5', 5), ('p3', 3), ('p9', 9)"));
  vx::db::WriteTx tx{kOrgId, b.device(), hlc_at(1), std::nullopt, *conn_guard, 0, {}};
  ApplyTx atx{b.db(), tx};
  ApplyState s;
  s.own_device = b.device();
  BatchHeader h;
  // A covered range raises the vector only if the device already holds everything up to its start.
  // p5 stands at 5 and goes to 9; p3 stands at 3, short of 5, so it stays and is reported as a
  // gap; p9 is already at 9. A device not yet in the table counts as 0, so the range from 0 takes
  // it to 4. The entry for B itself is skipped, which is why own_device is set above.
  h.covers = {{"p5", {5, 9}}, {"p3", {5, 9}}, {"p9", {5, 9}}, {"new", {0, 4}}, {b.device(), {0, 99}}};
  ASSERT_TRUE(raise_version_vector(atx, h, s));
  EXPECT_TRUE(s.report.advanced);
  EXPECT_EQ(s.report.gaps, (std::vector<std::string>{"p3"}));
  EXPECT_EQ(dump_query(*conn_guard, "SELECT * FROM sync_vv ORDER BY 1"),
            "origin_device=t'new' max_seq=i4 \norigin_device=t'p3' max_seq=i3 \norigin_device=t'p5' max_seq=i9 \n"
            "origin_device=t'p9' max_seq=i9 \n");
}

TEST_F(MergeTest, DeltaAgainstTheReceiversVectorConverges) {
  write(a.db(), [&](WriteTx& tx) { return vx::db::insert_row(tx, "branches", kMergedRow, {{"name_en", std::string("Main")}}); });
  EXPECT_NE(sent(a, b, BatchKind::Delta).find("\"advanced\":true"), std::string::npos);
  set_branch(a, {{"address", std::string("Street")}});
  // B's vector already covers the first batch, so one applied field shows that the address alone
  // was new.
  EXPECT_NE(sent(a, b, BatchKind::Delta).find("\"fields\":1"), std::string::npos);
  EXPECT_EQ(dump_registry(a.db()), dump_registry(b.db()));
  // Equal rows are not enough: the next delta is cut by the receiver's vector, so it has to have
  // advanced with them.
  EXPECT_EQ(local_vv(a.db()), local_vv(b.db()));
}

}  // namespace
}  // namespace vx::sync
