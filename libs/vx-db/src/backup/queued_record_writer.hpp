#pragma once
// Backup records written by a thread of its own, in the order queued, so that
// copying one record into the file overlaps making the next. What is written
// is started on its way to storage as it goes, so that the file's final sync
// waits for little. One producer at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include "vx/db/backup/backup_container.hpp"
#include "vx/db/store/buffered_file.hpp"
#include "vx/db/store/error.hpp"

namespace vx::db {

class QueuedRecordWriter {
 public:
  // Writes through `out`, which nothing else touches until finish() returns
  // or this is dropped.
  explicit QueuedRecordWriter(BufferedFileWriter& out);
  // Drops what is still queued once the record under way is written.
  ~QueuedRecordWriter();
  QueuedRecordWriter(const QueuedRecordWriter&) = delete;
  QueuedRecordWriter& operator=(const QueuedRecordWriter&) = delete;

  // Queues one record, waiting while the queue is full; the first write
  // error so far instead (the record is dropped then).
  DbResult<void> push(BackupRecordKind kind, std::vector<std::uint8_t> payload);
  // Waits until every queued record is written; the first write error.
  DbResult<void> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vx::db
