// Reads the fuzzer's bytes as sync streams two ways. Raw: the bytes are the
// stream, for the start and length rules. Sealed: the bytes are cut into
// pieces (a 2-byte little-endian length before each) that the harness seals
// under a fixed key as frames 0, 1, 2, ... without compressing them, so the
// zstd and CBOR decoders meet the fuzzer's bytes behind a valid seal. Never a
// crash; the frame index moves by one per body; progress only grows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "vx/core/seal.hpp"
#include "vx/sync/byte_io.hpp"
#include "vx/sync/stream.hpp"

namespace {

const std::array<std::uint8_t, vx::core::SEAL_KEY_BYTES> kKey = [] {
  std::array<std::uint8_t, vx::core::SEAL_KEY_BYTES> k{};
  k.fill(0x42);
  return k;
}();

// Small bounds keep a decompression bomb from costing the run its memory.
const vx::sync::StreamLimits kLimits{1 << 20, 1 << 20};

void read_whole(std::span<const std::uint8_t> stream) {
  vx::sync::MemoryReader source(stream);
  auto reader = vx::sync::open_sync_stream(source, kKey, kLimits);
  if (!reader) return;
  std::uint64_t last = 0;
  for (;;) {
    const std::uint32_t index = reader->next_index;
    auto body = vx::sync::next_batch_body(*reader, [&](std::uint64_t done, std::uint64_t) {
      if (done < last) std::abort();
      last = done;
    });
    if (!body) {
      if (reader->next_index != index) std::abort();
      return;
    }
    if (!*body) return;
    if (reader->next_index != index + 1) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  read_whole(input);

  std::vector<std::uint8_t> stream(vx::sync::kStreamStart.begin(), vx::sync::kStreamStart.end());
  std::size_t pos = 0;
  for (std::uint32_t index = 0; pos + 2 <= size; ++index) {
    const std::size_t n = std::min<std::size_t>(data[pos] | (data[pos + 1] << 8), size - pos - 2);
    const std::string ad = "vxcs|" + std::to_string(index);
    auto sealed = vx::core::seal_bytes(kKey, std::span(reinterpret_cast<const std::uint8_t*>(ad.data()), ad.size()),
                                       input.subspan(pos + 2, n));
    if (!sealed) std::abort();
    const auto len = static_cast<std::uint32_t>(sealed->size());
    for (int i = 0; i < 4; ++i) stream.push_back(static_cast<std::uint8_t>(len >> (8 * i)));
    stream.insert(stream.end(), sealed->begin(), sealed->end());
    pos += 2 + n;
  }
  read_whole(stream);
  return 0;
}
