/*
 * Writes branches while the store's clock is set a day ahead, puts the clock right and runs
 * repair_clock, then compares the stamps in sync_clock, branches and local_device with the clock
 * in memory. A stamp is changed only if it is the device's own, lies beyond now plus the
 * tolerance, and belongs to a write that no peer has recorded as seen. The clock itself is set
 * back in either case. Stamps are fixed-width text that starts with the wall time in hex, so the
 * tests can order them by comparing text.
 */
#include "vx/db/store/clock_repair.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "store_fixture.hpp"
#include "vx/db/store/registry.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {
namespace {

using testing::query_int;
using testing::query_text;
using testing::StoreFixture;

// One day in milliseconds, far beyond the 60'000 ms tolerance that the repairs here are given.
constexpr std::int64_t kDay = 86'400'000;

// Reads the system clock directly, so the offset set on the store does not move it.
std::int64_t real_now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class ClockRepair : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    db_ = open_with_org();
    ASSERT_TRUE(db_);
  }
  // Each call is one write: its columns share one stamp and one origin_seq, and an audit entry is
  // written with it. The check is an EXPECT because gtest's ASSERT macros cannot be used in a
  // function that returns a value.
  std::string add_branch(const std::string& name) {
    std::string id = vx::core::new_uuid7_text();
    EXPECT_TRUE(with_write_tx(*db_, Actor{}, [&](WriteTx& tx) {
      return insert_row(tx, "branches", id, {{"name_en", name}, {"is_default", std::int64_t{0}}});
    }));
    return id;
  }
  // Joins everything stored that a repair may change into one text. The inner ORDER BY keeps the
  // rows in the same order between two calls, and a missing report reads as 'none', so a report
  // that appears later shows as a difference.
  std::string snapshot() {
    auto c = db_->lock_reader();
    return query_text(*c, "SELECT group_concat(tbl || row_id || col || hlc, ';') FROM (SELECT * FROM sync_clock ORDER BY 1,2,3)") +
           "|" + query_text(*c, "SELECT group_concat(id || hlc || updated_at, ';') FROM (SELECT * FROM branches ORDER BY id)") +
           "|" + query_text(*c, "SELECT hlc_last FROM local_device") + "|" +
           query_text(*c, "SELECT coalesce((SELECT value FROM app_kv WHERE key = 'clock.repair'), 'none')");
  }
  std::unique_ptr<Db> db_;
};

TEST_F(ClockRepair, RestampsOwnUnseenChangesMadeADayAhead) {
  add_branch("before");  // a change at the right time
  db_->set_clock_offset_ms(kDay);
  std::string ahead_a = add_branch("ahead a");
  std::string ahead_b = add_branch("ahead b");
  // Ending the offset does not touch what is stored: the stamps of both branches stay a day ahead.
  db_->set_clock_offset_ms(0);
  std::vector<std::string> told;
  set_change_listener(*db_, [&](const std::vector<std::string>& t) { told = t; });

  // Read once, because the same value must come back as "at" in the stored report.
  const std::int64_t now = real_now();
  auto report = repair_clock(*db_, now, 60'000);
  ASSERT_TRUE(report) << db_error_display(report.error());
  EXPECT_EQ(report->rows, 4u);  // the two branches and their two audit entries
  EXPECT_GE(report->entries, 4u);
  // The stamps were made shortly before now was read, so they are slightly less than a day ahead
  // of it; anything above 86'340'000 ms passes.
  EXPECT_GT(report->ahead_before_ms, kDay - 60'000);
  EXPECT_LT(report->ahead_after_ms, 60'000);

  auto c = db_->lock_reader();
  std::string bound = std::to_string(now + 60'000);
  EXPECT_EQ(query_int(*c, "SELECT count(*) FROM sync_clock WHERE CAST(('0x' || substr(hlc,1,12)) AS INTEGER) > " + bound),
            0);
  // Each row took its new stamp, the same one as its columns.
  for (const auto& id : {ahead_a, ahead_b})
    EXPECT_EQ(query_text(*c, "SELECT hlc FROM branches WHERE id = '" + id + "'"),
              query_text(*c, "SELECT hlc FROM sync_clock WHERE row_id = '" + id + "' AND col = 'name_en'"));
  // The new stamps keep the order in which the branches were written.
  EXPECT_LT(query_text(*c, "SELECT hlc FROM branches WHERE id = '" + ahead_a + "'"),
            query_text(*c, "SELECT hlc FROM branches WHERE id = '" + ahead_b + "'"));
  // Compared as exact text, so the order of the keys counts too.
  EXPECT_EQ(query_text(*c, "SELECT value FROM app_kv WHERE key = 'clock.repair'"),
            "{\"aheadBeforeMs\":" + std::to_string(report->ahead_before_ms) + ",\"at\":" + std::to_string(now) +
                ",\"entries\":" + std::to_string(report->entries) + ",\"rows\":4}");
  EXPECT_EQ(query_int(*c, "SELECT count(*) FROM _write_ctx"), 0);
  // The listener gets the whole table list, not just the tables with changed rows. The next test
  // compares with TABLES.size(); this number has to follow when a table is added.
  EXPECT_EQ(told.size(), 45u);
  EXPECT_EQ(told.front(), "org_profile");
}

TEST_F(ClockRepair, NothingBeyondTheBoundStillSetsTheClockBack) {
  add_branch("now");
  std::string base;
  {
    auto c = db_->lock_reader();
    base = query_text(*c, "SELECT max(hlc) FROM sync_clock");
  }
  // The clock in memory ran ahead without any stored change.
  ClockState ahead = db_->clock_snapshot();
  // Only the clock in memory moves; no row carries the later time.
  ahead.wall += kDay;
  db_->restore_clock(ahead);
  std::vector<std::string> told;
  set_change_listener(*db_, [&](const std::vector<std::string>& t) { told = t; });

  auto report = repair_clock(*db_, real_now(), 60'000);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->entries, 0u);
  EXPECT_EQ(report->rows, 0u);
  const ClockState after = db_->clock_snapshot();
  // With nothing to restamp, the clock falls back to the latest stored stamp, in memory and in
  // local_device alike.
  EXPECT_EQ(format_hlc(Hlc{after.wall, after.counter, after.node}), base);
  auto c = db_->lock_reader();
  EXPECT_EQ(query_text(*c, "SELECT hlc_last FROM local_device"), base);
  // The report is stored even when nothing was changed; "00" is zero entries followed by zero
  // rows.
  EXPECT_EQ(query_text(*c, "SELECT json_extract(value, '$.entries') || json_extract(value, '$.rows') FROM app_kv "
                           "WHERE key = 'clock.repair'"),
            "00");
  EXPECT_EQ(told.size(), TABLES.size());
}

TEST_F(ClockRepair, ChangesAPeerHasSeenKeepTheirStamps) {
  db_->set_clock_offset_ms(kDay);
  std::string id = add_branch("ahead");
  db_->set_clock_offset_ms(0);
  std::string before;
  {
    auto c = db_->lock_writer();
    before = query_text(*c, "SELECT hlc FROM branches WHERE id = '" + id + "'");
    // last_peer_vv maps a device id to the highest origin_seq the peer has from it. 100 lies above
    // the few writes made here, so the peer counts as having seen the branch.
    ASSERT_TRUE(c->exec("INSERT INTO sync_peers (peer_id, kind, display_name, last_peer_vv) VALUES ('p', 'lan', 'P', "
                        "'{\"" + db_->device_id() + "\":100}')"));
  }
  auto report = repair_clock(*db_, real_now(), 60'000);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->entries, 0u);
  auto c = db_->lock_reader();
  EXPECT_EQ(query_text(*c, "SELECT hlc FROM branches WHERE id = '" + id + "'"), before);
  // The clock is set back all the same: to the latest stamp below the bound.
  EXPECT_LT(report->ahead_after_ms, 60'000);
  EXPECT_LT(query_text(*c, "SELECT hlc_last FROM local_device"), before);
}

TEST_F(ClockRepair, NewStampsContinueFromTheBase) {
  struct Case {
    const char* what;
    std::int64_t base_offset_ms;  // of a change below the bound; none when 0
  };
  const std::int64_t now = real_now();
  for (const Case& k : {Case{"base above now, within the tolerance", 30'000}, Case{"no stamp below the bound", 0}}) {
    SCOPED_TRACE(k.what);
    // The inherited TearDown knows nothing of db_, so the store is closed by hand before the
    // fixture is taken down and set up again for the next case.
    db_.reset();
    TearDown();
    SetUp();
    Hlc base{0, 0, 0};
    if (k.base_offset_ms) {
      db_->set_clock_offset_ms(k.base_offset_ms);
      add_branch("within");
      auto c = db_->lock_reader();
      base = *parse_hlc(query_text(*c, "SELECT max(hlc) FROM sync_clock"));
    }
    db_->set_clock_offset_ms(kDay);
    std::string a = add_branch("ahead a");
    std::string b = add_branch("ahead b");
    db_->set_clock_offset_ms(0);
    ASSERT_TRUE(repair_clock(*db_, now, 60'000));
    auto c = db_->lock_reader();
    auto stamp = [&](const std::string& id) {
      return *parse_hlc(query_text(*c, "SELECT hlc FROM branches WHERE id = '" + id + "'"));
    };
    // Each write's columns shared one stamp, so each gets one new stamp, in the old order.
    const Hlc first = stamp(a), second = stamp(b);
    // The base lies 30 s ahead, inside the tolerance, so it stays. A new stamp at now would sort
    // before it; instead the two writes keep the base's wall time and count on from it, by 1 and
    // 2. Without such a base, the first write takes now with counter 0 and the second the same
    // time with counter 1.
    if (k.base_offset_ms) {
      EXPECT_EQ(first.wall, base.wall);
      EXPECT_EQ(first.counter, base.counter + 1);
      EXPECT_EQ(second.wall, base.wall);
      EXPECT_EQ(second.counter, base.counter + 2);
    } else {
      EXPECT_EQ(first.wall, static_cast<std::uint64_t>(now));
      EXPECT_EQ(first.counter, 0);
      EXPECT_EQ(second.wall, first.wall);
      EXPECT_EQ(second.counter, 1);
    }
    EXPECT_EQ(query_int(*c, "SELECT count(DISTINCT hlc) FROM sync_clock WHERE row_id = '" + a + "'"), 1);
  }
}

TEST_F(ClockRepair, FailureInTheMiddleChangesNothing) {
  db_->set_clock_offset_ms(kDay);
  add_branch("ahead a");
  add_branch("ahead b");
  db_->set_clock_offset_ms(0);
  const std::string before = snapshot();
  const ClockState clock_before = db_->clock_snapshot();
  {
    auto c = db_->lock_writer();
    // A TEMP trigger exists only on the connection that creates it, so it is made on the writing
    // one. It aborts the repair at its first new stamp for a branch.
    ASSERT_TRUE(c->exec("CREATE TEMP TRIGGER injected_failure BEFORE UPDATE OF hlc ON branches "
                        "BEGIN SELECT RAISE(ABORT, 'injected'); END;"));
  }
  auto report = repair_clock(*db_, real_now(), 60'000);
  ASSERT_FALSE(report);
  EXPECT_EQ(snapshot(), before);
  // The clock in memory is not part of the SQL transaction, so a rollback alone would not bring it
  // back; it is checked separately.
  const ClockState clock_after = db_->clock_snapshot();
  EXPECT_EQ(clock_after.wall, clock_before.wall);
  EXPECT_EQ(clock_after.counter, clock_before.counter);
}

// The report read from the index agrees with a count that reads every own
// stamp: with the clock never ahead, ahead with part of it seen by a peer,
// after a repair that left the seen stamps ahead, and with the last write
// before the ahead ones holding stamps on both sides of the bound (as a
// merge's write, which keeps the clocks of the values it brings, can).
TEST_F(ClockRepair, AheadReportAgreesWithEveryStampRead) {
  enum class Split { None, LastStamp, FirstStamp };  // which stamp of that write is set ahead
  struct Case {
    const char* what;
    int ahead_writes;
    int acked_of_ahead;  // how many of the ahead writes a peer has seen
    bool repair;
    Split split = Split::None;
  };
  const Case cases[] = {
      {"never ahead", 0, 0, false},
      {"ahead, none seen", 5, 0, false},
      {"ahead, some seen", 6, 2, false},
      {"repaired, the seen ones left ahead", 6, 3, true},
      {"ahead, the write before split with its last stamp ahead", 3, 0, false, Split::LastStamp},
      {"ahead, the write before split with its first stamp ahead", 3, 0, false, Split::FirstStamp},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    db_.reset();
    TearDown();
    SetUp();
    for (int i = 0; i < 4; ++i) add_branch("now " + std::to_string(i));
    std::int64_t split_seq = 0;
    {
      auto c = db_->lock_reader();
      // next_origin_seq is the number the next write will get, so one less is that of the last
      // "now" branch.
      split_seq = query_int(*c, "SELECT next_origin_seq - 1 FROM local_device");
    }
    db_->set_clock_offset_ms(kDay);
    std::int64_t seen_seq = 0;
    for (int i = 0; i < k.ahead_writes; ++i) {
      add_branch("ahead " + std::to_string(i));
      // With 6 ahead writes and 2 seen, this holds at i = 1 and keeps the number of the second
      // one, leaving four unseen. With 0 seen it never holds, seen_seq stays 0 and no peer is
      // added.
      if (i + 1 == k.acked_of_ahead) {
        auto c = db_->lock_reader();
        seen_seq = query_int(*c, "SELECT next_origin_seq - 1 FROM local_device");
      }
    }
    db_->set_clock_offset_ms(0);
    if (k.split != Split::None) {
      const char* order = k.split == Split::LastStamp ? "tbl DESC, row_id DESC, col DESC" : "tbl, row_id, col";
      auto c = db_->lock_writer();
      // hlc_last is a day ahead by now, after the ahead writes. Giving it to a single column
      // leaves the write's other stamps below the bound.
      ASSERT_TRUE(c->exec("UPDATE sync_clock SET hlc = (SELECT hlc_last FROM local_device) WHERE (tbl, row_id, col) = "
                          "(SELECT tbl, row_id, col FROM sync_clock WHERE origin_device = '" + db_->device_id() +
                          "' AND origin_seq = " + std::to_string(split_seq) + " ORDER BY " + order + " LIMIT 1)"));
    }
    if (seen_seq) {
      auto c = db_->lock_writer();
      ASSERT_TRUE(c->exec("INSERT INTO sync_peers (peer_id, kind, display_name, last_peer_vv) VALUES ('p', 'lan', "
                          "'P', '{\"" + db_->device_id() + "\":" + std::to_string(seen_seq) + "}')"));
    }
    if (k.repair) {
      ASSERT_TRUE(repair_clock(*db_, real_now(), 60'000));
      // This write has a higher origin_seq than the seen ones but an earlier stamp, so the order
      // of the numbers no longer matches that of the stamps.
      add_branch("after the repair");
    }
    const std::int64_t now = real_now();
    auto report = own_clock_ahead_report(*db_, now, 60'000);
    ASSERT_TRUE(report) << db_error_display(report.error());
    auto c = db_->lock_reader();
    // 60'001 is the first millisecond beyond the tolerance. A stamp of that millisecond begins
    // with this prefix and therefore sorts at or above it, while one exactly 60'000 ms ahead sorts
    // below.
    const std::string prefix = *hlc_wall_prefix(static_cast<std::uint64_t>(now + 60'001));
    const std::string where = " FROM sync_clock WHERE origin_device = '" + db_->device_id() + "' AND hlc >= '" +
                              prefix + "' AND origin_seq ";
    const std::string seen = std::to_string(seen_seq);
    // Where no peer has seen anything, seen is 0, so all the ahead stamps fall on this side and
    // none on the next.
    EXPECT_EQ(report->unacked_rows, query_int(*c, "SELECT count(*)" + where + "> " + seen));
    EXPECT_EQ(report->acked_rows, query_int(*c, "SELECT count(*)" + where + "<= " + seen));
    if (k.ahead_writes > k.acked_of_ahead && !k.repair) { EXPECT_GT(report->unacked_rows, 0); }
    if (k.acked_of_ahead) { EXPECT_GT(report->acked_rows, 0); }
    if (!k.ahead_writes) { EXPECT_EQ(report->unacked_rows + report->acked_rows, 0); }
  }
}

}  // namespace
}  // namespace vx::db
