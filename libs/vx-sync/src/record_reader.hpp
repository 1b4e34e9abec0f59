#pragma once
// The reading rules every sync record shares: keys in any order, unknown keys
// skipped with their whole value, a field given twice refused, lists grown as
// their elements arrive, data-keyed maps keeping a repeated key's later value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vx/sync/cbor.hpp"

namespace vx::sync {

inline std::unexpected<CborFailure> fail() { return std::unexpected(CborFailure{}); }

// Stores a decoded value into its field.
template <class Field, class T>
CborResult<void> assign(Field& field, CborResult<T>&& value) {
  if (!value) return fail();
  field = std::move(*value);
  return {};
}

template <std::size_t N>
constexpr std::uint32_t all_fields(const std::array<std::string_view, N>&) {
  static_assert(N < 32);
  return (std::uint32_t{1} << N) - 1;
}

// Reads the `entries` key/value pairs of a record map (already entered),
// handing each known field's index to `on_field`, which reads its value.
// Returns the set of fields seen, one bit per index.
template <std::size_t N, class OnField>
CborResult<std::uint32_t> read_record(CborReader& r, std::uint64_t entries,
                                      const std::array<std::string_view, N>& names, OnField&& on_field) {
  std::uint32_t seen = 0;
  for (std::uint64_t i = 0; i < entries; ++i) {
    auto key = r.read_key();
    if (!key) return fail();
    std::size_t field = N;
    for (std::size_t f = 0; f < N; ++f) {
      if (names[f] == *key) {
        field = f;
        break;
      }
    }
    if (field == N) {
      if (!r.skip()) return fail();
      continue;
    }
    const std::uint32_t bit = std::uint32_t{1} << field;
    // Even an equal second copy is refused: a reader keeping either would let
    // a check of one copy pass the other.
    if ((seen & bit) != 0) return fail();
    seen |= bit;
    if (!on_field(field)) return fail();
  }
  return seen;
}

// Reads an array into `list` with `decode_item`, reserving no more than the
// reader's bound for the declared count.
template <class T, class DecodeItem>
CborResult<void> read_list(CborReader& r, std::vector<T>& list, DecodeItem&& decode_item) {
  auto count = r.enter_array();
  if (!count) return fail();
  list.clear();
  list.reserve(r.reserve_count(*count, sizeof(T)));
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto item = decode_item(r);
    if (!item) return fail();
    list.push_back(std::move(*item));
  }
  r.leave();
  return {};
}

// Reads a map of data under text keys, handing each key to `on_entry`, which
// reads the value.
template <class OnEntry>
CborResult<void> read_data_map(CborReader& r, OnEntry&& on_entry) {
  auto entries = r.enter_map();
  if (!entries) return fail();
  for (std::uint64_t i = 0; i < *entries; ++i) {
    auto key = r.read_key();
    if (!key) return fail();
    if (!on_entry(std::string(*key))) return fail();
  }
  r.leave();
  return {};
}

}  // namespace vx::sync
