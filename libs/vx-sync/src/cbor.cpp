#include "vx/sync/cbor.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "vx/core/utf8.hpp"

namespace vx::sync {

namespace {

constexpr std::uint8_t kInfoOneByte = 24;
constexpr std::uint8_t kSimpleFalse = 20;
constexpr std::uint8_t kSimpleUndefined = 23;
constexpr std::uint8_t kFloatHalf = 25;
constexpr std::uint8_t kFloatDouble = 27;
// Tags 2 and 3 carry integers past 64 bits, which no field can hold.
constexpr std::uint64_t kTagPositiveBignum = 2;
constexpr std::uint64_t kTagNegativeBignum = 3;
constexpr std::uint64_t kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

std::unexpected<CborFailure> fail() { return std::unexpected(CborFailure{}); }

}  // namespace

void CborWriter::head(CborMajor major, std::uint64_t argument) {
  const auto top = static_cast<std::uint8_t>(static_cast<std::uint8_t>(major) << 5);
  int width = 0;
  std::uint8_t info = 0;
  if (argument < kInfoOneByte) {
    out_.push_back(static_cast<std::uint8_t>(top | argument));
    return;
  }
  if (argument <= 0xFF) {
    width = 1, info = 24;
  } else if (argument <= 0xFFFF) {
    width = 2, info = 25;
  } else if (argument <= 0xFFFFFFFF) {
    width = 4, info = 26;
  } else {
    width = 8, info = 27;
  }
  out_.push_back(static_cast<std::uint8_t>(top | info));
  for (int i = width - 1; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(argument >> (8 * i)));
}

void CborWriter::signed_int(std::int64_t n) {
  if (n >= 0) {
    head(CborMajor::Unsigned, static_cast<std::uint64_t>(n));
  } else {
    // -1 - n without overflow at the smallest value.
    head(CborMajor::Negative, ~static_cast<std::uint64_t>(n));
  }
}

void CborWriter::text(std::string_view s) {
  head(CborMajor::Text, s.size());
  out_.insert(out_.end(), s.begin(), s.end());
}

void CborWriter::bytes(std::span<const std::uint8_t> b) {
  head(CborMajor::Bytes, b.size());
  out_.insert(out_.end(), b.begin(), b.end());
}

CborResult<CborReader::Head> CborReader::read_head() {
  if (pos_ >= input_.size()) return fail();
  const std::uint8_t initial = input_[pos_++];
  Head h{static_cast<CborMajor>(initial >> 5), static_cast<std::uint8_t>(initial & 0x1F), 0};
  if (h.info < kInfoOneByte) {
    h.argument = h.info;
    return h;
  }
  // 28 to 30 are reserved; 31 is an indefinite length or a break, never written.
  if (h.info > 27) return fail();
  const std::size_t width = std::size_t{1} << (h.info - kInfoOneByte);
  if (remaining() < width) return fail();
  for (std::size_t i = 0; i < width; ++i) h.argument = (h.argument << 8) | input_[pos_++];
  return h;
}

CborResult<CborMajor> CborReader::peek() const {
  if (pos_ >= input_.size()) return fail();
  return static_cast<CborMajor>(input_[pos_] >> 5);
}

bool CborReader::take_null_or_undefined() {
  if (pos_ < input_.size() && (input_[pos_] == 0xF6 || input_[pos_] == 0xF7)) {
    ++pos_;
    return true;
  }
  return false;
}

CborResult<std::uint64_t> CborReader::enter(CborMajor major) {
  auto h = read_head();
  if (!h || h->major != major) return fail();
  if (depth_ >= kMaxDepth) return fail();
  // Every element takes at least one byte (an entry two): a count the input
  // cannot hold is refused before anyone loops or reserves for it.
  const std::uint64_t per_item = major == CborMajor::Map ? 2 : 1;
  if (h->argument > remaining() / per_item) return fail();
  ++depth_;
  return h->argument;
}

CborResult<std::uint64_t> CborReader::enter_array() { return enter(CborMajor::Array); }

CborResult<std::uint64_t> CborReader::enter_map() { return enter(CborMajor::Map); }

CborResult<std::uint64_t> CborReader::enter_top_map() {
  while (pos_ < input_.size() && static_cast<CborMajor>(input_[pos_] >> 5) == CborMajor::Tag) {
    auto tag = read_head();
    if (!tag || tag->argument == kTagPositiveBignum || tag->argument == kTagNegativeBignum) return fail();
  }
  return enter_map();
}

CborResult<std::int64_t> CborReader::read_int64() {
  auto h = read_head();
  if (!h || h->argument > kInt64Max) return fail();
  if (h->major == CborMajor::Unsigned) return static_cast<std::int64_t>(h->argument);
  if (h->major == CborMajor::Negative) return -1 - static_cast<std::int64_t>(h->argument);
  return fail();
}

CborResult<std::uint64_t> CborReader::read_uint64() {
  auto h = read_head();
  if (!h || h->major != CborMajor::Unsigned) return fail();
  return h->argument;
}

CborResult<std::span<const std::uint8_t>> CborReader::take_string(const Head& head) {
  if (head.argument > remaining()) return fail();
  const auto bytes = input_.subspan(pos_, static_cast<std::size_t>(head.argument));
  pos_ += bytes.size();
  if (head.major == CborMajor::Text &&
      !vx::core::is_valid_utf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()})) {
    return fail();
  }
  return bytes;
}

CborResult<std::string> CborReader::read_text() {
  auto h = read_head();
  if (!h || h->major != CborMajor::Text) return fail();
  auto bytes = take_string(*h);
  if (!bytes) return fail();
  return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

CborResult<std::vector<std::uint8_t>> CborReader::read_bytes() {
  auto h = read_head();
  if (!h || h->major != CborMajor::Bytes) return fail();
  auto bytes = take_string(*h);
  if (!bytes) return fail();
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

CborResult<std::string_view> CborReader::read_key() {
  auto h = read_head();
  if (!h || h->major != CborMajor::Text || h->argument > scratch_.size()) return fail();
  auto bytes = take_string(*h);
  if (!bytes) return fail();
  std::memcpy(scratch_.data(), bytes->data(), bytes->size());
  return std::string_view(scratch_.data(), bytes->size());
}

CborResult<void> CborReader::skip() { return skip_item(); }

CborResult<void> CborReader::skip_item() {
  auto h = read_head();
  // Tags do not nest the item they precede, so a run of them is walked, not recursed.
  while (h && h->major == CborMajor::Tag) {
    if (h->argument == kTagPositiveBignum || h->argument == kTagNegativeBignum) return fail();
    h = read_head();
  }
  if (!h) return fail();
  switch (h->major) {
    case CborMajor::Unsigned:
    case CborMajor::Negative: return {};
    case CborMajor::Bytes:
    case CborMajor::Text: {
      if (!take_string(*h)) return fail();
      return {};
    }
    case CborMajor::Array:
    case CborMajor::Map: {
      const bool is_map = h->major == CborMajor::Map;
      if (depth_ >= kMaxDepth || h->argument > remaining() / (is_map ? 2 : 1)) return fail();
      ++depth_;
      for (std::uint64_t i = 0; i < h->argument; ++i) {
        if (is_map) {
          auto key_type = peek();
          if (!key_type || *key_type == CborMajor::Bytes || !skip_item()) return fail();
        }
        if (!skip_item()) return fail();
      }
      --depth_;
      return {};
    }
    case CborMajor::Simple: {
      const bool known_simple = h->info >= kSimpleFalse && h->info <= kSimpleUndefined;
      const bool is_float = h->info >= kFloatHalf && h->info <= kFloatDouble;
      if (!known_simple && !is_float) return fail();
      return {};
    }
    case CborMajor::Tag: break;
  }
  return fail();
}

std::size_t CborReader::reserve_count(std::uint64_t declared, std::size_t element_size) const {
  const std::uint64_t by_memory = kReserveBytes / std::max<std::size_t>(element_size, 1);
  return static_cast<std::size_t>(std::min({declared, by_memory, static_cast<std::uint64_t>(remaining())}));
}

}  // namespace vx::sync
