// Records written by the writer's own thread: the same bytes, in the same
// order, as writing each record on the caller's thread, and a write that
// fails ends the queue with the failure instead of losing it or hanging.

#include "backup/queued_record_writer.hpp"

#include <gtest/gtest.h>

#include "backup_file_builder.hpp"
#include "store/store_fixture.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

class QueuedRecords : public StoreFixture {};

TEST_F(QueuedRecords, ComeOutInTheOrderQueuedAsTheCallerWouldWriteThem) {
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {
      {"none", {}},
      {"an empty record", {0}},
      {"more than the queue holds", {1, 2, 3, 4, 5, 6, 7, 8}},
      // Past two starts of writeback, each record a sealed chunk.
      {"sealed chunks", std::vector<std::size_t>(9, BACKUP_CHUNK_BYTES + 40)},
  };
  for (const Case& c : cases) {
    const fs::path path = root_ / "queued";
    auto out = BufferedFileWriter::create(path);
    ASSERT_TRUE(out) << c.name;
    std::vector<std::uint8_t> expected;
    {
      QueuedRecordWriter records(*out);
      for (std::size_t i = 0; i < c.sizes.size(); ++i) {
        const auto kind = i % 2 ? BackupRecordKind::Blob : BackupRecordKind::DbChunk;
        std::vector<std::uint8_t> payload = filled(c.sizes[i], static_cast<std::uint8_t>(i));
        const std::vector<std::uint8_t> record = record_bytes(static_cast<std::uint8_t>(kind), payload);
        expected.insert(expected.end(), record.begin(), record.end());
        ASSERT_TRUE(records.push(kind, std::move(payload))) << c.name;
      }
      ASSERT_TRUE(records.finish()) << c.name;
    }
    ASSERT_TRUE(out->close()) << c.name;
    EXPECT_TRUE(read_bytes(path) == expected) << c.name;
  }
}

TEST_F(QueuedRecords, AFailedWriteEndsTheQueueWithItsError) {
  // Every write to /dev/full fails for want of room.
  auto out = BufferedFileWriter::create("/dev/full");
  ASSERT_TRUE(out);
  QueuedRecordWriter records(*out);
  DbResult<void> refused;
  for (int i = 0; i < 20 && refused; ++i) refused = records.push(BackupRecordKind::DbChunk, filled(1 << 20, 1));
  DbResult<void> finished = records.finish();
  ASSERT_FALSE(finished);
  EXPECT_TRUE(finished.error().is(DbErrorKind::Io));
  if (!refused) {
    EXPECT_TRUE(refused.error().is(DbErrorKind::Io));
  }
  // Nothing more is taken once a write has failed.
  EXPECT_FALSE(records.push(BackupRecordKind::DbChunk, filled(1, 1)));
}

}  // namespace
}  // namespace vx::db
