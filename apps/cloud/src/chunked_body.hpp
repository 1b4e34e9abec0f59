#pragma once
// A chunked request body's framing, followed as its bytes pass.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vx::cloudsvc {

// Follows a chunked body's framing as its bytes pass: where it ends, and
// whether the sizes its chunks declare (or its framing) already go past its
// bound, told from the chunk's size line before its data.
class ChunkScan {
 public:
  enum class State { More, Done, Over, Bad };

  explicit ChunkScan(std::uint64_t bound = 0) : bound_(bound) {}
  void reset(std::uint64_t bound) { *this = ChunkScan(bound); }
  State state() const { return state_; }
  // Takes in `bytes` (up to the body's end): how many were the body's.
  std::size_t feed(std::string_view bytes);

 private:
  enum class Part { Size, Extension, SizeLf, Data, DataCr, DataLf, TrailerStart, Trailer, TrailerLf, EndLf };

  std::uint64_t bound_ = 0, total_ = 0, size_ = 0, left_ = 0, framing_ = 0;
  bool digits_ = false;
  Part part_ = Part::Size;
  State state_ = State::More;
};

}  // namespace vx::cloudsvc
