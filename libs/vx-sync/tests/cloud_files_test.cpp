// Stored files through a relay kept in memory: what the upload scan picks,
// the fetch limit, what a fetched file must prove, relay names, and a stored
// file that cannot be read at the moment.

#include <gtest/gtest.h>
#include <unistd.h>

#include "relay_stores.hpp"
#include "sync_error_text.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/sync/cloud_files.hpp"

namespace vx::sync::testing {
namespace {

// Stores `content` as a file of `s` and returns its hash.
std::string store_file(CloudStore& s, const std::string& content) {
  std::vector<std::uint8_t> plain(content.begin(), content.end());
  // A failed store is recorded as a test failure but does not stop the test, since gtest's ASSERT
  // macros cannot be used in a function that returns a value; the caller then carries on with an
  // empty hash.
  auto hash = vx::db::put_blob(s.blobs(), s.db(), plain, "image/png");
  EXPECT_TRUE(hash);
  return hash.value_or("");
}

// The row id comes from n alone, so the same n on two stores names the same attachment on both.
// Deletion is a second, raw write after the insert, and size_bytes stays 1 whatever the content's
// length.
void add_attachment_row(CloudStore& s, int n, const std::string& sha, std::optional<std::string> preview = {},
                        bool deleted = false) {
  ColumnValues cols = {{"sha256", sha}, {"mime", std::string("image/png")}, {"size_bytes", std::int64_t(1)}};
  if (preview) cols.push_back({"preview_sha256", *preview});
  add_row(s.db(), "attachments", rid(n), cols);
  if (deleted) raw_write(s.db(), "UPDATE attachments SET deleted_at = 5 WHERE id = '" + rid(n) + "'");
}

// The mark belongs to one store's blob_store, so a and b are marked separately for the same hash.
bool marked(CloudStore& s, const std::string& hash) {
  return query_int(s.db(), "SELECT cloud_uploaded FROM blob_store WHERE sha256 = '" + hash + "'") == 1;
}

std::string name_of(const std::string& hash) {
  auto key = data_key();
  return relay_blob_name(key, hash);
}

// One call serves both directions: tests on a read blobs_sent, tests on b read blobs_received. The
// report starts fresh each time, so its counts cover that call only.
SyncResult<SyncReport> move_files(CloudStore& s, const Relay& relay, std::uint64_t limit = 50) {
  SyncReport report;
  auto moved = cloud_push_blobs(s.db(), s.blobs(), relay, limit, report);
  if (!moved) return std::unexpected(moved.error());
  return report;
}

TEST(CloudFiles, TheUploadScanTakesEachLiveStoredFileOnce) {
  RelayWorld w;
  const std::string shared = store_file(w.a, "shared image");
  const std::string gone = store_file(w.a, "deleted image");
  const std::string held = store_file(w.a, "already on the relay");
  add_attachment_row(w.a, 1, shared, shared);  // both columns
  add_attachment_row(w.a, 2, shared);
  add_attachment_row(w.a, 3, gone, std::nullopt, /*deleted=*/true);
  add_attachment_row(w.a, 4, "abc");  // not a hash: ignored by both scans
  add_attachment_row(w.a, 5, held);
  // Sixty-four hex digits have the shape of a hash, unlike "abc", so this row tests the absent
  // file and not the format.
  add_attachment_row(w.a, 6, std::string(64, 'e'));  // no local file: neither uploaded nor marked
  {
    std::lock_guard lock(w.box->mu);
    // These bytes are no real upload. The entry's presence under the right name must be enough to
    // mark the file without sending it, which leaves shared as the single put.
    w.box->blobs[name_of(held)] = {1, 2, 3};
  }
  auto report = move_files(w.a, w.ra, 0);
  ASSERT_TRUE(report) << describe(report.error());
  EXPECT_EQ(report->blobs_sent, 1u);
  EXPECT_EQ(w.box->count("blob_put"), 1);
  EXPECT_EQ(w.box->count("blob_put:" + name_of(shared)), 1);
  EXPECT_TRUE(marked(w.a, shared));
  EXPECT_TRUE(marked(w.a, held));
  EXPECT_FALSE(marked(w.a, gone));
  EXPECT_EQ(w.box->count("blob_has:" + name_of(std::string(64, 'e'))), 0);

  // Marked files stay out of the next scan.
  auto again = move_files(w.a, w.ra, 0);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->blobs_sent, 0u);
  // The relay's count runs over both calls: one question each for shared and held in the first
  // leaves none for the second.
  EXPECT_EQ(w.box->count("blob_has"), 2);
}

TEST(CloudFiles, MissingFilesComeDownUpToTheLimitInHashOrder) {
  RelayWorld w;
  std::vector<std::string> hashes;
  for (int n = 0; n < 60; ++n) {
    hashes.push_back(store_file(w.a, "file " + std::to_string(n)));
    add_attachment_row(w.a, n + 1, hashes.back());
    // The row goes to both stores but the file only to a, so b starts with 60 files to fetch.
    add_attachment_row(w.b, n + 1, hashes.back());
  }
  ASSERT_TRUE(move_files(w.a, w.ra, 0));
  // After sorting, an index is a rank in hash order, so the loop below expects hashes[49] on b and
  // hashes[50] still missing.
  std::sort(hashes.begin(), hashes.end());
  auto first = move_files(w.b, w.rb, 50);
  ASSERT_TRUE(first) << describe(first.error());
  EXPECT_EQ(first->blobs_received, 50u);
  for (int n = 0; n < 60; ++n) EXPECT_EQ(vx::db::blob_exists(w.b.blobs(), hashes[n]), n < 50) << n;
  EXPECT_TRUE(marked(w.b, hashes[0]));
  auto second = move_files(w.b, w.rb, 50);
  ASSERT_TRUE(second);
  // 60 files less the 50 of the first call.
  EXPECT_EQ(second->blobs_received, 10u);
  auto read = vx::db::read_blob(w.b.blobs(), w.b.db(), hashes[59]);
  ASSERT_TRUE(read);
}

TEST(CloudFiles, AFetchStoresOnlyWhatOpensAndMatches) {
  RelayWorld w;
  const std::string hash = store_file(w.a, "x-ray");
  // The upload scan works from attachment rows, so a needs one; b has none because its fetches
  // name the hash directly.
  add_attachment_row(w.a, 1, hash);
  ASSERT_TRUE(move_files(w.a, w.ra, 0));

  // Absent at the relay: false, nothing changes.
  auto absent = cloud_fetch_blob(w.b.db(), w.b.blobs(), w.rb, std::string(64, 'd'));
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);

  // Damaged at the relay: blob_corrupt, nothing stored or marked.
  {
    std::lock_guard lock(w.box->mu);
    auto& bytes = w.box->blobs[name_of(hash)];
    // Flipping every bit of the middle byte is its own inverse: 0x3C becomes 0xC3, and the same
    // line further down turns it back.
    bytes[bytes.size() / 2] ^= 0xFF;
  }
  auto damaged = cloud_fetch_blob(w.b.db(), w.b.blobs(), w.rb, hash);
  ASSERT_FALSE(damaged);
  ASSERT_NE(damaged.error().db_error(), nullptr);
  EXPECT_EQ(damaged.error().db_error()->text(), "blob_corrupt");
  EXPECT_FALSE(vx::db::blob_exists(w.b.blobs(), hash));
  EXPECT_EQ(query_int(w.b.db(), "SELECT count(*) FROM blob_store"), 0);

  {
    std::lock_guard lock(w.box->mu);
    auto& bytes = w.box->blobs[name_of(hash)];
    bytes[bytes.size() / 2] ^= 0xFF;
  }
  auto fetched = cloud_fetch_blob(w.b.db(), w.b.blobs(), w.rb, hash);
  ASSERT_TRUE(fetched) << describe(fetched.error());
  EXPECT_TRUE(*fetched);
  EXPECT_TRUE(marked(w.b, hash));
  auto twice = cloud_fetch_blob(w.b.db(), w.b.blobs(), w.rb, hash);
  ASSERT_TRUE(twice);
  // False also means that b already holds the file, not only that the relay lacks it.
  EXPECT_FALSE(*twice);

  // Refusals end the fetch with their error.
  w.box->fail("blob_get", SyncError::offline("down"));
  // The relay holds no such file either, so this shows that a refusal comes back as an error and
  // not as the false of an absent file.
  auto offline = cloud_fetch_blob(w.b.db(), w.b.blobs(), w.rb, std::string(64, 'c'));
  ASSERT_FALSE(offline);
  EXPECT_TRUE(offline.error().is(SyncErrorKind::Offline));
}

TEST(CloudFiles, RelayNamesAreTheClinicsAlone) {
  const std::string hash(64, 'a');
  auto key = data_key();
  auto other = data_key();
  // One changed bit in the key is enough to require another name for the same hash.
  other[0] ^= 1;
  EXPECT_EQ(relay_blob_name(key, hash), relay_blob_name(key, hash));
  EXPECT_NE(relay_blob_name(key, hash), relay_blob_name(other, hash));
  EXPECT_NE(relay_blob_name(key, hash), relay_blob_name(key, std::string(64, 'b')));
  EXPECT_EQ(relay_blob_name(key, hash).size(), 64u);
}

TEST(CloudFiles, AStoredFileUnreadableForNowIsTriedAgainByTheNextRun) {
  RelayWorld w;
  const std::string hash = store_file(w.a, "scan being put back");
  add_attachment_row(w.a, 1, hash);
  add_attachment_row(w.b, 1, hash);
  const fs::path file = vx::db::blob_file_path(w.a.blobs(), hash);
  const fs::path aside = file.string() + ".aside";
  fs::rename(file, aside);
  // A dangling link leaves a directory entry in place whose content cannot be opened, while the
  // blob_store row stays as it was.
  fs::create_symlink(w.a.blobs() / "nowhere", file);

  auto first = move_files(w.a, w.ra, 0);
  // One unreadable file must not fail the whole run; it is left unsent and unmarked, which is what
  // lets the later scan pick it up.
  ASSERT_TRUE(first) << describe(first.error());
  EXPECT_EQ(first->blobs_sent, 0u);
  EXPECT_FALSE(marked(w.a, hash));
  EXPECT_EQ(w.box->count("blob_put"), 0);

  // Removes the link itself, not its target.
  fs::remove(file);
  fs::rename(aside, file);
  auto second = move_files(w.a, w.ra, 0);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->blobs_sent, 1u);
  EXPECT_TRUE(marked(w.a, hash));
  // The fetch on b shows that the late upload carried content that opens and matches its hash.
  auto on_b = move_files(w.b, w.rb, 50);
  ASSERT_TRUE(on_b) << describe(on_b.error());
  EXPECT_EQ(on_b->blobs_received, 1u);
}

}  // namespace
}  // namespace vx::sync::testing
