#pragma once
// A chunked request body's framing, followed as its bytes pass.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vx::cloudsvc {

// Follows a chunked body's framing as its bytes pass: where it ends, and
// whether the sizes its chunks declare (or its framing) already go past its
// bound, told from the chunk's size line before its data. A trailer field
// after the last chunk is refused (Bad), as the HTTP library behind refuses
// it: no reading of the body takes one.
class ChunkScan {
 public:
  enum class State { More, Done, Over, Bad };

  explicit ChunkScan(std::uint64_t bound = 0) : bound_(bound) {}
  void reset(std::uint64_t bound) { *this = ChunkScan(bound); }
  State state() const { return state_; }
  // For Bad: what is wrong, for the refusal.
  const char* fault() const {
    return trailer_ ? "The request's chunked body has trailer fields, which the service does not take"
                    : "The request's chunked body cannot be read";
  }
  // Takes in `bytes` (up to the body's end): how many were the body's.
  std::size_t feed(std::string_view bytes);

 private:
  enum class Part { Size, Extension, SizeLf, Data, DataCr, DataLf, TrailerStart, EndLf };

  std::uint64_t bound_ = 0, total_ = 0, size_ = 0, left_ = 0, framing_ = 0;
  bool digits_ = false, trailer_ = false;
  Part part_ = Part::Size;
  State state_ = State::More;
};

}  // namespace vx::cloudsvc
