/*
 * Steps through a chunked body byte by byte, keeping its place between calls, so a size line or
 * chunk may be split across reads. Data is skipped in blocks and all else counts as framing; once
 * the state leaves More, feed takes nothing further until a reset.
 */
#include "chunked_body.hpp"

#include <algorithm>

#include "vx/core/hex.hpp"

namespace vx::cloudsvc {

std::size_t ChunkScan::feed(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && state_ == State::More) {
    const char c = bytes[i];
    if (part_ == Part::Data) {
      // Takes what the chunk still lacks or what this read holds, whichever is less.
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size() - i));
      left_ -= n;
      i += n;
      if (left_ == 0) part_ = Part::DataCr;
      continue;
    }
    ++i;
    // Limits endless extensions and trailers: a bound of 1000 allows 500 + 4096 = 4596 framing
    // bytes.
    if (++framing_ > bound_ / 2 + 4096) {
      state_ = State::Over;
      break;
    }
    switch (part_) {
      case Part::Size: {
        const int digit = vx::core::hex_digit_value(c);
        if (digit >= 0) {
          size_ = size_ * 16 + static_cast<std::uint64_t>(digit);
          digits_ = true;
          // Tested after each digit, before size_ can overflow. With a bound of 1000, "3E8" just
          // fits and "3E9" is Over.
          if (size_ > bound_ || total_ + size_ > bound_) state_ = State::Over;
        } else if (!digits_) {
          state_ = State::Bad;
        } else if (c == ';' || c == ' ' || c == '\t') {
          part_ = Part::Extension;
        } else if (c == '\r') {
          part_ = Part::SizeLf;
        } else {
          state_ = State::Bad;
        }
        break;
      }
      case Part::Extension:
        if (c == '\r') part_ = Part::SizeLf;
        break;
      case Part::SizeLf:
        if (c != '\n') {
          state_ = State::Bad;
        } else if (size_ == 0) {
          // A chunk of size zero ends the data; trailer lines may follow until an empty one.
          part_ = Part::TrailerStart;
        } else {
          total_ += size_;
          left_ = size_;
          part_ = Part::Data;
        }
        break;
      case Part::DataCr:
        if (c == '\r') part_ = Part::DataLf;
        else state_ = State::Bad;
        break;
      case Part::DataLf:
        if (c != '\n') {
          state_ = State::Bad;
        } else {
          part_ = Part::Size;
          size_ = 0;
          digits_ = false;
        }
        break;
      case Part::TrailerStart:
        part_ = c == '\r' ? Part::EndLf : Part::Trailer;
        break;
      case Part::Trailer:
        if (c == '\r') part_ = Part::TrailerLf;
        break;
      case Part::TrailerLf:
        if (c == '\n') part_ = Part::TrailerStart;
        else state_ = State::Bad;
        break;
      case Part::EndLf:
        state_ = c == '\n' ? State::Done : State::Bad;
        break;
      case Part::Data:
        break;
    }
  }
  return i;
}

}  // namespace vx::cloudsvc
