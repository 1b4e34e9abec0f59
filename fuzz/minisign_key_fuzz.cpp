// Feeds arbitrary texts to the minisign public-key readers (the file's text
// and its base64): they must never crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vx/core/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)vx::core::read_minisign_public_key(text);
  (void)vx::core::decode_minisign_public_key(text);
  return 0;
}
