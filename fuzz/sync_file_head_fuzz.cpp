// Reads the fuzzer's bytes as the start of a sync file: never a crash; what
// is accepted ends at 12 + H inside the input, and its Manifest written again
// reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "vx/sync/byte_io.hpp"
#include "vx/sync/file_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vx::sync::MemoryReader file(std::span(data, size));
  auto head = vx::sync::read_sync_file_header(file);
  if (!head) return 0;
  if (head->body_offset > size || head->body_offset <= 12) std::abort();
  auto written = vx::sync::encode_sync_file_head(head->manifest);
  if (!written) std::abort();
  vx::sync::MemoryReader again(*written);
  auto reread = vx::sync::read_sync_file_header(again);
  if (!reread || !(reread->manifest == head->manifest) || reread->body_offset != written->size()) std::abort();
  return 0;
}
