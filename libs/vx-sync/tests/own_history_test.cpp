// A store that comes back from a copy of itself while the clinic went on
// under its identity: the cloud run and the sync file import see it before
// anything goes out, give it an identity of its own that carries what it did
// since, and the clinic's stores then converge; a push whose answer was never
// recorded is the store's own and changes nothing.

#include <gtest/gtest.h>

#include "relay_stores.hpp"
#include "sync_error_text.hpp"
#include "vx/test_support/temp_dir.hpp"
#include "vx/sync/cloud_sync_run.hpp"
#include "vx/sync/file.hpp"
#include "vx/sync/own_history.hpp"

namespace vx::sync::testing {
namespace {

void synced(CloudStore& s, const Relay& relay) {
  auto r = cloud_run(s, relay);
  ASSERT_TRUE(r) << describe(r.error());
}

std::size_t batches_on(const RelayBox& box) {
  std::lock_guard lock(box.mu);
  return box.batches.size();
}

std::string patients_of(CloudStore& s) {
  auto c = s.db().lock_reader();
  return dump_query(*c, "SELECT id, name_en FROM patients ORDER BY id");
}

std::int64_t former_entry(CloudStore& s, const std::string& former) {
  return query_int(s.db(), "SELECT coalesce(max(max_seq), 0) FROM sync_vv WHERE origin_device = '" + former + "'");
}

struct CopyCase {
  const char* name;
  int lost;              // patients the original pushed after the copy was taken
  int since;             // patients the copy makes before its first run
  bool beside;           // the original goes on beside the copy
  bool renewed;          // the copy must take a new identity
  std::int64_t carried;  // its own changes that move to the new identity
};

TEST(OwnHistory, ACopyOfAStoreIsSeenBeforeItPushesAndThenConverges) {
  const CopyCase cases[] = {
      {"fewer changes since than it lost", 3, 1, false, true, 1},
      {"more changes since than it lost", 1, 3, false, true, 3},
      {"a copy beside the original", 2, 2, true, true, 2},
      {"nothing lost: the store simply goes on", 0, 2, false, false, 0},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    RelayWorld w;
    write_patients(w.a, 1, 3);
    synced(w.a, w.ra);
    synced(w.b, w.rb);
    const std::string former = w.a.device();
    const std::int64_t shared = own_seq(w.a.db());

    CloudStore copy(CloudStore::CopyOf{w.a});
    write_patients(w.a, 10, c.lost);
    synced(w.a, w.ra);
    write_patients(copy, 20, c.since);

    const std::size_t before = batches_on(*w.box);
    const std::string peer_row = query_text(copy.db(), "SELECT last_peer_vv FROM sync_peers WHERE peer_id = 'cloud'");
    MemoryRelay as_former(w.box, former);
    auto first = cloud_run(copy, as_former);
    if (!c.renewed) {
      ASSERT_TRUE(first) << describe(first.error());
      EXPECT_EQ(copy.device(), former);
      continue;
    }
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().code_text(), kOlderCopyCode);
    EXPECT_EQ(batches_on(*w.box), before) << "nothing went out";
    EXPECT_EQ(query_text(copy.db(), "SELECT last_peer_vv FROM sync_peers WHERE peer_id = 'cloud'"), peer_row)
        << "the relay's heads are not taken as its own";
    ASSERT_NE(copy.device(), former);
    EXPECT_EQ(former_entry(copy, former), shared);
    EXPECT_EQ(own_seq(copy.db()), c.carried);
    EXPECT_EQ(query_int(copy.db(), "SELECT count(*) FROM sync_clock WHERE origin_device = '" + former +
                                       "' AND origin_seq > " + std::to_string(shared)),
              0);
    EXPECT_NE(query_text(copy.db(), "SELECT value FROM app_kv WHERE key = 'device.restored_from'").find(former),
              std::string::npos);

    // Under its new identity it brings back what it lacked and sends what it did.
    MemoryRelay renewed(w.box, copy.device());
    synced(copy, renewed);
    if (c.beside) write_patients(w.a, 30, 1);
    synced(w.a, w.ra);
    synced(w.b, w.rb);
    synced(copy, renewed);
    synced(w.a, w.ra);
    synced(w.b, w.rb);
    EXPECT_EQ(patients_of(copy), patients_of(w.b));
    EXPECT_EQ(dump_registry(copy.db()), dump_registry(w.b.db()));
    EXPECT_EQ(dump_registry(w.a.db()), dump_registry(w.b.db()));
    EXPECT_EQ(query_int(w.b.db(), "SELECT count(*) FROM patients"), 3 + c.lost + c.since + (c.beside ? 1 : 0));
    // A second run of the renewed store finds its history its own.
    synced(copy, renewed);
    EXPECT_NE(copy.device(), former);
  }
}

TEST(OwnHistory, APushWhoseAnswerWasNeverRecordedIsTheStoresOwn) {
  RelayWorld w;
  write_patients(w.a, 1, 2);
  synced(w.a, w.ra);
  const std::int64_t recorded = own_seq(w.a.db());
  // Pushed, then killed before the relay's answer was written down.
  write_patients(w.a, 3, 2);
  synced(w.a, w.ra);
  {
    auto c = w.a.db().lock_writer();
    ASSERT_TRUE(c->exec("UPDATE sync_peers SET last_peer_vv = json_set(last_peer_vv, '$.\"" + w.a.device() + "\"', " +
                        std::to_string(recorded) + ") WHERE peer_id = 'cloud'"));
  }
  const std::string own = w.a.device();
  const std::size_t before = batches_on(*w.box);
  for (int more : {0, 1}) {
    SCOPED_TRACE(more);
    write_patients(w.a, 10 + more, more);
    auto r = cloud_run(w.a, w.ra);
    ASSERT_TRUE(r) << describe(r.error());
    EXPECT_EQ(w.a.device(), own);
    EXPECT_EQ(r->batches_pushed, static_cast<std::uint64_t>(more)) << "nothing is sent twice";
    EXPECT_EQ(batches_on(*w.box), before + static_cast<std::size_t>(more));
  }
  synced(w.b, w.rb);
  EXPECT_EQ(patients_of(w.a), patients_of(w.b));
}

TEST(OwnHistory, TheRuleForOneBatch) {
  // A batch another store cut under this identity is told apart from the
  // store's own by its cells: one the store lacks, one it stamped otherwise,
  // or (in a batch this identity cut) one of the store's own cells missing.
  RelayWorld w;
  write_patients(w.a, 1, 2);
  const std::string own = w.a.device();
  const std::int64_t upto = own_seq(w.a.db());
  auto bytes = sealed_range(w.a.db(), own, 0, upto);
  ASSERT_TRUE(bytes);
  auto key = data_key();
  auto decoded = decode_relay_batch(*bytes, key);
  ASSERT_TRUE(decoded);
  auto ok = own_changes_match(w.a.db(), own, decoded->bodies, 0, upto, true);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(*ok);

  std::vector<BatchPayload> lacking = decoded->bodies;
  lacking[0].rows.pop_back();
  auto half = own_changes_match(w.a.db(), own, lacking, 0, upto, true);
  ASSERT_TRUE(half);
  EXPECT_FALSE(*half) << "one of the store's own cells is not in it";
  auto half_of_others = own_changes_match(w.a.db(), own, lacking, 0, upto, false);
  ASSERT_TRUE(half_of_others);
  EXPECT_TRUE(*half_of_others) << "another computer's upload may lack a cell it overwrote";

  std::vector<BatchPayload> stranger = decoded->bodies;
  stranger[0].rows[0].id = pid(99);
  auto foreign = own_changes_match(w.a.db(), own, stranger, 0, upto, false);
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(*foreign) << "a row this store never had";

  std::vector<BatchPayload> later = decoded->bodies;
  for (ColChange& col : later[0].rows[0].cols) col.hlc = "ffffffffffff" + col.hlc.substr(12);
  auto newer = own_changes_match(w.a.db(), own, later, 0, upto, false);
  ASSERT_TRUE(newer);
  EXPECT_FALSE(*newer) << "a stamp later than the store's own";
}

TEST(OwnHistory, ASyncFileShowsACopyAndIsThenAppliedUnderTheNewIdentity) {
  // Quick files (since the last one) and full files alike.
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full files" : "quick files");
    vx::test_support::TempDir folder;
    CloudStore a;
    CloudStore b{StoreRole::Joined};
    int files = 0;
    auto send = [&](CloudStore& from, CloudStore& to) -> SyncResult<FileImportResult> {
      const fs::path file = folder.path() / ("f" + std::to_string(files++) + ".qlsync");
      ExportScope scope = ExportSinceLastFile{};
      if (full) scope = ExportFull{};
      auto exported = export_sync_file(from.db(), from.blobs(), file, scope, {});
      EXPECT_TRUE(exported);
      return import_sync_file(to.db(), to.blobs(), file, {});
    };
    write_patients(a, 1, 3);
    ASSERT_TRUE(send(a, b));
    // B's file back tells A what B holds of it: the point a copy shares.
    ASSERT_TRUE(send(b, a));
    const std::string former = a.device();
    CloudStore copy(CloudStore::CopyOf{a});
    write_patients(a, 10, 2);
    ASSERT_TRUE(send(a, b));
    write_patients(copy, 20, 1);

    auto back = send(b, copy);
    ASSERT_TRUE(back) << describe(back.error());
    ASSERT_TRUE(back->renewed_from);
    EXPECT_EQ(*back->renewed_from, former);
    EXPECT_NE(copy.device(), former);
    // What the original did came in under its identity, as another computer's.
    EXPECT_EQ(query_int(copy.db(), "SELECT count(*) FROM patients"), 6);
    auto out = send(copy, b);
    ASSERT_TRUE(out) << describe(out.error());
    EXPECT_FALSE(out->renewed_from);
    EXPECT_EQ(patients_of(copy), patients_of(b));
    EXPECT_EQ(dump_registry(copy.db()), dump_registry(b.db()));
    // The renewed store's next file from the clinic finds its history its own.
    auto again = send(b, copy);
    ASSERT_TRUE(again) << describe(again.error());
    EXPECT_FALSE(again->renewed_from);
  }
}

}  // namespace
}  // namespace vx::sync::testing
