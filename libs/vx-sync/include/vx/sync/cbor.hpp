#pragma once
// The CBOR (RFC 8949) subset that sync records travel in. The writer emits only
// definite lengths and the shortest head for every argument, so one record has
// one encoding. The reader takes what other installations may send: any head
// width, tags in front of the top-level map and inside skipped values, floats
// and simple values inside skipped values; it refuses indefinite lengths,
// big-number tags, byte-string keys, text that is not UTF-8 and nesting past
// 256 levels (the top-level map is level 1). Reader and writer are not
// thread-safe; each decode or encode uses its own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx::sync {

// A decoding failure; the sync layer reports every one alike, so it has no detail.
struct CborFailure {};

template <class T>
using CborResult = std::expected<T, CborFailure>;

enum class CborMajor : std::uint8_t {
  Unsigned = 0,
  Negative = 1,
  Bytes = 2,
  Text = 3,
  Array = 4,
  Map = 5,
  Tag = 6,
  Simple = 7,
};

class CborWriter {
 public:
  explicit CborWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  void unsigned_int(std::uint64_t n) { head(CborMajor::Unsigned, n); }
  // Major type 0 for n >= 0, major type 1 with argument -1 - n below.
  void signed_int(std::int64_t n);
  void text(std::string_view s);
  void bytes(std::span<const std::uint8_t> b);
  void null() { out_.push_back(0xF6); }
  void array(std::uint64_t count) { head(CborMajor::Array, count); }
  void map(std::uint64_t count) { head(CborMajor::Map, count); }

 private:
  void head(CborMajor major, std::uint64_t argument);
  std::vector<std::uint8_t>& out_;
};

class CborReader {
 public:
  // Arrays, maps and enumeration values nest at most this deep.
  static constexpr int kMaxDepth = 256;
  // Keys and variant names are compared in a scratch of this size.
  static constexpr std::size_t kKeyScratchBytes = 4096;
  // A declared element count is trusted for at most this much reserved memory.
  static constexpr std::size_t kReserveBytes = std::size_t{1} << 20;

  explicit CborReader(std::span<const std::uint8_t> input) : input_(input) {}

  // Skips the tags in front of the top-level item and enters it; fails when it
  // is not a map. Returns its entry count.
  CborResult<std::uint64_t> enter_top_map();
  // Enters an array or map (one level deeper) and returns its count; leave()
  // once its items are read.
  CborResult<std::uint64_t> enter_array();
  CborResult<std::uint64_t> enter_map();
  void leave() { --depth_; }

  // The major type of the next item, without consuming it.
  CborResult<CborMajor> peek() const;
  // Consumes a null (0xF6) or undefined (0xF7) when one comes next.
  bool take_null_or_undefined();

  CborResult<std::int64_t> read_int64();
  CborResult<std::uint64_t> read_uint64();
  CborResult<std::string> read_text();
  CborResult<std::vector<std::uint8_t>> read_bytes();
  // A text key in the scratch; the view lasts until the next read_key.
  CborResult<std::string_view> read_key();
  // Skips one well-formed item of any kind the reader accepts.
  CborResult<void> skip();

  std::size_t remaining() const { return input_.size() - pos_; }
  // How many elements of `element_size` bytes to reserve for a declared count.
  std::size_t reserve_count(std::uint64_t declared, std::size_t element_size) const;

 private:
  struct Head {
    CborMajor major;
    std::uint8_t info;
    std::uint64_t argument;
  };
  CborResult<Head> read_head();
  CborResult<std::uint64_t> enter(CborMajor major);
  CborResult<std::span<const std::uint8_t>> take_string(const Head& head);
  CborResult<void> skip_item();

  std::span<const std::uint8_t> input_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::array<char, kKeyScratchBytes> scratch_{};
};

}  // namespace vx::sync
