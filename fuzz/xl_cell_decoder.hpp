/*
 * Decodes cells from a fuzz input through one cursor that only moves forward, so the order of
 * reads decides what each byte means. One byte picks the kind and the next ones fill the value.
 * Once the input is used up, byte() gives 0 and further cells are Empty.
 */
#pragma once
// Turns fuzz input bytes into workbook cells, for the migration's targets.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "vx/xlsx/read_model.hpp"

namespace vx::fuzz {

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ == size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  template <typename T>
  T value() {
    // Starts at zero so that bytes missing at the end of the input read as 0.
    T v{};
    const std::size_t n = std::min(sizeof v, size_ - at_);
    std::memcpy(&v, data_ + at_, n);
    at_ += n;
    return v;
  }
  std::string text(std::size_t max) {
    const std::size_t n = std::min<std::size_t>(byte() % (max + 1), size_ - at_);
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// One cell of any of the six kinds; numbers stay finite as the reader keeps them.
inline vx::xlsx::CellValue read_cell(ByteReader& in) {
  switch (in.byte() % 6) {
    case 0: return vx::xlsx::Empty{};
    case 1: return vx::xlsx::Text{in.text(40)};
    case 2: {
      double v = in.value<double>();
      // NaN differs from itself, and infinity minus infinity is NaN, so both become 0.
      if (v != v || v - v != 0) v = 0;
      return vx::xlsx::Number{v};
    }
    case 3: return vx::xlsx::Bool{(in.byte() & 1) != 0};
    case 4: {
      vx::xlsx::Date d;
      d.year = in.value<std::int16_t>();
      // Month and day may be 0, and 31 February can come out too.
      d.month = in.byte() % 13;
      d.day = in.byte() % 32;
      d.seconds = in.value<std::uint32_t>();
      return d;
    }
    default: return vx::xlsx::Error{in.text(10)};
  }
}

}  // namespace vx::fuzz
