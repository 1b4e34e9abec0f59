#pragma once
// A SHA-256 taken over bytes that pass by in pieces, for files too large to
// hold whole. Not thread-safe: one owner at a time.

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

}  // namespace vx::db
