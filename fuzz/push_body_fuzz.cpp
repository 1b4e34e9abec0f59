// Feeds arbitrary bodies to the reading of a batch push that the service and the stand-in share: it must
// never crash, name a field whenever it refuses, and keep the batch bytes
// inside the body after the declared meta.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "../libs/vx-cloud-wire/include/vx/cloud_wire/push_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const vx::cloud_wire::PushRead read = vx::cloud_wire::read_push_body(body);
  if (!read.body) {
    if (read.field.empty()) std::abort();
    return 0;
  }
  if (!read.field.empty()) std::abort();
  const vx::cloud_wire::PushBody& push = *read.body;
  const std::size_t length = static_cast<std::size_t>(data[0]) << 24 | static_cast<std::size_t>(data[1]) << 16 |
                             static_cast<std::size_t>(data[2]) << 8 | static_cast<std::size_t>(data[3]);
  if (length > vx::cloud_wire::kMaxPushMetaBytes) std::abort();
  if (push.bytes.data() != body.data() + 4 + length || push.bytes.size() != size - 4 - length) std::abort();
  if (push.meta.id.empty() || push.meta.origin.empty() || push.meta.to_seq < push.meta.from_seq) std::abort();
  return 0;
}
