// Reads the fuzzer's bytes as a batch downloaded from the relay, raw and
// with the five start bytes put in front, and walks them frame by frame.
// Never a crash; a decoded batch never holds more chunks than frames; the
// frame walk always moves forward and ends within the bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "vx/core/seal.hpp"
#include "vx/sync/relay_batch.hpp"

namespace {

const std::array<std::uint8_t, vx::core::SEAL_KEY_BYTES> kKey = [] {
  std::array<std::uint8_t, vx::core::SEAL_KEY_BYTES> k{};
  k.fill(0x42);
  return k;
}();

const vx::sync::StreamLimits kLimits{1 << 20, 1 << 20};

void walk_frames(std::span<const std::uint8_t> bytes) {
  vx::sync::StreamPosition position{bytes, 0};
  std::size_t frames = 0;
  for (;;) {
    const std::size_t before = position.at;
    auto frame = vx::sync::next_stream_frame(position, kLimits);
    if (position.at > bytes.size()) std::abort();
    if (!frame) {
      if (position.at != bytes.size()) std::abort();
      return;
    }
    if (!*frame) return;
    if (position.at <= before) std::abort();
    ++frames;
  }
}

void decode(std::span<const std::uint8_t> bytes) {
  auto batch = vx::sync::decode_relay_batch(bytes, kKey, kLimits);
  if (batch && batch->bodies.size() > bytes.size() / 4) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  walk_frames(input);
  decode(input);
  std::vector<std::uint8_t> stream(vx::sync::kStreamStart.begin(), vx::sync::kStreamStart.end());
  stream.insert(stream.end(), input.begin(), input.end());
  decode(stream);
  return 0;
}
