// Feeds raw bytes to the sync body decoder: it must never crash, and what it
// accepts must re-encode to bytes that decode to the same record and encode
// to themselves (the encoding is canonical).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "vx/sync/wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto record = vx::sync::decode_batch_payload(std::span(data, size));
  if (!record) return 0;
  std::vector<std::uint8_t> encoded;
  vx::sync::encode_batch_payload(*record, encoded);
  auto again = vx::sync::decode_batch_payload(encoded);
  if (!again || !(*again == *record)) std::abort();
  std::vector<std::uint8_t> re_encoded;
  vx::sync::encode_batch_payload(*again, re_encoded);
  if (re_encoded != encoded) std::abort();
  return 0;
}
