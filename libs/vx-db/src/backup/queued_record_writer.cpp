/*
 * Hands records from a producer to one background thread through a short bounded queue. A single
 * mutex and condition variable carry all signals: push waits for room, the thread waits for work,
 * and finish waits until the queue is empty and no write is under way. The first write error is
 * kept, empties the queue and is returned by later calls.
 */
#include "backup/queued_record_writer.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace vx::db {

namespace {

// Records waiting beside the one being written: each may be a sealed 4 MiB
// chunk, so this bounds the memory held while the disk is slower than the
// sealing.
constexpr std::size_t kMaxQueued = 3;
// How much is written between two starts of writeback.
constexpr std::uint64_t kWritebackBytes = std::uint64_t{16} << 20;

}  // namespace

struct QueuedRecordWriter::State {
  struct Record {
    BackupRecordKind kind;
    std::vector<std::uint8_t> payload;
  };

  explicit State(BufferedFileWriter& out) : out(out) {}

  BufferedFileWriter& out;
  std::mutex mutex;
  // Shared by waiters with different conditions, hence notify_all throughout.
  std::condition_variable changed;
  std::deque<Record> queue;
  bool busy = false;
  bool stopping = false;
  std::optional<DbError> error;
  std::thread thread;

  void run() {
    std::uint64_t since_writeback = 0;
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stopping || !queue.empty(); });
      if (stopping) return;
      Record record = std::move(queue.front());
      queue.pop_front();
      // Set under the same lock as the pop, so finish() cannot see an empty queue while this
      // record is still unwritten.
      busy = true;
      changed.notify_all();
      lock.unlock();
      DbResult<void> written = write_backup_record(out, record.kind, record.payload);
      since_writeback += record.payload.size();
      // With payloads of exactly 4 MiB, writeback starts after every fourth record.
      if (written && since_writeback >= kWritebackBytes) {
        written = out.start_writeback();
        since_writeback = 0;
      }
      record.payload = {};
      lock.lock();
      busy = false;
      if (!written) {
        error = written.error();
        queue.clear();
      }
      changed.notify_all();
    }
  }
};

QueuedRecordWriter::QueuedRecordWriter(BufferedFileWriter& out) : state_(std::make_unique<State>(out)) {
  state_->thread = std::thread([state = state_.get()] { state->run(); });
}

QueuedRecordWriter::~QueuedRecordWriter() {
  // After finish() the thread is already joined and nothing is left to stop.
  if (!state_->thread.joinable()) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->queue.clear();
  }
  state_->changed.notify_all();
  state_->thread.join();
}

DbResult<void> QueuedRecordWriter::push(BackupRecordKind kind, std::vector<std::uint8_t> payload) {
  {
    std::unique_lock lock(state_->mutex);
    // Waiting on the error too keeps the producer from blocking once writing has failed.
    state_->changed.wait(lock, [&] { return state_->error || state_->queue.size() < kMaxQueued; });
    if (state_->error) return std::unexpected(*state_->error);
    state_->queue.push_back(State::Record{kind, std::move(payload)});
  }
  state_->changed.notify_all();
  return {};
}

DbResult<void> QueuedRecordWriter::finish() {
  std::optional<DbError> error;
  {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->queue.empty() && !state_->busy; });
    error = state_->error;
    // Set only after the queue has drained, because run() checks it before taking a record. No
    // push may follow, as nothing would empty the queue.
    state_->stopping = true;
  }
  state_->changed.notify_all();
  if (state_->thread.joinable()) state_->thread.join();
  if (error) return std::unexpected(*error);
  return {};
}

}  // namespace vx::db
