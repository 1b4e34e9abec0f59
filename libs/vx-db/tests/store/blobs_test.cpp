/*
 * Puts content into a blob folder and checks the two things that must agree afterwards: a sealed
 * file named by the SHA-256 of the plain content, and a row in blob_store that describes it. The
 * failure tests then damage the file, the name or the key and compare the exact error. SetUp joins
 * an organization first, because put_blob is refused while org_keys is empty.
 */
#include "vx/db/store/blobs.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "store_fixture.hpp"
#include "vx/db/store/join.hpp"

namespace vx::db {
namespace {

using testing::query_int;
using testing::query_text;
using testing::read_bytes;
using testing::StoreFixture;
using testing::write_bytes;
namespace fs = std::filesystem;

// The SHA-256 of empty input in hex. Its first two pairs, e3 and b0, name the two folder levels
// above the file.
const std::string kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

class Blobs : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    db_ = open();
    ASSERT_TRUE(db_);
    odk_.assign(32, 0x5a);
    ASSERT_TRUE(join_organization(*db_, "0194a000-0000-7000-8000-0000000000b1", odk_, std::vector<std::uint8_t>(104, 1)));
  }
  fs::path blobs() const { return root_ / "blobs"; }
  std::unique_ptr<Db> db_;
  std::vector<std::uint8_t> odk_;
};

TEST_F(Blobs, EmptyContentAndRoundTrip) {
  auto hash = put_blob(blobs(), *db_, {}, "text/plain");
  ASSERT_TRUE(hash);
  EXPECT_EQ(*hash, kEmptyHash);
  fs::path file = blobs() / "e3" / "b0" / kEmptyHash;
  // With no content, all 44 bytes are overhead of the sealed form. The row's size_bytes counts
  // plain content and so stays 0.
  EXPECT_EQ(fs::file_size(file), 44u);
  auto c = db_->lock_reader();
  EXPECT_EQ(query_text(*c, "SELECT rel_path || '|' || mime || '|' || size_bytes FROM blob_store"),
            "e3/b0/" + kEmptyHash + "|text/plain|0");
}

TEST_F(Blobs, PutTwiceKeepsFileAndRow) {
  std::vector<std::uint8_t> content{'x', 'r', 'a', 'y'};
  auto first = put_blob(blobs(), *db_, content, "image/png");
  ASSERT_TRUE(first);
  auto before = read_bytes(blob_file_path(blobs(), *first));
  // The name comes from the content alone, so another mime type still meets the existing blob, and
  // the mime type stored first stays.
  auto second = put_blob(blobs(), *db_, content, "application/pdf");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(read_bytes(blob_file_path(blobs(), *first)), before);
  {
    auto c = db_->lock_reader();
    EXPECT_EQ(query_text(*c, "SELECT mime FROM blob_store"), "image/png");
  }
  auto plain = read_blob(blobs(), *db_, *first);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->equals(content));
}

TEST_F(Blobs, SizeLimit) {
  std::vector<std::uint8_t> at_limit(BLOB_MAX_BYTES, 7);
  EXPECT_TRUE(put_blob(blobs(), *db_, at_limit, "application/octet-stream"));
  // The limit is inclusive: exactly BLOB_MAX_BYTES was accepted above, and one byte more is
  // refused without leaving a second row.
  at_limit.push_back(7);
  auto over = put_blob(blobs(), *db_, at_limit, "application/octet-stream");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "file_too_large");
  auto c = db_->lock_reader();
  EXPECT_EQ(query_int(*c, "SELECT count(*) FROM blob_store"), 1);
}

TEST_F(Blobs, ReadFailures) {
  std::vector<std::uint8_t> a{1, 2, 3}, b{4, 5, 6};
  auto ha = *put_blob(blobs(), *db_, a, "x/y");
  auto hb = *put_blob(blobs(), *db_, b, "x/y");
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string hash;
    std::string display;
  };
  // The order matters because the damage stays on disk from case to case. The third case copies
  // the still intact file of ha over that of hb, so only the name is wrong; the fourth then
  // damages ha itself. Run the other way round, hb would receive a file with a bad magic and the
  // mismatch of names would go untested.
  const std::vector<Case> cases = {
      {"63 characters", [] {}, ha.substr(1), "not found"},
      {"no file", [] {}, std::string(64, 'a'), "validation failed: blob_missing"},
      {"renamed to another name",
       [&] { fs::copy_file(blob_file_path(blobs(), ha), blob_file_path(blobs(), hb), fs::copy_options::overwrite_existing); },
       hb, "validation failed: blob_corrupt"},
      {"magic changed",
       [&] {
         auto bytes = read_bytes(blob_file_path(blobs(), ha));
         bytes[0] = 'W';
         write_bytes(blob_file_path(blobs(), ha), bytes);
       },
       ha, "validation failed: blob_corrupt"},
  };
  for (const auto& c : cases) {
    c.damage();
    auto r = read_blob(blobs(), *db_, c.hash);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(db_error_display(r.error()), c.display) << c.what;
  }
  // A changed byte after the magic fails authentication.
  auto hc = *put_blob(blobs(), *db_, std::vector<std::uint8_t>{9, 9}, "x/y");
  auto bytes = read_bytes(blob_file_path(blobs(), hc));
  // XOR with 1 changes the byte whatever its value was. Index 30 exists even in a small file, as
  // the one for empty content already has 44 bytes.
  bytes[30] ^= 1;
  write_bytes(blob_file_path(blobs(), hc), bytes);
  EXPECT_EQ(read_blob(blobs(), *db_, hc).error().text(), "blob_corrupt");
}

TEST_F(Blobs, ReceivedFiles) {
  std::vector<std::uint8_t> content(1000, 3);
  auto hash = *put_blob(blobs(), *db_, content, "image/jpeg");
  auto stored = *read_stored_blob(blobs(), hash);

  fs::path other = root_ / "other-device-blobs";
  EXPECT_TRUE(*store_received_blob(other, *db_, hash, stored));
  EXPECT_EQ(read_bytes(blob_file_path(other, hash)), stored);
  // The result holds false and no error: a blob of this name is already there, so even a single
  // byte that could not be this blob is not reported as corrupt.
  EXPECT_FALSE(*store_received_blob(other, *db_, hash, std::vector<std::uint8_t>{1}));

  // Content that hashes to another name is refused and nothing is written.
  std::string wrong_name(64, 'c');
  auto r = store_received_blob(root_ / "third", *db_, wrong_name, stored);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "blob_corrupt");
  EXPECT_FALSE(blob_exists(root_ / "third", wrong_name));
  EXPECT_FALSE(blob_exists(root_ / "third", "../../../../../../../../../../../../../../../../../../../../etc/pas"));
}

TEST_F(Blobs, WithoutOrganisationKey) {
  {
    auto c = db_->lock_writer();
    ASSERT_TRUE(c->exec("DELETE FROM org_keys"));
  }
  auto r = put_blob(blobs(), *db_, std::vector<std::uint8_t>{1}, "x/y");
  ASSERT_FALSE(r);
  EXPECT_EQ(db_error_display(r.error()), "forbidden: no organization key");
  // The refusal must leave no file under the name this content would have had.
  EXPECT_FALSE(blob_exists(blobs(), sha256_hex(std::vector<std::uint8_t>{1})));
}

TEST_F(Blobs, ConcurrentWritersOfTheSameContentLeaveOneGoodFile) {
  std::vector<std::uint8_t> content(10 * 1024 * 1024);
  // Byte i holds i * 31 modulo 256, so byte 9 is 279 - 256 = 23.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 31);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      if (!put_blob(blobs(), *db_, content, "image/tiff")) ++failures;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  std::string hash = sha256_hex(content);
  std::size_t files = 0;
  // Counts regular files of whatever name, so a temporary file left behind by one of the eight
  // writers would also raise the count above 1.
  for (auto& e : fs::recursive_directory_iterator(blobs()))
    if (e.is_regular_file()) ++files;
  EXPECT_EQ(files, 1u);
  auto plain = read_blob(blobs(), *db_, hash);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->equals(content));
}

}  // namespace
}  // namespace vx::db
