#pragma once
// Test support: CBOR built piece by piece, including the forms our writer
// never produces, so that the readers can be fed them.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vx/sync/cbor.hpp"

namespace vx::sync::testing {

using Bytes = std::vector<std::uint8_t>;

// Bytes from hexadecimal text; spaces are ignored.
inline Bytes from_hex(std::string_view hex) {
  Bytes out;
  int nibble = -1;
  for (char c : hex) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

inline std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Chained writing of CBOR items, with raw bytes where a case needs them.
class Cbor {
 public:
  Cbor() = default;
  Cbor(const Cbor&) = delete;
  Cbor& operator=(const Cbor&) = delete;

  Cbor& map(std::uint64_t n) { return w_.map(n), *this; }
  Cbor& array(std::uint64_t n) { return w_.array(n), *this; }
  Cbor& text(std::string_view s) { return w_.text(s), *this; }
  Cbor& bytes(std::span<const std::uint8_t> b) { return w_.bytes(b), *this; }
  Cbor& integer(std::int64_t n) { return w_.signed_int(n), *this; }
  Cbor& uint(std::uint64_t n) { return w_.unsigned_int(n), *this; }
  Cbor& null() { return w_.null(), *this; }
  Cbor& raw(std::initializer_list<std::uint8_t> b) {
    out_.insert(out_.end(), b.begin(), b.end());
    return *this;
  }
  Cbor& raw(std::span<const std::uint8_t> b) {
    out_.insert(out_.end(), b.begin(), b.end());
    return *this;
  }
  // A key and the text value after it.
  Cbor& field(std::string_view key, std::string_view value) { return text(key).text(value); }

  const Bytes& out() const { return out_; }

 private:
  Bytes out_;
  CborWriter w_{out_};
};

}  // namespace vx::sync::testing
