#pragma once
// A SHA-256 taken over bytes that pass by in pieces, for files too large to
// hold whole, and the same digest taken on a thread of its own, so that
// hashing a backup's gigabytes overlaps the sealing, opening and writing
// around it. Not thread-safe: one owner at a time for either.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vx::db {

class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(Sha256Stream&&) noexcept;
  Sha256Stream& operator=(Sha256Stream&&) noexcept;
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  // The digest of everything fed so far, as 64 lower-case hex digits; the
  // stream is spent afterwards.
  std::string finish_hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// A Sha256Stream fed by a thread of its own, piece by piece in the order
// given. The caller keeps each piece's bytes alive and unchanged until the
// piece is hashed (`wait_for` its ticket, `finish_hex`, or the destructor,
// which hashes nothing more once the piece under way is done).
class Sha256Worker {
 public:
  Sha256Worker();
  ~Sha256Worker();
  Sha256Worker(const Sha256Worker&) = delete;
  Sha256Worker& operator=(const Sha256Worker&) = delete;

  // Queues `bytes`; the piece's ticket, counting from 1.
  std::uint64_t update(std::span<const std::uint8_t> bytes);
  // Returns once every piece up to `ticket` is hashed.
  void wait_for(std::uint64_t ticket);
  // Waits for every piece; the digest as Sha256Stream gives it. Spent afterwards.
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vx::db
