#pragma once
// The bytes a connection has read ahead of the request being served, in a
// buffer of exactly the capacity asked for: what the server counts against
// its budget is what the buffer holds, with no growth of its own on top.
// One thread at a time.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace vx::cloudsvc {

class ReadAhead {
 public:
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  std::size_t room() const { return capacity_ - size_; }
  char operator[](std::size_t at) const { return data_[at]; }
  std::string_view view(std::size_t from = 0) const { return {data_.get() + from, size_ - from}; }
  const char* at(std::size_t from) const { return data_.get() + from; }

  // Keeps `prefix` and then the bytes from `from` on, in a buffer of
  // `capacity` bytes (more when they need more); no buffer when empty.
  void rebuild(std::size_t from, std::size_t capacity, std::string_view prefix = {}) {
    const std::size_t keep = size_ - std::min(from, size_);
    capacity = std::max(capacity, prefix.size() + keep);
    std::unique_ptr<char[]> next(capacity > 0 ? new char[capacity] : nullptr);
    if (!prefix.empty()) std::memcpy(next.get(), prefix.data(), prefix.size());
    if (keep > 0) std::memcpy(next.get() + prefix.size(), data_.get() + (size_ - keep), keep);
    data_ = std::move(next);
    size_ = prefix.size() + keep;
    capacity_ = capacity;
  }
  // Adds `n` bytes; the caller made room for them.
  void append(const char* bytes, std::size_t n) {
    std::memcpy(data_.get() + size_, bytes, n);
    size_ += n;
  }
  // The free room to read into, and the bytes that then came.
  char* tail() { return data_.get() + size_; }
  void grew(std::size_t n) { size_ += n; }
  // Empties the buffer and keeps it.
  void clear() { size_ = 0; }
  // Empties the buffer and lets it go.
  void release() {
    data_.reset();
    size_ = capacity_ = 0;
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0, capacity_ = 0;
};

}  // namespace vx::cloudsvc
