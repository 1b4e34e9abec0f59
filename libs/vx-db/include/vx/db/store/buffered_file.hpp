#pragma once
// Plain POSIX file access for formats written and read in one pass: a reader
// and a writer that go through a fixed buffer, and a whole-file read. Every
// failure is a value (no stream that can throw). Not thread-safe: one owner
// at a time, like the descriptor underneath.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/platform/unique_fd.hpp"

namespace vx::db {

// The ordinary buffer of sequential file access.
inline constexpr std::size_t FILE_BUFFER_BYTES = 8192;

// Reads a descriptor it does not own, from a position it is told.
class BufferedFileReader {
 public:
  explicit BufferedFileReader(int fd) : fd_(fd), buffer_(FILE_BUFFER_BYTES) {}

  // Moves to `offset` and drops what was buffered; Io when the seek fails.
  DbResult<void> seek(std::uint64_t offset);
  // Fills `out` whole; false when the file ends first or a read fails
  // (a read interrupted by a signal is retried).
  bool read_exact(std::span<std::uint8_t> out);
  // Fills `out` as far as the file goes; the count, or Io when a read fails.
  DbResult<std::size_t> read_up_to(std::span<std::uint8_t> out);

 private:
  // One read(2) into `out`, retried on EINTR: the count (0 at the end), or -1.
  long read_some(std::span<std::uint8_t> out);

  int fd_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
};

// Writes a file it created, through the buffer; closes it quietly when
// dropped without close().
class BufferedFileWriter {
 public:
  // Creates `path` for writing (mode 0600), truncating a file already there.
  static DbResult<BufferedFileWriter> create(const std::filesystem::path& path);
  // Writes through a file already open and held elsewhere (a working file),
  // from its current position, on a duplicate of `fd`: the file is never
  // named again, and closing this leaves the holder's descriptor open.
  static DbResult<BufferedFileWriter> over(int fd);

  DbResult<void> write(std::span<const std::uint8_t> bytes);
  DbResult<void> flush();
  // The file position after flushing the buffer.
  DbResult<std::uint64_t> position();
  // Flushes and forces the contents to stable storage.
  DbResult<void> sync();
  // Flushes and lets the system start writing what the file holds so far to
  // storage without waiting for it, so that a later sync of a large file has
  // little left to do. Only a hint: a write error shows at the sync.
  DbResult<void> start_writeback();
  // Flushes and closes; a failed close is reported, since written data may be lost.
  DbResult<void> close();

 private:
  explicit BufferedFileWriter(vx::platform::UniqueFd fd) : fd_(std::move(fd)) { buffer_.reserve(FILE_BUFFER_BYTES); }
  DbResult<void> write_all(std::span<const std::uint8_t> bytes);

  vx::platform::UniqueFd fd_;
  std::vector<std::uint8_t> buffer_;
};

// Forces a folder's entries (a rename into it) to stable storage; Io on failure.
DbResult<void> sync_folder(const std::filesystem::path& folder);

}  // namespace vx::db
