// Feeds raw bytes to the batch header decoder: it must never crash, and what
// it accepts must re-encode to bytes that decode to the same header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "vx/sync/wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto header = vx::sync::decode_header_cbor(std::span(data, size));
  if (!header) return 0;
  std::vector<std::uint8_t> encoded;
  vx::sync::encode_header_cbor(*header, encoded);
  auto again = vx::sync::decode_header_cbor(encoded);
  if (!again || !(*again == *header)) std::abort();
  return 0;
}
