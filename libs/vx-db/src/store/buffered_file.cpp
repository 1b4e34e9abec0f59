/*
 * Reads and writes files through memory buffers, so that many small requests become few system
 * calls. The reader hands out what its buffer still holds before it asks the file for more, and
 * the writer collects bytes until the next piece no longer fits. The writer's descriptor therefore
 * lags behind the bytes it has accepted, which is why position, sync, start_writeback and close
 * flush first. A failed write or flush comes back as DbError::io built from errno.
 */
#include "vx/db/store/buffered_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace vx::db {

// ---- reader ----

DbResult<void> BufferedFileReader::seek(std::uint64_t offset) {
  // The buffered bytes belong to the old offset, so they are dropped even when lseek then fails.
  begin_ = end_ = 0;
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return std::unexpected(DbError::io(errno));
  return {};
}

long BufferedFileReader::read_some(std::span<std::uint8_t> out) {
  for (;;) {
    ssize_t n = ::read(fd_, out.data(), out.size());
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

// A count below out.size() means the file ended, not that a read failed.
DbResult<std::size_t> BufferedFileReader::read_up_to(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    if (begin_ < end_) {
      std::size_t take = std::min(end_ - begin_, out.size() - done);
      std::memcpy(out.data() + done, buffer_.data() + begin_, take);
      begin_ += take;
      done += take;
      continue;
    }
    // The buffer is empty here, so a direct read cannot overtake bytes still waiting in it.
    std::size_t want = out.size() - done;
    // Large reads go straight to the caller's memory; small ones refill the buffer.
    long n = want >= buffer_.size() ? read_some(out.subspan(done)) : read_some(buffer_);
    if (n < 0) return std::unexpected(DbError::io(errno));
    if (n == 0) break;
    if (want >= buffer_.size()) {
      done += static_cast<std::size_t>(n);
    } else {
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
  }
  return done;
}

bool BufferedFileReader::read_exact(std::span<std::uint8_t> out) {
  auto n = read_up_to(out);
  return n && *n == out.size();
}

// ---- writer ----

DbResult<BufferedFileWriter> BufferedFileWriter::create(const fs::path& path) {
  vx::platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.ok()) return std::unexpected(DbError::io(errno));
  return BufferedFileWriter(std::move(fd));
}

// The duplicate can be closed without closing the caller's descriptor, but both share one file
// offset, so writing here moves the caller's too.
DbResult<BufferedFileWriter> BufferedFileWriter::over(int fd) {
  vx::platform::UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy.ok()) return std::unexpected(DbError::io(errno));
  return BufferedFileWriter(std::move(copy));
}

DbResult<void> BufferedFileWriter::write_all(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(DbError::io(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// With 10 bytes free, a piece of 10 is buffered; one of 11 flushes first, which keeps the bytes in
// order.
DbResult<void> BufferedFileWriter::write(std::span<const std::uint8_t> bytes) {
  if (buffer_.size() + bytes.size() <= FILE_BUFFER_BYTES) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
  }
  if (auto r = flush(); !r) return r;
  if (bytes.size() >= FILE_BUFFER_BYTES) return write_all(bytes);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

DbResult<void> BufferedFileWriter::flush() {
  if (buffer_.empty()) return {};
  auto r = write_all(buffer_);
  // Emptied after a failure too: part may already be in the file, and a second flush would write
  // it twice.
  buffer_.clear();
  return r;
}

DbResult<std::uint64_t> BufferedFileWriter::position() {
  if (auto r = flush(); !r) return std::unexpected(r.error());
  off_t at = ::lseek(fd_.get(), 0, SEEK_CUR);
  if (at < 0) return std::unexpected(DbError::io(errno));
  return static_cast<std::uint64_t>(at);
}

DbResult<void> BufferedFileWriter::sync() {
  if (auto r = flush(); !r) return r;
  if (::fsync(fd_.get()) != 0) return std::unexpected(DbError::io(errno));
  return {};
}

// Asks the kernel to begin writing dirty pages, without a durability promise; sync gives that.
DbResult<void> BufferedFileWriter::start_writeback() {
  if (auto r = flush(); !r) return r;
  (void)::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  return {};
}

// The descriptor is closed even after a failed flush, whose error then wins over the one from
// closing.
DbResult<void> BufferedFileWriter::close() {
  auto flushed = flush();
  int rc = fd_.close();
  if (!flushed) return flushed;
  if (rc != 0) return std::unexpected(DbError::io(errno));
  return {};
}

// Makes the folder's entries durable, such as a newly created or renamed file, which fsync on the
// file alone need not do.
DbResult<void> sync_folder(const fs::path& folder) {
  vx::platform::UniqueFd d(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d.ok()) return std::unexpected(DbError::io(errno));
  if (::fsync(d.get()) != 0) return std::unexpected(DbError::io(errno));
  return {};
}

}  // namespace vx::db
