#pragma once
// Byte sources and sinks for the sync stream and file: a file descriptor, a
// buffer in memory, a window of another source, and 8,192-byte buffering on
// either side. Every failure is a value carrying the operating system's error.
// Not thread-safe: one user at a time, like the descriptor underneath.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <system_error>
#include <vector>

namespace vx::sync {

class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads up to out.size() bytes; 0 means the end of the source.
  virtual std::expected<std::size_t, std::error_code> read_some(std::span<std::uint8_t> out) = 0;
};

// Fills `out` whole; fails with the read error, or with
// std::errc::no_message_available when the source ends first.
std::expected<void, std::error_code> read_exact(ByteReader& source, std::span<std::uint8_t> out);

class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  // Writes all of `bytes` or fails.
  virtual std::expected<void, std::error_code> write(std::span<const std::uint8_t> bytes) = 0;
};

// Reads a descriptor it does not own, at its current position, unbuffered,
// so the position afterwards is exactly past what was asked for.
class FdReader final : public ByteReader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  std::expected<std::size_t, std::error_code> read_some(std::span<std::uint8_t> out) override;

 private:
  int fd_;
};

class MemoryReader final : public ByteReader {
 public:
  explicit MemoryReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::expected<std::size_t, std::error_code> read_some(std::span<std::uint8_t> out) override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// At most `limit` bytes of another source, then its end.
class LimitedReader final : public ByteReader {
 public:
  LimitedReader(ByteReader& inner, std::uint64_t limit) : inner_(inner), left_(limit) {}
  std::expected<std::size_t, std::error_code> read_some(std::span<std::uint8_t> out) override;

 private:
  ByteReader& inner_;
  std::uint64_t left_;
};

inline constexpr std::size_t kIoBufferBytes = 8192;

class BufferedReader final : public ByteReader {
 public:
  explicit BufferedReader(ByteReader& inner) : inner_(inner) {}
  std::expected<std::size_t, std::error_code> read_some(std::span<std::uint8_t> out) override;

 private:
  ByteReader& inner_;
  std::array<std::uint8_t, kIoBufferBytes> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Writes to a descriptor it does not own.
class FdWriter final : public ByteWriter {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  std::expected<void, std::error_code> write(std::span<const std::uint8_t> bytes) override;

 private:
  int fd_;
};

class MemoryWriter final : public ByteWriter {
 public:
  std::expected<void, std::error_code> write(std::span<const std::uint8_t> bytes) override;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Collects small writes; flush() must be called (and checked) at the end,
// since a write left in the buffer has not reached the sink.
class BufferedWriter final : public ByteWriter {
 public:
  explicit BufferedWriter(ByteWriter& inner) : inner_(inner) {}
  std::expected<void, std::error_code> write(std::span<const std::uint8_t> bytes) override;
  std::expected<void, std::error_code> flush();

 private:
  ByteWriter& inner_;
  std::array<std::uint8_t, kIoBufferBytes> buffer_{};
  std::size_t used_ = 0;
};

}  // namespace vx::sync
