/*
 * Moves bytes between files, memory and fixed buffers through small readers and writers that can
 * be stacked. A reader may return fewer bytes than asked for, and 0 for a non-empty request means
 * the end; read_exact turns such reads into a full one. Errors pass through the layers unchanged.
 */
#include "vx/sync/byte_io.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vx::sync {

namespace {

// To be called right after the failed call, before anything else can overwrite errno.
std::error_code last_os_error() { return {errno, std::generic_category()}; }

}  // namespace

// An end before `out` is full is an error: for 10 bytes, reads of 4, 4 and 0 fail with 8 already
// written to `out`. An empty `out` succeeds without a read.
std::expected<void, std::error_code> read_exact(ByteReader& source, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    auto n = source.read_some(out.subspan(done));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(std::make_error_code(std::errc::no_message_available));
    done += *n;
  }
  return {};
}

std::expected<std::size_t, std::error_code> FdReader::read_some(std::span<std::uint8_t> out) {
  for (;;) {
    const ssize_t n = ::read(fd_, out.data(), out.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    // A signal that interrupts the read is no failure; the call is made again.
    if (errno != EINTR) return std::unexpected(last_os_error());
  }
}

std::expected<std::size_t, std::error_code> MemoryReader::read_some(std::span<std::uint8_t> out) {
  const std::size_t n = std::min(out.size(), bytes_.size() - pos_);
  // memcpy must not be given null pointers even for 0 bytes, and an empty span may have one.
  if (n != 0) std::memcpy(out.data(), bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

std::expected<std::size_t, std::error_code> LimitedReader::read_some(std::span<std::uint8_t> out) {
  // Compared in 64 bits before narrowing, so a large limit is not cut short. With 5 left and room
  // for 8 it asks for 5; if 3 arrive, 2 remain.
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_));
  if (want == 0) return 0;
  auto n = inner_.read_some(out.first(want));
  if (n) left_ -= *n;
  return n;
}

std::expected<std::size_t, std::error_code> BufferedReader::read_some(std::span<std::uint8_t> out) {
  if (out.empty()) return 0;
  // Only an empty buffer may be refilled or passed by, otherwise bytes would be lost or come out
  // of order.
  if (begin_ == end_) {
    // A large read goes straight through rather than being copied twice.
    if (out.size() >= buffer_.size()) return inner_.read_some(out);
    auto n = inner_.read_some(buffer_);
    if (!n) return n;
    begin_ = 0;
    end_ = *n;
    if (end_ == 0) return 0;
  }
  // Hands out what is buffered and no more: with 3 bytes left, a request for 10 gets 3.
  const std::size_t n = std::min(out.size(), end_ - begin_);
  std::memcpy(out.data(), buffer_.data() + begin_, n);
  begin_ += n;
  return n;
}

std::expected<void, std::error_code> FdWriter::write(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    // The system may take only part of the bytes, so the loop goes on from there.
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::error_code> MemoryWriter::write(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return {};
}

std::expected<void, std::error_code> BufferedWriter::write(std::span<const std::uint8_t> bytes) {
  // An exact fit stays in the buffer: 5 used and 3 more fill one of 8, which goes out with the
  // next non-empty write or a flush.
  if (used_ + bytes.size() <= buffer_.size()) {
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return {};
  }
  // The older bytes go first, also ahead of a large write that bypasses the buffer.
  if (auto flushed = flush(); !flushed) return flushed;
  if (bytes.size() >= buffer_.size()) return inner_.write(bytes);
  std::memcpy(buffer_.data(), bytes.data(), bytes.size());
  used_ = bytes.size();
  return {};
}

std::expected<void, std::error_code> BufferedWriter::flush() {
  if (used_ == 0) return {};
  auto written = inner_.write(std::span(buffer_).first(used_));
  // Emptied even after a failure, as the inner writer may have taken some of the bytes and a
  // second try could write them twice.
  used_ = 0;
  return written;
}

}  // namespace vx::sync
